// The drive event log: thirteen labelled lines per listed disk in walk order, a time-stamped line
// for a disk node met twice, CR LF line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/DiskEnumerator.h"
#include "platform/win32/clock.h"
#include "tests/discovery/DriveFixtures.h"
#include "tests/discovery/ProgramFolder.h"
#include "tests/support/TempMachine.h"

using namespace discovery_tests;
using testing_support::TempMachine;

namespace {

std::vector<std::string> Block(const std::vector<std::string>& lines, size_t first, size_t count = 13) {
  if (first + count > lines.size()) return {};
  return {lines.begin() + first, lines.begin() + first + count};
}

std::string Padded(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

// Rescans the machine once, as the programs do (recognition filter cleared), with a fresh log.
std::vector<std::string> LogOfOneRescan(const json& description, const ScopedProgramFolder& program,
                                        std::vector<HARD_DRIVE>& drives, bool clearFilter = true) {
  TempMachine m(description);
  win32::ScopedVirtualClock clock;
  {
    DiskEnumerator e;
    if (clearFilter) e.ClearRecognitionFilter();
    EXPECT_TRUE(e.Enumerate(drives));
  }
  return Lines(ReadFile(program.LogFile()));
}

}  // namespace

// The demo machine with its first disk's node met a second time under the next channel.
TEST(EventLog, DemoMachineRescan) {
  ScopedProgramFolder program;
  json demo = json::parse(machine::Machine::DemoDescription());
  json& channels = demo["devices"]["root"]["children"][0]["children"][0]["children"];
  channels[1]["children"].push_back(channels[0]["children"][0]);
  std::vector<HARD_DRIVE> drives;
  const auto lines = LogOfOneRescan(demo, program, drives);
  ASSERT_EQ(drives.size(), 4u);

  // Walk order: channel 0, channel 1 (its disk, then the first disk again), channel 2, the USB disk.
  ASSERT_EQ(lines.size(), 4 * 13 + 1u);
  for (size_t first : {0u, 13u, 27u, 40u}) EXPECT_EQ(lines[first].rfind("BUS Service :", 0), 0u) << first;
  EXPECT_EQ(lines[40], "BUS Service :USBSTOR");

  // The supported drive: its additional product identifier names its firmware and decodes to a
  // maker code, so its EEPROM identity is read.
  const std::string supportedPath =
      "\\\\?\\IDE#DiskVANTREL_QX480_________________________1.02____#5&1a2b3c4d&0&0.0.0"
      "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
  EXPECT_EQ(
      Block(lines, 0),
      (std::vector<std::string>{"BUS Service :atapi", "IDF_ModelName :" + Padded("VANTREL QX480", 40),
                                "IDF_SerialNumber :" + Padded("VQX4800000001234", 20), "IDF_PID :QX480",
                                "IDF_VID :VANTREL", "IDF_FW :1.02    ", "IDF_FWV :QXM37A  ", "VU_FW :QXM37A  ",
                                "Device_Path :" + supportedPath, "Monitor_Title :0-0-0-0 : VANTREL QX480 - 1.02 [SATA]",
                                "EEPROM_DriveSerialNumber :VQX4800000001234",
                                "EEPROM_PcbaNumber :PCBA-QX480-R1C-0042",
                                "EEPROM_WorldWideNamer :5002538E40A1B2C3"}));
  EXPECT_EQ(drives[0].firmwareName, "QXM37A  ");
  EXPECT_EQ(drives[0].makerCode, 37);

  // The second supported drive has no identifier of its own: its firmware name is read from it.
  EXPECT_EQ(lines[13 + 7], "VU_FW :ZSM25B10");

  // The first disk met again: only the time-stamped line.
  const std::regex duplicate(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d : (.*))");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[26], match, duplicate)) << lines[26];
  EXPECT_EQ(match[1].str(), supportedPath);

  // Another maker's spinning disk: never asked for a firmware name.
  EXPECT_EQ(Block(lines, 27),
            (std::vector<std::string>{
                "BUS Service :atapi", "IDF_ModelName :" + Padded("ORLIN HD1000-7K", 40),
                "IDF_SerialNumber :" + Padded("OR1K7K0000099887", 20), "IDF_PID :HD1000-7K", "IDF_VID :ORLIN",
                "IDF_FW :CC45    ", "IDF_FWV :        ", "VU_FW :NA",
                "Device_Path :\\\\?\\IDE#DiskORLIN_HD1000-7K_______________________CC45____#5&3c4d5e6f&0&2.0.0"
                "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                "Monitor_Title :2-0-0-0 : ORLIN HD1000-7K - CC45 [SATA]",
                "EEPROM_DriveSerialNumber :", "EEPROM_PcbaNumber :", "EEPROM_WorldWideNamer :"}));

  // The drive list is in location-key order, the log in walk order.
  std::vector<std::string> summaries;
  for (const auto& d : drives) summaries.push_back(d.summaryLine);
  EXPECT_EQ(summaries,
            (std::vector<std::string>{"SATA [AHCI/P0] VANTREL QX480 1.02", "SATA [AHCI/P1] Zelvo ZS256 2.10",
                                      "USB  [----/--] TRAVEL TD500 SSD T1.3", "SATA [AHCI/P2] ORLIN HD1000-7K CC45"}));
}

// A supported drive with a recognised maker code logs its EEPROM identity; a drive whose
// identification fails logs "NA" in lines 2 to 7 and empty EEPROM values. With the recognition
// filter on, a disk it leaves out logs its bus service and identification, not its EEPROM lines.
TEST(EventLog, IdentifiedFailedAndFilteredDisks) {
  const char* supported = "IDE\\DiskVANTREL_QX480\\5&1&0&0.0.0";
  const char* failing = "IDE\\DiskORLIN_HD80\\5&1&0&1.0.0";
  auto channel = [](const char* id, const std::string& name) {
    return Node("PCIIDE\\IDECHANNEL\\" + name, {{"class", "hdc"}, {"service", "storahci"}, {"classGuid", kHdcGuid}},
                {DiskNode(id, name, "IDE", {{"uiNumber", 0}})});
  };
  const json machine = MachineWith(
      {channel(supported, "QX480"), channel(failing, "HD80")},
      {DiskEntry(
           0, supported,
           {{"bus", "Sata"},
            {"scsiAddress", {{"port", 0}}},
            {"drive",
             {{"model", "VANTREL QX480"},
              {"serial", "VQX4800000001234"},
              {"firmware", "1.02"},
              {"wwn", "5002538E40A1B2C3"},
              {"vendor",
               {{"firmwareName", "QXM37A02"}, {"eeprom", {{"serial", "VQX4800000001234"}, {"pcba", "PCBA-7"}}}}}}}}),
       DiskEntry(1, failing,
                 {{"bus", "Sata"},
                  {"scsiAddress", {{"port", 1}}},
                  {"revision", "AB12"},
                  {"drive", {{"faults", {{"error", {{"command", "0xEC"}, {"error", 4}}}}}}}})},
      {{{"root", "C:\\"}, {"disk", 0}}});

  const std::vector<std::string> failingLines = {"BUS Service :storahci",
                                                 "IDF_ModelName :NA",
                                                 "IDF_SerialNumber :NA",
                                                 "IDF_PID :NA",
                                                 "IDF_VID :NA",
                                                 "IDF_FW :NA",
                                                 "IDF_FWV :NA",
                                                 "VU_FW :NA",
                                                 "Device_Path :" + DiskEnumerator::DiskInterfacePath(failing),
                                                 "Monitor_Title :1-0-0-0 : HD80 - AB12 [SATA]",
                                                 "EEPROM_DriveSerialNumber :",
                                                 "EEPROM_PcbaNumber :",
                                                 "EEPROM_WorldWideNamer :"};
  {
    ScopedProgramFolder program;
    std::vector<HARD_DRIVE> drives;
    const auto lines = LogOfOneRescan(machine, program, drives);
    ASSERT_EQ(drives.size(), 2u);
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0], "BUS Service :storahci");
    EXPECT_EQ(lines[7], "VU_FW :QXM37A02");
    EXPECT_EQ(lines[9], "Monitor_Title :0-0-0-0 : VANTREL QX480 - 1.02 [ATA]");
    EXPECT_EQ(Block(lines, 10, 3),
              (std::vector<std::string>{"EEPROM_DriveSerialNumber :VQX4800000001234", "EEPROM_PcbaNumber :PCBA-7",
                                        "EEPROM_WorldWideNamer :5002538E40A1B2C3"}));
    EXPECT_EQ(Block(lines, 13), failingLines);
  }
  {
    ScopedProgramFolder program;
    std::vector<HARD_DRIVE> drives;
    const auto lines = LogOfOneRescan(machine, program, drives, false);
    ASSERT_EQ(drives.size(), 1u);
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(Block(lines, 13, 10), Block(failingLines, 0, 10));
  }
}
