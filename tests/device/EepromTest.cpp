// The EEPROM read and parse: drive answers and failures to result codes and identity texts, the
// command sequence with its retries, the exception lines, and the parse of the fields.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/vcl/Exception.h"
#include "platform/win32/win32.h"
#include "tests/device/VendorFixtures.h"
#include "tests/support/ScriptedDisk.h"

using nlohmann::json;
using namespace vendor_test;

namespace {

// Returns the supported drive with the given description under faults.error; the cases pass one
// fault or an array of them, and an entry's times caps how many matching commands fail, while one
// without times fails every matching command.
json WithFaults(json faults) {
  json j = SupportedDrive();
  j["faults"]["error"] = std::move(faults);
  return j;
}

}  // namespace

// As the drive list reads it: ReadEEPROM by path with features 1 and count 0, then ParseEEPROM with
// drive type 22 on the read buffer.
TEST(Eeprom, DriveAnswersToResultsAndIdentityTexts) {
  // Each trace entry is command/features in hex, a trailing ! marking a command the drive failed;
  // a null wwn means the read is expected to fail, so the parse step is skipped.
  struct Case {
    const char* name;
    json drive;
    std::uint8_t result;
    const char* trace;
    const char* wwn;  // nullptr: not parsed
    const char* serial;
    const char* pcba;
  };
  json quira = SupportedDrive();
  quira["vendor"]["board"] = "QUIRA";
  json unknownBoard = SupportedDrive();
  unknownBoard["vendor"]["board"] = "ACME";
  json otherMaker = SupportedDrive();
  otherMaker["model"] = "OTHERCO SSD 240";
  json noWwn = SupportedDrive();
  noWwn.erase("wwn");
  // A leading blank ends the serial at once, so it parses as empty, and without a world wide name
  // the parse gives sixteen zeros, as the third case expects.
  noWwn["vendor"]["eeprom"] = {{"serial", " AB12 CD"}, {"pcba", ""}};
  // The retry cases treat E4/FE then E4/01 as one attempt: a failed E4/01 starts again from E4/FE,
  // and four attempts are made, so three failures still end in 1 while four give 40. An unknown
  // board stops after FF/FD and another maker's drive after a failed FF/FC, both with 178, before
  // any EEPROM read.
  const Case cases[] = {
      {"good", SupportedDrive(), 1, "FF/FC FF/FD E4/FE E4/01", "5002538E40A1B2C3", "VQX4800000001234",
       "PCBA-QX480-R1C"},
      {"a QUIRA board is read the same way", quira, 1, "FF/FC FF/FD E4/FE E4/01", "5002538E40A1B2C3",
       "VQX4800000001234", "PCBA-QX480-R1C"},
      {"blank-ended serial, no PCBA, no world wide name", noWwn, 1, "FF/FC FF/FD E4/FE E4/01", "0000000000000000", "",
       ""},
      {"the preparatory read fails twice", WithFaults({{"command", "0xE4"}, {"features", "0xFE"}, {"times", 2}}), 1,
       "FF/FC FF/FD E4/FE! E4/FE! E4/FE E4/01", "5002538E40A1B2C3", "VQX4800000001234", "PCBA-QX480-R1C"},
      {"three failures in both reads, the fourth attempt goes",
       WithFaults({{{"command", "0xE4"}, {"features", "0xFE"}, {"times", 1}},
                   {{"command", "0xE4"}, {"features", "0x01"}, {"times", 2}}}),
       1, "FF/FC FF/FD E4/FE! E4/FE E4/01! E4/FE E4/01! E4/FE E4/01", "5002538E40A1B2C3", "VQX4800000001234",
       "PCBA-QX480-R1C"},
      {"the data read fails every time", WithFaults({{"command", "0xE4"}, {"features", "0x01"}}), 40,
       "FF/FC FF/FD E4/FE E4/01! E4/FE E4/01! E4/FE E4/01! E4/FE E4/01!", nullptr, nullptr, nullptr},
      {"the preparatory read fails every time", WithFaults({{"command", "0xE4"}, {"features", "0xFE"}}), 40,
       "FF/FC FF/FD E4/FE! E4/FE! E4/FE! E4/FE!", nullptr, nullptr, nullptr},
      {"an unknown board", unknownBoard, 178, "FF/FC FF/FD", nullptr, nullptr, nullptr},
      {"another maker's drive", otherMaker, 178, "FF/FC!", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VendorMachine m(c.drive);
    DiskDevice d;
    // The list starts with one line so the checks below show whether ReadEEPROM clears it.
    ReplyList replies{{"earlier", clWhite}};
    ATA_ADDRESSING a = Windows7();
    // A time-out of 0 lets the call use its own default, as in the transport tests.
    a.timeoutSeconds = 0;
    EXPECT_EQ(d.ReadEEPROM(kPath, replies, a, 1, 0), c.result);
    EXPECT_EQ(m.drive().Trace(), c.trace);
    // On 1 and on 178 the list ends empty: the earlier line was removed and nothing was added.
    if (c.result == 1 || c.result == 178) {
      EXPECT_TRUE(replies.empty());
    } else {
      // each attempt empties the list first: only the last failing command's lines stay
      ASSERT_FALSE(replies.empty());
      for (const auto& r : replies) EXPECT_EQ(r.text.str().find("Retry Count"), std::string::npos);
    }
    M2S_EEPROM_TABLE table;
    // 77 is a marker: the parse must leave tableKind as it found it, which the last check
    // confirms.
    table.tableKind = 77;
    if (!c.wwn) continue;
    // Type 22 parses whatever the last successful read left in the device's read buffer.
    ASSERT_EQ(d.ParseEEPROM(22, d.GetReadBuffer(), table), 1);
    EXPECT_EQ(table.worldWideName, c.wwn);
    EXPECT_EQ(table.driveSerialNumber, c.serial);
    EXPECT_EQ(table.pcbaNumber, c.pcba);
    EXPECT_EQ(table.tableKind, 77);
  }
}

// Even when the board is refused with 178, the machine's clock moves by 0.2 s within 1 ms, so the
// settle wait runs and no retry wait is added.
TEST(Eeprom, AnUnknownBoardWaitsTheBoardsSettleTimeAndReadsNothing) {
  json unknownBoard = SupportedDrive();
  unknownBoard["vendor"]["board"] = "ACME";
  VendorMachine m(unknownBoard);
  DiskDevice d;
  ReplyList replies;
  const double start = m.Seconds();
  EXPECT_EQ(d.ReadEEPROM(kPath, replies, Windows7(), 1, 0), 178);
  EXPECT_NEAR(m.Seconds() - start, 0.2, 0.001);
}

// The preparatory read throws and the call gives 119, listed as Exception Occur in the result
// table; a class library exception adds a red line with its type and message, and both kinds end
// with the line for the last system error, here 5.
TEST(Eeprom, ExceptionsInTheReadBufferPhaseSingleOutTheClassLibrary) {
  using namespace testing_support;
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"class library", [] { SetLastError(5); throw EConvertError("bad number"); },
       {"DiskDevice-ReadEEPROM VCL Exception Error : EConvertError - bad number",
        "DiskDevice-ReadEEPROM Exception Error : Error Code : <5> -- Access is denied."}},
      {"anything else", [] { SetLastError(5); throw 3; },
       {"DiskDevice-ReadEEPROM Exception Error : Error Code : <5> -- Access is denied."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    // A 512-byte hardware block with the board name at offset 0 and the version text at offset 16,
    // so the board check passes and the preparatory read is reached.
    std::vector<std::uint8_t> hardware(512, 0);
    std::memcpy(hardware.data(), "BRELLIX", 7);
    std::memcpy(hardware.data() + 16, "2.0", 3);
    f.disk().script.push_back(IOCTL_ANSWER{});                                  // the block
    f.disk().script.push_back(With([&](auto& a) { a.data = hardware; }));      // its answer
    f.disk().script.push_back(With([&](auto& a) { a.raise = c.raise; }));      // the preparatory read
    DiskDevice d;
    ReplyList replies;
    ATA_ADDRESSING a = Windows7();
    a.osCode = 5;  // the IDE pass-through lets the exception of the call pass
    EXPECT_EQ(d.ReadEEPROM(f.handle, replies, a, 1, 0), 119);
    std::vector<std::string> red;
    for (const auto& r : replies)
      if (r.colour == clRed) red.push_back(r.text.str());
    EXPECT_EQ(red, c.lines);
  }
}

// Traced: serial bytes AB12 CD at 192 give AB12 and leave a 0 written at 196 in the caller's
// buffer, and WWN bytes 50 0A at 184 give 500A and twelve zeros, eight bytes as uppercase hex. An
// erased serial of 0xFF bytes is zeroed in place; a full 32-character serial or a trimmed control
// character leaves the buffer as it was.
TEST(Eeprom, ParseTheIdentityFields) {
  struct Case {
    const char* name;
    std::int32_t type;
    std::vector<std::uint8_t> serial;  // bytes from offset 192
    std::vector<std::uint8_t> wwn;     // bytes from offset 184
    const char* serialText;            // nullptr: nothing written
    const char* wwnText;
    std::vector<std::uint8_t> serialAfter;  // the field's first bytes after the parse
  };
  const Case cases[] = {
      {"a blank ends the serial", 22, {'A', 'B', '1', '2', ' ', 'C', 'D'}, {0x50, 0x0a}, "AB12", "500A000000000000",
       {'A', 'B', '1', '2', 0, 'C', 'D'}},
      {"an erased serial", 22, std::vector<std::uint8_t>(32, 0xFF), {}, "", "0000000000000000",
       std::vector<std::uint8_t>(32, 0)},
      {"32 characters without a terminator", 22, std::vector<std::uint8_t>(32, 'S'), {0xFF}, "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
       "FF00000000000000", std::vector<std::uint8_t>(32, 'S')},
      {"a control character is trimmed", 22, {0x01, 'X', 'Y', 0x09}, {}, "XY", "0000000000000000", {0x01, 'X', 'Y', 0x09}},
      {"type 23 fills the same fields", 23, {'Q', '2', '3'}, {0x12}, "Q23", "1200000000000000", {'Q', '2', '3'}},
      {"type 31 fills the same fields", 31, {'Q', '3', '1'}, {0x31}, "Q31", "3100000000000000", {'Q', '3', '1'}},
      {"another type writes nothing", 24, {'Z'}, {0x01}, nullptr, nullptr, {'Z'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> data(512, 0);
    std::copy(c.serial.begin(), c.serial.end(), data.begin() + 192);
    std::copy(c.wwn.begin(), c.wwn.end(), data.begin() + 184);
    std::memcpy(data.data() + 224, "PCBA 7", 6);
    DiskDevice d;
    M2S_EEPROM_TABLE table;
    table.tableKind = 5;
    // Every text field starts as before, so a type that writes nothing shows as unchanged text.
    table.worldWideName = table.driveSerialNumber = table.pcbaNumber = "before";
    EXPECT_EQ(d.ParseEEPROM(c.type, data.data(), table), 1);
    EXPECT_EQ(table.tableKind, 5);
    EXPECT_EQ(table.driveSerialNumber, c.serialText ? c.serialText : "before");
    EXPECT_EQ(table.worldWideName, c.wwnText ? c.wwnText : "before");
    // The PCBA bytes at 224 read PCBA 7, cut at the blank, and are written only by the types that
    // write the serial.
    EXPECT_EQ(table.pcbaNumber, c.serialText ? "PCBA" : "before");
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 192, data.begin() + 192 + c.serialAfter.size()), c.serialAfter);
  }
  DiskDevice d;
  M2S_EEPROM_TABLE table;
  // With no buffer the parse returns 0.
  EXPECT_EQ(d.ParseEEPROM(22, nullptr, table), 0);
}

// Two failed opens with error 2 are retried before the read succeeds; equal handle counts before
// and after show the drive was closed.
TEST(Eeprom, ThePathFormRetriesTheOpenAndClosesTheDrive) {
  json machine = {{"disks", {{{"number", 0}, {"transport", "ata"}, {"drive", SupportedDrive()}}}}};
  machine["disks"][0]["faults"]["open"] = {{"error", 2}, {"times", 2}};
  testing_support::TempMachine m(machine);
  win32::ScopedVirtualClock clock;
  const double start = clock.clock.Seconds();
  const size_t handles = win32::OpenHandleCount();
  DiskDevice d;
  ReplyList replies;
  EXPECT_EQ(d.ReadEEPROM(kPath, replies, Windows7(), 1, 0), 1);
  EXPECT_TRUE(replies.empty());
  EXPECT_NEAR(clock.clock.Seconds() - start, 20.2, 0.05);  // two waits of 10 s, the board's 200 ms
  EXPECT_EQ(win32::OpenHandleCount(), handles);
}

// The built-in demo machine's first disk answers every vendor read.
TEST(Eeprom, TheDemoMachinesSupportedDriveAnswersTheVendorReads) {
  // Loads the built-in demo description, then runs the firmware name, hardware info and EEPROM
  // reads in turn against its first disk.
  testing_support::TempMachine m(json::parse(machine::Machine::DemoDescription()));
  win32::ScopedVirtualClock clock;
  DiskDevice d;
  ReplyList replies;
  AnsiString name;
  EXPECT_EQ(d.ReadFirmwareName(kPath, replies, Windows7(), name), 1);
  EXPECT_EQ(name.Length(), 8);
  SSD_HARDWARE_INFO info;
  EXPECT_EQ(d.GetHardwareInfo(kPath, replies, Windows7(), info), 1);
  EXPECT_EQ(info.driveType, 22);
  EXPECT_GT(info.blockNo, 0);
  ASSERT_EQ(d.ReadEEPROM(kPath, replies, Windows7(), 1, 0), 1);
  M2S_EEPROM_TABLE table;
  ASSERT_EQ(d.ParseEEPROM(22, d.GetReadBuffer(), table), 1);
  EXPECT_EQ(table.worldWideName.Length(), 16);
  EXPECT_NE(table.worldWideName, "0000000000000000");
  EXPECT_FALSE(table.driveSerialNumber.IsEmpty());
  EXPECT_FALSE(table.pcbaNumber.IsEmpty());
}
