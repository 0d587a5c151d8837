// The read scan of the diagnostic page on the demo machine's first SSD, on the virtual clock: the
// emulated drive takes the time its transfer rate and latency give, so the scan reports a rate a
// SATA drive can reach, close to the drive's configured one.
#include <gtest/gtest.h>

#include "platform/win32/clock.h"
#include "tests/diagnostics/RandomReadFixture.h"

using namespace rr_test;

TEST(RandomReadPace, TheMinuteReadScanOnTheDemoSsdReportsItsConfiguredRate) {
  const json demo = json::parse(machine::Machine::DemoDescription());
  const json& disk = demo["disks"][0];
  ASSERT_EQ(disk["drive"]["model"], "VANTREL QX480");
  const json timing = disk["drive"].value("timing", json::object());
  const double configuredKbps = timing.value("megabytesPerSecond", 550.0) * 1e6 / 1024.0;

  testing_support::TempMachine machine(demo);
  win32::ScopedVirtualClock clock;
  DiskDevice device;
  device.SetRandomState(0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);
  DRIVE_VALUES drive;
  drive.devicePath = disk["path"].get<std::string>();
  PARAM_LIST params = ReadScanParams();
  REPLY_LIST reply;
  const double start = clock.clock.Seconds();
  ASSERT_EQ(RunRandomRead(device, drive, params, reply), 1);
  EXPECT_GE(clock.clock.Seconds() - start, 60.0);
  const double rate = reply.totals.randomReadTotals.rateKbps;
  RecordProperty("rateKbps", std::to_string(rate));
  std::printf("read scan: %.0f KB/s against %.0f KB/s configured (%.1f%%)\n", rate, configuredKbps,
              100.0 * rate / configuredKbps);
  EXPECT_NEAR(rate, configuredKbps, configuredKbps * 0.10);
}
