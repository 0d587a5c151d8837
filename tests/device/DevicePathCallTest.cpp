/*
 * Exercises DiskDevice::CallOnDevicePath, which opens a drive path and hands the handle to a
 * callback, against a simulated machine whose disk 3 can be told to fail its opens. The tests run
 * on virtual time and pin down four things. They check the retry waits and the red lines left when
 * every open fails. They check that failure lines roll back once an open succeeds and that the
 * handle is closed. They check the line produced when the callback throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "device/DiskDevice.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;

namespace {
// Builds a one-disk machine description. A nonzero times adds an open fault with system error 2
// repeated that many times; with -1 the first test sees all four attempts fail.
json DiskFailingToOpen(int times) {
  json j = {{"disks", {{{"number", 3}, {"transport", "ata"}}}}};
  if (times) j["disks"][0]["faults"]["open"] = {{"error", 2}, {"times", times}};
  return j;
}
}  // namespace

TEST(DevicePathCall, FourFailedOpensGiveTheMembersResultAfterThreeWaits) {
  struct Case {
    const DEVICE_PATH_MEMBER* member;
    std::uint8_t result;
    double seconds;
  } cases[] = {{&kReadTemperturePath, 10, 30.0}, {&kSecureErasePath, 10, 9.0}, {&kGetHardwareModelPath, 178, 30.0}};
  for (const auto& c : cases) {
    testing_support::TempMachine m(DiskFailingToOpen(-1));
    win32::ScopedVirtualClock virt;
    const double start = virt.clock.Seconds();
    DiskDevice d;
    ReplyList replies;
    int calls = 0;
    EXPECT_EQ(d.CallOnDevicePath(*c.member, "\\\\.\\PhysicalDrive3", replies, [&](HANDLE) {
      ++calls;
      return std::uint8_t{1};
    }),
              c.result);
    // The callback never runs because no handle was obtained.
    EXPECT_EQ(calls, 0);
    EXPECT_NEAR(virt.clock.Seconds() - start, c.seconds, 0.01);
    ASSERT_EQ(replies.size(), 6u);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(replies[i].text.str(),
                "CreateFile Error Code : <2> -- The system cannot find the file specified.");
    EXPECT_EQ(replies[4].text, "CreateFile Retry Count : 3");
    EXPECT_EQ(replies[5].text, "Device Path : \\\\.\\PhysicalDrive3");
    for (const auto& r : replies) EXPECT_EQ(r.colour, clRed);
  }
}

TEST(DevicePathCall, FailedAttemptsVanishOnceTheDriveOpensAndTheHandleIsClosed) {
  testing_support::TempMachine m(DiskFailingToOpen(2));
  win32::ScopedVirtualClock virt;
  DiskDevice d;
  ReplyList replies{{"earlier", clWhite}};
  const size_t handlesBefore = win32::OpenHandleCount();
  EXPECT_EQ(d.CallOnDevicePath(kReadSataSpeedPath, "\\\\.\\PhysicalDrive3", replies, [&](HANDLE h) {
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    replies.push_back({"from the handle form", clWhite});
    return std::uint8_t{1};
  }),
            1);
  // Only the callback's own line remains; both the failure lines and the pre-existing "earlier"
  // entry are gone.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text, "from the handle form");
  // The handle given to the callback is closed again before the call returns.
  EXPECT_EQ(win32::OpenHandleCount(), handlesBefore);

  // the hardware-model member leaves the list to its handle form
  testing_support::TempMachine m2(DiskFailingToOpen(1));
  replies = {{"earlier", clWhite}};
  // After one failed open, this member leaves two entries: the earlier one plus one more, unlike
  // the member above.
  d.CallOnDevicePath(kGetHardwareModelPath, "\\\\.\\PhysicalDrive3", replies, [](HANDLE) { return std::uint8_t{1}; });
  EXPECT_EQ(replies.size(), 2u);
}

TEST(DevicePathCall, AnExceptionFromTheHandleFormBecomesTheMembersLine) {
  testing_support::TempMachine m(DiskFailingToOpen(0));
  DiskDevice d;
  ReplyList replies;
  // The error is set inside the throwing callback too, so the exception line reports code 5.
  SetLastError(5);
  EXPECT_EQ(d.CallOnDevicePath(kReadEepromPath, "\\\\.\\PhysicalDrive3", replies,
                               [](HANDLE) -> std::uint8_t {
                                 SetLastError(5);
                                 throw std::runtime_error("x");
                               }),
            119);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text, "DiskDevice-ReadEEPROM(ReadEEPROM) Exception Error : Error Code : <5> -- Access is denied.");
  replies.clear();
  EXPECT_EQ(d.CallOnDevicePath(kGetHardwareModelPath, "\\\\.\\PhysicalDrive3", replies,
                               [](HANDLE) -> std::uint8_t { throw 1; }),
            178);
  EXPECT_TRUE(replies.empty());
}
