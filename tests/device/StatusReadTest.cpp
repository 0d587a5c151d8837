/*
 * Tests three status reads of DiskDevice against a one-disk emulated machine: temperature, SATA
 * link speed and available reserved space. Each test puts the value to report into the drive's
 * vendor section, then calls the read by path with Windows 7 addressing. It checks the result, the
 * status written back and the reply lines. The cases cover the value-to-text mapping, a malformed
 * answer, a drive that aborts vendor commands and a drive that cannot be opened.
 */
#include <gtest/gtest.h>

#include "tests/device/VendorFixtures.h"

using nlohmann::json;
using namespace vendor_test;

namespace {
// Copies the supported drive and overrides one vendor value, so each case differs from the fixture
// only in that key.
json DriveWith(const char* key, std::int64_t value) {
  json d = SupportedDrive();
  d["vendor"][key] = value;
  return d;
}
// Wraps the drive as disk 0 on the "ata" transport, the same shape VendorMachine builds but
// without a recording drive.
json Machine(const json& drive) { return {{"disks", {{{"number", 0}, {"transport", "ata"}, {"drive", drive}}}}}; }

enum class Read { Temperature, SataSpeed, ReservedSpace };

// Any value other than Temperature or SataSpeed reaches the reserved-space read.
std::uint8_t ReadStatus(DiskDevice& d, Read r, ReplyList& replies, std::int32_t& status) {
  switch (r) {
    case Read::Temperature: return d.ReadTemperture(AnsiString(kPath), replies, Windows7(), status);
    case Read::SataSpeed: return d.ReadSataSpeed(AnsiString(kPath), replies, Windows7(), status);
    default: return d.GetAvailableReservedSpace(AnsiString(kPath), replies, Windows7(), status);
  }
}
}  // namespace

// Temperature names only 0 and 255, so 1 and 256 both give the unknown line. Link speed names 1 to
// 3, so 0 and 4 are unknown. Reserved space 0xFFFFFFFF comes back as -1, the 32-bit pattern read
// as a signed int32.
TEST(StatusReads, EachAnswerGivesItsValueAndOneLine) {
  struct Case {
    Read read;
    const char* key;
    std::int64_t value;
    std::int32_t status;
    const char* line;
  } cases[] = {
      {Read::Temperature, "temperature", 0, 0, "Low Temperture"},
      {Read::Temperature, "temperature", 255, 255, "High Temperture"},
      {Read::Temperature, "temperature", 1, 1, "Unkonwn Temperture"},
      {Read::Temperature, "temperature", 256, 256, "Unkonwn Temperture"},
      {Read::SataSpeed, "linkSpeed", 1, 1, "SATA Link Speed : 1.5G"},
      {Read::SataSpeed, "linkSpeed", 2, 2, "SATA Link Speed : 3G"},
      {Read::SataSpeed, "linkSpeed", 3, 3, "SATA Link Speed : 6G"},
      {Read::SataSpeed, "linkSpeed", 0, 0, "SATA Link Speed : Unknown"},
      {Read::SataSpeed, "linkSpeed", 4, 4, "SATA Link Speed : Unknown"},
      {Read::ReservedSpace, "reservedSpace", 97, 97, "Available Reserved Space : 97 %"},
      {Read::ReservedSpace, "reservedSpace", 0xFFFFFFFF, -1, "Available Reserved Space : -1 %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    testing_support::TempMachine m(Machine(DriveWith(c.key, c.value)));
    DiskDevice d;
    // The pre-seeded line must be gone afterwards, so a successful read replaces the list rather
    // than appending to it.
    ReplyList replies{{"left over", clWhite}};
    // -7 is a sentinel no case expects, so an unwritten status would show.
    std::int32_t status = -7;
    EXPECT_EQ(ReadStatus(d, c.read, replies, status), 1);
    EXPECT_EQ(status, c.status);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].text, c.line);
    EXPECT_EQ(replies[0].colour, clWhite);
  }
}

TEST(StatusReads, AWrongTagFailsButStillHandsOverTheValue) {
  json drive = DriveWith("reservedSpace", 42);
  drive["vendor"]["malformed"] = {{"reservedSpace", "badTag"}};
  testing_support::TempMachine m(Machine(drive));
  DiskDevice d;
  ReplyList replies;
  std::int32_t status = -7;
  // Result 0 and a red header-error line, yet status holds 42: the value is handed over even
  // though the tag check fails.
  EXPECT_EQ(ReadStatus(d, Read::ReservedSpace, replies, status), 0);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text, "Command Header Error !");
  EXPECT_EQ(replies[0].colour, clRed);
  EXPECT_EQ(status, 42);
}

TEST(StatusReads, AFailedVendorReadPassesItsResultAndLeavesTheValue) {
  json other = SupportedDrive();
  other["model"] = "OTHERCO SSD 240";  // aborts the vendor commands
  testing_support::TempMachine m(Machine(other));
  DiskDevice d;
  ReplyList replies;
  std::int32_t status = -7;
  const std::uint8_t result = ReadStatus(d, Read::Temperature, replies, status);
  EXPECT_NE(result, 1);
  EXPECT_NE(result, 0);
  // The sentinel survives, so a failed vendor command writes no status; the result only has to
  // differ from 1 and 0.
  EXPECT_EQ(status, -7);
  for (const auto& r : replies) EXPECT_NE(r.text, "Low Temperture");
}

TEST(StatusReads, AnUnopenableDriveGivesTenAfterThreeWaits) {
  json mach = Machine(SupportedDrive());
  mach["disks"][0]["faults"]["open"] = {{"error", 2}};
  testing_support::TempMachine m(mach);
  win32::ScopedVirtualClock virt;
  const double start = virt.clock.Seconds();
  DiskDevice d;
  ReplyList replies;
  std::int32_t status = 0;
  EXPECT_EQ(ReadStatus(d, Read::SataSpeed, replies, status), 10);
  // Every open fails with error 2; the virtual clock advances through three waits, 30 seconds in
  // all, at no real cost before the read returns 10.
  EXPECT_NEAR(virt.clock.Seconds() - start, 30.0, 0.01);
}
