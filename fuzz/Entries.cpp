/*
 * Fuzz entry points. FuzzMachineDescription writes the input as machine.json into a per-process
 * temporary folder, opens it as the program does and treats a std::runtime_error as a normal
 * refusal, removing the folder before and after. FuzzDriveAnswer uses the first byte to choose a
 * parser and feeds it the remaining bytes, cut or zero-padded to the parser's block size where it
 * takes a block.
 */
#include "fuzz/Entries.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "device/SenseLines.h"
#include "discovery/UsbDevice.h"
#include "platform/machine/DescriptionCheck.h"
#include "platform/machine/DescriptionValues.h"
#include "platform/machine/Machine.h"

namespace {

namespace fs = std::filesystem;

// One folder per process, emptied before each input.
const fs::path& Folder() {
  // Built once, on the first call; the process ID in the name keeps parallel fuzz processes from
  // sharing a folder.
  static const fs::path folder =
      fs::temp_directory_path() / ("sorvanta-fuzz-" + std::to_string(static_cast<long>(::getpid())));
  return folder;
}

bool NamesAbsoluteFolder(const std::string& text) {
  // The third argument turns off exceptions: text that is not JSON parses to a discarded value,
  // which is not an object, so the function returns false.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("volumes") || !j["volumes"].is_array()) return false;
  for (const auto& v : j["volumes"])
    if (v.is_object() && v.contains("folder") && v["folder"].is_string() &&
        fs::path(v["folder"].get<std::string>()).is_absolute())
      return true;
  return false;
}

// `size` bytes of the answer, cut or zero-padded.
std::vector<std::uint8_t> Block(const std::uint8_t* data, std::size_t length, std::size_t size) {
  // Example: 3 input bytes with size 512 give those 3 bytes followed by 509 zeros; 600 bytes are
  // cut to the first 512.
  std::vector<std::uint8_t> block(size, 0);
  std::memcpy(block.data(), data, std::min(length, size));
  return block;
}

}  // namespace

int FuzzMachineDescription(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (NamesAbsoluteFolder(text)) return 0;
  std::error_code ec;
  // The error_code overload keeps a missing folder from throwing; a leftover from an earlier input
  // is removed here.
  fs::remove_all(Folder(), ec);
  fs::create_directories(Folder());
  // The temporary stream is flushed and closed at the end of this statement, before Open reads the
  // file.
  std::ofstream(Folder() / "machine.json", std::ios::binary) << text;
  try {
    machine::Machine::Open(Folder());
  } catch (const std::runtime_error&) {
    // refused with its message: what the loader is for
  }
  fs::remove_all(Folder(), ec);
  return 0;
}

int FuzzDriveAnswer(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte, so nothing is parsed.
  if (size == 0) return 0;
  const std::uint8_t parser = data[0];
  const std::uint8_t* answer = data + 1;
  const std::size_t length = size - 1;
  switch (parser) {
    case 0: {  // IDENTIFY DEVICE
      DiskDevice device;
      std::vector<std::uint8_t> block = Block(answer, length, 512);
      std::memcpy(device.ReadBuffer(), block.data(), block.size());
      ReplyList replies;
      IDENTIFY record;
      device.IdentifyTable(replies, record);
      break;
    }
    case 1: {  // EEPROM, for each drive type that has one
      DiskDevice device;
      // Each drive type parses its own freshly padded block.
      for (std::int32_t type : {22, 23, 31}) {
        std::vector<std::uint8_t> block = Block(answer, length, 512);
        M2S_EEPROM_TABLE table;
        device.ParseEEPROM(type, block.data(), table);
      }
      break;
    }
    case 2: {  // firmware name
      DiskDevice device;
      std::vector<std::uint8_t> block = Block(answer, length, 512);
      std::memcpy(device.ReadBuffer(), block.data(), block.size());
      device.GetFirmwareName();
      break;
    }
    case 3: {  // SCSI sense data, decoded with and without its hex dump
      std::vector<std::uint8_t> sense(answer, answer + length);  // exactly the bytes given
      std::vector<AnsiString> lines;
      // The length is capped at the largest int32 before the narrowing cast.
      SenseLines("Sense", sense.data(), static_cast<std::int32_t>(std::min<std::size_t>(sense.size(), 0x7FFFFFFF)), 1,
                 lines);
      break;
    }
    case 4: {  // USB configuration descriptor, as the walker keeps it (header + its total length)
      // The block covers the header plus the largest possible wTotalLength, so the walk's reads
      // within the total stay inside it. The zeroed device descriptor has no string indices, so
      // the result rests on the configuration walk alone.
      std::vector<std::uint8_t> block = Block(answer, length, kUsbDescriptorRequestHeader + 0xFFFF);
      USB_DEVICE_DESCRIPTOR device{};
      UsbDevice::HasStringDescriptors(&device, reinterpret_cast<const USB_DESCRIPTOR_REQUEST*>(block.data()));
      break;
    }
    default:
      break;
  }
  return 0;
}
