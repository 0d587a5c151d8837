/*
 * Checks what a drive description's "faults" object injects: slow commands that still complete,
 * errors limited to a count, faults narrowed to one SMART features value, short transfers, a drive
 * that vanishes, and a slow write whose data persists. Each test builds a TestDrive from JSON,
 * sends DataIn or DataOut requests and checks the outcome's status slot current[6], error slot
 * current[0], byte counts and seconds.
 */
#include <gtest/gtest.h>

#include "tests/platform/DriveTest.h"

using nlohmann::json;
using namespace drive_test;

namespace {

// Sends 0x25 with the 48-bit flag for buffer.size()/512 sectors, so a 512-byte buffer asks for
// exactly one sector.
drive::AtaOutcome ReadExt(drive::AtaDrive& d, std::uint64_t lba, std::vector<std::uint8_t>& buffer) {
  return d.Execute(DataIn(Transfer(0x25, lba, static_cast<std::uint32_t>(buffer.size() / 512), true), buffer));
}

TEST(DriveFaults, ASlowCommandReportsItsTime) {
  TestDrive d(json{{"faults", {{"slow", {{"command", "0x25"}, {"seconds", 5.0}}}}}});
  std::vector<std::uint8_t> buffer(512);
  const auto slow = ReadExt(*d, 0, buffer);
  EXPECT_EQ(slow.current[6], kGood);  // it completes, late
  EXPECT_EQ(slow.transferred, 512u);
  EXPECT_DOUBLE_EQ(slow.seconds, 5.0);
  // 0xC8 on the same drive reports 0 seconds, so the slow fault touches only the command it names.
  EXPECT_DOUBLE_EQ(d->Execute(DataIn(Transfer(0xC8, 0, 1, false), buffer)).seconds, 0.0);
}

TEST(DriveFaults, AnErrorFaultFailsTheCommandWithItsByteForItsCount) {
  // The fault's command is a number here and a string elsewhere; times 2 limits the fault to the
  // first two attempts.
  TestDrive d(json{{"model", "X"}, {"faults", {{"error", {{"command", 0xEC}, {"error", 4}, {"times", 2}}}}}});
  std::vector<std::uint8_t> page(512, 0xCF);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto out = d->Execute(DataIn(NonData(0xEC), page));
    EXPECT_EQ(out.current[6], kFailed);
    EXPECT_EQ(out.current[0], 4);
    EXPECT_EQ(out.transferred, 0u);
    EXPECT_EQ(page[0], 0xCF);
  }
  // The third attempt is past the fault's count, so it succeeds and the page it fills sums to 0.
  EXPECT_EQ(Identify(*d, page).current[6], kGood);
  EXPECT_EQ(Sum(page), 0);
}

TEST(DriveFaults, FaultsCanSingleOutOneSmartSubCommand) {
  // Both faults name 0xB0 and are told apart by features: 0xD0 gets the short transfer, 0xD1 the
  // error.
  TestDrive d(json{{"faults",
                    {{"error", json::array({{{"command", "0xB0"}, {"features", "0xD1"}, {"error", "0x04"}}})},
                     {"shortData", {{"command", "0xB0"}, {"features", "0xD0"}, {"bytes", 100}}}}}});
  std::vector<std::uint8_t> block(512, 0xCF);
  auto out = d->Execute(DataIn(NonData(0xB0, 0xD0, 0x4F, 0xC2), block));
  EXPECT_EQ(out.current[6], kGood);
  EXPECT_EQ(out.transferred, 100u);
  // Only 100 bytes moved, so byte 100 keeps its 0xCF fill while the status stays good.
  EXPECT_EQ(block[100], 0xCF);
  out = d->Execute(DataIn(NonData(0xB0, 0xD1, 0x4F, 0xC2), block));
  EXPECT_EQ(out.current[0], drive::kErrorAbrt);
}

TEST(DriveFaults, ShortDataLeavesTheHostBufferUntouched) {
  TestDrive d(json{{"faults", {{"shortData", {{"command", "0xEC"}, {"bytes", 0}}}}}});
  std::vector<std::uint8_t> page(512, 0xCF);
  const auto out = d->Execute(DataIn(NonData(0xEC), page));
  EXPECT_EQ(out.current[6], kGood);
  EXPECT_EQ(out.transferred, 0u);
  // With bytes 0 nothing moves, yet required still reports the full 512, so a caller can see the
  // shortfall.
  EXPECT_EQ(out.required, 512u);
  EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](auto b) { return b == 0xCF; }));
}

TEST(DriveFaults, AVanishedDriveAnswersNothing) {
  TestDrive d(json{{"faults", {{"gone", true}}}});
  EXPECT_FALSE(d->Present());
  std::vector<std::uint8_t> page(512, 0xCF);
  const auto out = d->Execute(DataIn(NonData(0xEC), page));
  EXPECT_EQ(out.current[6], kFailed);
  EXPECT_EQ(out.transferred, 0u);
  EXPECT_EQ(page[0], 0xCF);
  d->PowerCycle();
  EXPECT_FALSE(d->Present());
}

TEST(DriveFaults, ADriveCanVanishAfterSomeCommands) {
  // The drive answers two commands, then reports absent and fails the third.
  TestDrive d(json{{"faults", {{"gone", {{"afterCommands", 2}}}}}});
  std::vector<std::uint8_t> page;
  EXPECT_TRUE(d->Present());
  EXPECT_EQ(Identify(*d, page).current[6], kGood);
  EXPECT_EQ(Identify(*d, page).current[6], kGood);
  EXPECT_FALSE(d->Present());
  EXPECT_EQ(Identify(*d, page).current[6], kFailed);
}

TEST(DriveFaults, AFaultyDriveStillPersistsWhatItWrote) {
  TestDrive d(json{{"sectors", 1000}, {"faults", {{"slow", {{"command", "0xCA"}, {"seconds", 2.5}}}}}});
  std::vector<std::uint8_t> data(512, 0x5A);
  const auto out = d->Execute(DataOut(Transfer(0xCA, 7, 1, false), data));
  EXPECT_EQ(out.current[6], kGood);
  EXPECT_DOUBLE_EQ(out.seconds, 2.5);
  // After Remake the 48-bit ReadExt must find the sector that the 28-bit 0xCA wrote at LBA 7.
  d.Remake();
  std::vector<std::uint8_t> back(512);
  EXPECT_EQ(ReadExt(*d, 7, back).current[6], kGood);
  EXPECT_EQ(back, data);
}

}  // namespace
