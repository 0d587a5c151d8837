// The drive's own pace: every command takes its latency, a read or write also its bytes at the
// drive's transfer rate; defaults of a SATA 6 Gb/s SSD and of a 7200-rpm disk.
#include <gtest/gtest.h>

#include "tests/platform/DriveTest.h"

using nlohmann::json;
using namespace drive_test;

TEST(DriveTiming, CommandsTakeTheirLatencyAndTheirBytesAtTheRate) {
  constexpr double kBytes = 1024 * 512.0;  // one 512 KB read
  struct Case {
    const char* what;
    json timing;  // null: the defaults
    int rotationRate;
    double latency;
    double bytesPerSecond;
  } cases[] = {
      {"SSD defaults", nullptr, 1, 50e-6, 550e6},
      {"7200-rpm disk defaults", nullptr, 7200, 12.7e-3, 160e6},
      {"described", {{"megabytesPerSecond", 270}, {"latencyMicroseconds", 80}}, 1, 80e-6, 270e6},
      {"rate only", {{"megabytesPerSecond", 100}}, 5400, 12.7e-3, 100e6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json description = {{"sectors", 100000}, {"rotationRate", c.rotationRate}};
    description["timing"] = c.timing.is_null() ? json::object() : c.timing;
    TestDrive d(description);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kBytes));
    EXPECT_NEAR(d->Execute(DataIn(Transfer(0x25, 0, 1024, true), buffer)).seconds,
                c.latency + kBytes / c.bytesPerSecond, 1e-12);
    EXPECT_NEAR(d->Execute(DataIn(NonData(0xEC), buffer)).seconds, c.latency, 1e-12);  // IDENTIFY: no media
    // a file's transfer on one of its volumes: as a read or write command of its bytes
    EXPECT_NEAR(d->TransferSeconds(static_cast<std::uint64_t>(kBytes)), c.latency + kBytes / c.bytesPerSecond, 1e-12);
    // A read that fails moves nothing: only the latency.
    EXPECT_NEAR(d->Execute(DataIn(Transfer(0x25, 99999, 1024, true), buffer)).seconds, c.latency, 1e-12);
  }
}

TEST(DriveTiming, ATimingThatIsNotANumberIsRefused) {
  for (const json& timing : {json{{"megabytesPerSecond", "fast"}}, json{{"latencyMicroseconds", -1}}}) {
    testing_support::TempFolder folder;
    EXPECT_THROW(drive::MakeDrive(json{{"timing", timing}}, folder.path(), "disk0"), std::runtime_error)
        << timing.dump();
  }
}
