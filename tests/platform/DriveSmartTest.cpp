/*
 * Checks the drive's SMART sub-commands, all sent as command 0xB0 with the sub-command in the
 * features register and the signature 0x4F/0xC2 in LBA mid/high. The checks cover READ DATA
 * (0xD0), READ THRESHOLDS (0xD1), RETURN STATUS (0xDA), enable and disable, and autosave. In the
 * data block each attribute fills 12 bytes from byte 2. RETURN STATUS answers in LBA mid/high:
 * 0x4F/0xC2 when healthy, 0xF4/0x2C when a threshold is exceeded.
 */
#include <gtest/gtest.h>

#include "tests/platform/DriveTest.h"

using nlohmann::json;
using namespace drive_test;

namespace {

// The block is refilled with 0xCF on every call, so bytes the drive does not write stay visible;
// its size is set to 512 before the request takes its length.
drive::AtaOutcome SmartIn(drive::AtaDrive& d, std::uint8_t features, std::vector<std::uint8_t>& block) {
  block.assign(512, 0xCF);
  return d.Execute(DataIn(NonData(0xB0, features, 0x4F, 0xC2), block));
}

// A non-data SMART sub-command; its result is read from the returned registers, not from a buffer.
drive::AtaOutcome Smart(drive::AtaDrive& d, std::uint8_t features) {
  return d.Execute(NonData(0xB0, features, 0x4F, 0xC2));
}

// Flags 50 decimal is 0x32, and "0x0033" is given as text. The second entry has no "worst", and
// READ DATA shows it equal to current (97). Its raw value fills all six raw bytes.
json TwoAttributes() {
  return json{{"smart",
               {{"attributes",
                 {{{"id", 9}, {"current", 100}, {"worst", 99}, {"raw", 1234}, {"threshold", 0}, {"flags", 50}},
                  {{"id", 0xE8}, {"current", 97}, {"raw", 0x0000A1B2C3D4E5F6ull}, {"threshold", 10},
                   {"flags", "0x0033"}}}}}}};
}

// Each entry is laid out as id, flags low, flags high, current, worst, raw as six little-endian
// bytes, then a reserved byte. For example, raw 1234 = 0x04D2 gives D2 04, and a zero id at byte
// 26 ends the table.
TEST(DriveSmart, ReadDataLaysOutTheAttributeTable) {
  TestDrive d(TwoAttributes());
  std::vector<std::uint8_t> b;
  const auto out = SmartIn(*d, 0xD0, b);
  ASSERT_EQ(out.current[6], kGood);
  EXPECT_EQ(out.transferred, 512u);
  EXPECT_EQ(Sum(b), 0);
  const std::uint8_t first[12] = {9, 50, 0, 100, 99, 0xD2, 0x04, 0, 0, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(b[2 + i], first[i]) << i;
  const std::uint8_t second[12] = {0xE8, 0x33, 0, 97, 97, 0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(b[14 + i], second[i]) << i;
  EXPECT_EQ(b[26], 0);  // no third attribute
}

// Threshold entries keep the 12-byte spacing: the id, then the threshold, then ten zero bytes.
TEST(DriveSmart, ThresholdsHoldIdAndThresholdPerEntry) {
  TestDrive d(TwoAttributes());
  std::vector<std::uint8_t> b;
  const auto out = SmartIn(*d, 0xD1, b);
  ASSERT_EQ(out.current[6], kGood);
  EXPECT_EQ(Sum(b), 0);
  EXPECT_EQ(b[2], 9);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[14], 0xE8);
  EXPECT_EQ(b[15], 10);
  for (int i = 16; i < 26; ++i) EXPECT_EQ(b[i], 0) << i;
}

// Without "smart" attributes the drive still answers a nonzero first id, a valid checksum and a
// healthy status.
TEST(DriveSmart, ADescriptionWithoutAttributesAnswersADefaultTable) {
  TestDrive d;
  std::vector<std::uint8_t> b;
  SmartIn(*d, 0xD0, b);
  EXPECT_NE(b[2], 0);
  EXPECT_EQ(Sum(b), 0);
  EXPECT_EQ(Smart(*d, 0xDA).current[3], 0x4F);
}

// "badChecksum" makes both the data and the threshold blocks sum to nonzero.
TEST(DriveSmart, BadChecksumSpoilsBothBlocks) {
  json description = TwoAttributes();
  description["smart"]["badChecksum"] = true;
  TestDrive d(description);
  std::vector<std::uint8_t> b;
  SmartIn(*d, 0xD0, b);
  EXPECT_NE(Sum(b), 0);
  SmartIn(*d, 0xD1, b);
  EXPECT_NE(Sum(b), 0);
}

// `mid` and `high` are the LBA mid/high expected after RETURN STATUS.
struct StatusCase {
  const char* name;
  int flags;  // bit 0: pre-failure
  int current;
  int threshold;
  std::uint8_t mid, high;
};

class DriveSmartStatus : public ::testing::TestWithParam<StatusCase> {};

// Only a pre-failure attribute at or below its threshold (other than 0) makes the drive report
// "threshold exceeded" (F4/2C); an advisory one never does.
TEST_P(DriveSmartStatus, ReturnStatusJudgesPreFailureAttributesAtOrBelowTheirThreshold) {
  const auto& c = GetParam();
  // Attribute 5 stays far above its threshold, so only entry 0xE8 can change the answer.
  TestDrive d(json{{"smart",
                    {{"attributes",
                      {{{"id", 5}, {"flags", 0x33}, {"current", 100}, {"threshold", 10}},
                       {{"id", 0xE8}, {"flags", c.flags}, {"current", c.current}, {"threshold", c.threshold}}}}}}});
  const auto out = Smart(*d, 0xDA);
  EXPECT_EQ(out.current[6], kGood);
  EXPECT_EQ(out.current[3], c.mid);
  EXPECT_EQ(out.current[4], c.high);
}

// Worked cases: 11 > 10 passes, while 10 ≤ 10 with flags bit 0 set (0x33) trips the status. A
// threshold of 0 never trips. Flags 0x32 clears bit 0, so even 5 < 10 passes.
INSTANTIATE_TEST_SUITE_P(Thresholds, DriveSmartStatus,
                         ::testing::Values(StatusCase{"PreFailureAbove", 0x33, 100, 10, 0x4F, 0xC2},
                                           StatusCase{"PreFailureOneAbove", 0x33, 11, 10, 0x4F, 0xC2},
                                           StatusCase{"PreFailureAt", 0x33, 10, 10, 0xF4, 0x2C},
                                           StatusCase{"PreFailureBelow", 0x0003, 5, 10, 0xF4, 0x2C},
                                           StatusCase{"PreFailureThresholdZero", 0x33, 0, 0, 0x4F, 0xC2},
                                           StatusCase{"AdvisoryAt", 0x32, 10, 10, 0x4F, 0xC2},
                                           StatusCase{"AdvisoryBelow", 0x32, 5, 10, 0x4F, 0xC2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Capability byte 368 claims offline data collection (bit 0) but not attribute autosave (bit 1),
// and the autosave sub-command 0xD2 is refused.
TEST(DriveSmart, CapabilityClaimsNoAttributeAutosave) {
  TestDrive d(TwoAttributes());
  std::vector<std::uint8_t> b;
  SmartIn(*d, 0xD0, b);
  EXPECT_EQ(b[368] & 0x02, 0) << "autosave is claimed but refused";
  EXPECT_EQ(b[368] & 0x01, 0x01);
  EXPECT_EQ(Smart(*d, 0xD2).current[0], drive::kErrorAbrt);
}

// Without the 0x4F/0xC2 signature the drive answers ABRT, transfers nothing and leaves the
// buffer's first byte at 0xCF. Sub-command 0xD9 clears IDENTIFY word 85 bit 0 and keeps the page's
// checksum. Reads and status are then refused until 0xD8 turns SMART back on.
TEST(DriveSmart, RefusedWithoutSignatureOrWhileDisabled) {
  TestDrive d(TwoAttributes());
  std::vector<std::uint8_t> b(512, 0xCF);
  auto out = d->Execute(DataIn(NonData(0xB0, 0xD0, 0x00, 0x00), b));
  EXPECT_EQ(out.current[6], kFailed);
  EXPECT_EQ(out.current[0], drive::kErrorAbrt);
  EXPECT_EQ(out.transferred, 0u);
  EXPECT_EQ(b[0], 0xCF);

  EXPECT_EQ(Smart(*d, 0xD2).current[0], drive::kErrorAbrt);  // sub-command the drive lacks

  std::vector<std::uint8_t> page;
  Identify(*d, page);
  EXPECT_EQ(Word(page, 85) & 1, 1);
  EXPECT_EQ(Smart(*d, 0xD9).current[6], kGood);
  Identify(*d, page);
  EXPECT_EQ(Word(page, 85) & 1, 0);
  EXPECT_EQ(Sum(page), 0);
  EXPECT_EQ(SmartIn(*d, 0xD0, b).current[0], drive::kErrorAbrt);
  EXPECT_EQ(Smart(*d, 0xDA).current[0], drive::kErrorAbrt);
  EXPECT_EQ(Smart(*d, 0xD8).current[6], kGood);
  EXPECT_EQ(SmartIn(*d, 0xD0, b).current[6], kGood);
}

// "enabled": false starts the drive with SMART off, so even READ THRESHOLDS ends in ABRT.
TEST(DriveSmart, DescriptionCanStartWithSmartDisabled) {
  TestDrive d(json{{"smart", {{"enabled", false}}}});
  std::vector<std::uint8_t> b;
  EXPECT_EQ(SmartIn(*d, 0xD1, b).current[0], drive::kErrorAbrt);
}

}  // namespace
