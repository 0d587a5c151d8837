// The emulated drive's SMART answers beyond the described table: reserved bytes, attributes
// without a threshold, and the counts of its own traffic that persist in the machine's folder.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/DriveTest.h"

using nlohmann::json;
using namespace drive_test;

namespace {

std::vector<std::uint8_t> SmartBlock(drive::AtaDrive& d, std::uint8_t features) {
  std::vector<std::uint8_t> block(512, 0xCF);
  d.Execute(DataIn(NonData(0xB0, features, 0x4F, 0xC2), block));
  return block;
}

// The 48-bit raw value of data entry i.
std::uint64_t Raw(const std::vector<std::uint8_t>& data, int i) {
  std::uint64_t r = 0;
  for (int k = 5; k >= 0; --k) r = (r << 8) | data[2 + 12 * i + 5 + k];
  return r;
}

TEST(DriveSmartCounters, ReservedByteAndAnAttributeWithoutThreshold) {
  TestDrive d(json{{"smart",
                    {{"attributes",
                      {{{"id", 9}, {"threshold", 0}, {"reserved", 7}},
                       {{"id", 0xE9}, {"threshold", nullptr}, {"current", 1}},
                       {{"id", 0xE8}, {"threshold", 10}}}}}}});
  const auto data = SmartBlock(*d, 0xD0);
  EXPECT_EQ(data[2 + 11], 7);
  const auto thresholds = SmartBlock(*d, 0xD1);
  EXPECT_EQ(Sum(thresholds), 0);
  EXPECT_EQ(thresholds[2], 9);
  EXPECT_EQ(thresholds[14], 0) << "no entry for the attribute without a threshold";
  EXPECT_EQ(thresholds[15], 0);
  EXPECT_EQ(thresholds[26], 0xE8);
  EXPECT_EQ(thresholds[27], 10);
  // RETURN STATUS judges only attributes with a threshold
  EXPECT_EQ(d->Execute(NonData(0xB0, 0xDA, 0x4F, 0xC2)).current[3], 0x4F);
}

TEST(DriveSmartCounters, TrafficAndPowerCyclesAddToTheRawValuesAndPersist) {
  TestDrive d(json{{"smart",
                    {{"attributes",
                      {{{"id", 0x0C}, {"raw", 10}},
                       {{"id", 0xF1}, {"raw", 100}},
                       {{"id", 0xF2}, {"raw", 200}},
                       {{"id", 0xE1}, {"raw", 1}},
                       {{"id", 0x09}, {"raw", 5}}}}}}});
  // 32 MB + 16 MB written, 32 MB read: one unit each (the half unit waits for the rest)
  std::vector<std::uint8_t> data(65536 * 512 / 2);
  for (std::uint64_t lba : {0ull, 32768ull, 65536ull})
    ASSERT_EQ(d->Execute(DataOut(Transfer(0x35, lba, 32768, true), data)).current[6], kGood);
  for (std::uint64_t lba : {0ull, 32768ull})
    ASSERT_EQ(d->Execute(DataIn(Transfer(0x25, lba, 32768, true), data)).current[6], kGood);
  d->PowerCycle();

  auto block = SmartBlock(*d, 0xD0);
  EXPECT_EQ(Sum(block), 0);
  EXPECT_EQ(Raw(block, 0), 11u);   // power cycles
  EXPECT_EQ(Raw(block, 1), 101u);  // total LBA written
  EXPECT_EQ(Raw(block, 2), 201u);  // total LBA read
  EXPECT_EQ(Raw(block, 3), 2u);    // host writes
  EXPECT_EQ(Raw(block, 4), 5u);    // power-on hours as described

  d->Execute(DataOut(Transfer(0x35, 0, 32768, true), data));
  d.Remake();
  block = SmartBlock(*d, 0xD0);
  EXPECT_EQ(Raw(block, 0), 11u);
  EXPECT_EQ(Raw(block, 1), 102u);
}

// A drive of the maker's lines on a BRELLIX 2.0 board (a board name holding "BRELLIX" in any
// letter case, as the program decides its drive type) counts 0xF1 in the unit the program reads for
// that drive type (here the 256 GB class: 256 KB); 0xE1 and 0xF2 stay in 32 MB units.
TEST(DriveSmartCounters, TotalWrittenFollowsTheDriveTypesUnit) {
  struct Case {
    const char* model;
    std::uint64_t sectors;
    std::uint64_t written;  // 0xF1 after 32 MB written
    const char* board = "BRELLIX";
    const char* version = "2.0";
  } cases[] = {{"VANTREL QX256", 500118192, 128},                   // 256 GB class: 512 sectors a unit
               {"VANTREL QX128", 250069680, 512},                   // 128 GB class: 128 sectors
               {"VANTREL QX480", 937703088, 1024},                  // other classes: 64 sectors
               {"VANTREL QX480", 937703088, 1024, "BRELLIX S10"},   // the demo machine's board
               {"VANTREL QX480", 937703088, 1024, "brellix-s10 revb"},
               {"VANTREL QX480", 937703088, 1024, "BRELLIX", " 2.0"},  // read back without the blank
               {"VANTREL QX480", 937703088, 1, "BRELLIX", "2.00"},  // another drive type: 32 MB
               {"VANTREL QX480", 937703088, 1, "QUIRA Q2", "2.0"},
               {"ORLIN SSD", 500118192, 1}};                        // not the maker's: 32 MB
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " on " + c.board + " " + c.version);
    TestDrive d(json{{"model", c.model},
                     {"sectors", c.sectors},
                     {"vendor", {{"board", c.board}, {"hardwareVersion", c.version}}},
                     {"smart", {{"attributes", {{{"id", 0xF1}}, {{"id", 0xE1}}, {{"id", 0xF2}}}}}}});
    std::vector<std::uint8_t> data(32768 * 512);
    for (std::uint64_t lba : {0ull, 32768ull})
      ASSERT_EQ(d->Execute(DataOut(Transfer(0x35, lba, 32768, true), data)).current[6], kGood);
    ASSERT_EQ(d->Execute(DataIn(Transfer(0x25, 0, 32768, true), data)).current[6], kGood);
    const auto block = SmartBlock(*d, 0xD0);
    EXPECT_EQ(Raw(block, 0), c.written);
    EXPECT_EQ(Raw(block, 1), 1u);
    EXPECT_EQ(Raw(block, 2), 0u);  // 16 MB read: half a unit
  }
}

}  // namespace
