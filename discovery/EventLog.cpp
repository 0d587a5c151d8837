// DiskEnumerator: the drive event log file "DevEventLog.log" in the folder "Log" beside the
// program, and the labelled lines each listed disk leaves in it.
#include <filesystem>
#include <string>

#include "discovery/DiskEnumerator.h"
#include "platform/win32/program.h"

namespace {

// A label and the record text that follows it on its line, without a separator.
struct LogLine {
  const char* label;
  std::string HARD_DRIVE::*value;
};

// What the identification found, in the order the lines are written.
constexpr LogLine kIdentificationLines[] = {
    {"IDF_ModelName :", &HARD_DRIVE::model},        {"IDF_SerialNumber :", &HARD_DRIVE::serialNumber},
    {"IDF_PID :", &HARD_DRIVE::modelProduct},       {"IDF_VID :", &HARD_DRIVE::modelVendor},
    {"IDF_FW :", &HARD_DRIVE::firmwareRevision},    {"IDF_FWV :", &HARD_DRIVE::additionalProductId},
    {"VU_FW :", &HARD_DRIVE::firmwareName},         {"Device_Path :", &HARD_DRIVE::devicePath},
    {"Monitor_Title :", &HARD_DRIVE::displayTitle},
};

// The identity read from the drive's EEPROM (empty values when none was parsed).
constexpr LogLine kEepromLines[] = {
    {"EEPROM_DriveSerialNumber :", &HARD_DRIVE::eepromSerialNumber},
    {"EEPROM_PcbaNumber :", &HARD_DRIVE::pcbaNumber},
    {"EEPROM_WorldWideNamer :", &HARD_DRIVE::worldWideName},
};

}  // namespace

void DiskEnumerator::OpenEventLog() {
  std::filesystem::path file;
  try {
    char executable[1024] = {};
    const DWORD n = GetModuleFileNameA(nullptr, executable, sizeof executable);
    if (n == 0 || n >= sizeof executable) return;  // no program path, or a cut one: no log
    const std::filesystem::path folder = std::filesystem::path(std::string(executable, n)).parent_path() / "Log";
    file = folder / eventLogName_;
    if (!std::filesystem::exists(folder)) std::filesystem::create_directories(folder);
  } catch (...) {
    // a folder that cannot be made shows as a log that does not open
  }
  if (file.empty()) return;
  // Every run starts an empty log. Lines end in CR LF as a text-mode file does on Windows.
  eventLog_.open(file, std::ios::out | std::ios::trunc | std::ios::binary);
}

void DiskEnumerator::WriteLogLine(const std::string& line) {
  if (!eventLog_.is_open()) return;
  eventLog_ << line << "\r\n";
  eventLog_.flush();
}

void DiskEnumerator::WriteBusServiceLine(const HARD_DRIVE& drive) {
  try {
    WriteLogLine("BUS Service :" + drive.controllerService);
  } catch (...) {
  }
}

void DiskEnumerator::WriteIdentificationLines(const HARD_DRIVE& drive) {
  try {
    for (const auto& line : kIdentificationLines) WriteLogLine(line.label + drive.*line.value);
  } catch (...) {
  }
}

void DiskEnumerator::WriteEepromLines(const HARD_DRIVE& drive) {
  try {
    for (const auto& line : kEepromLines) WriteLogLine(line.label + drive.*line.value);
  } catch (...) {
  }
}
