// ReadFile and WriteFile on a disk handle: the drive's sectors, its faults and command times.
#include <gtest/gtest.h>

#include <functional>

#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;

namespace {

json OneDisk(const json& driveFaults, const json& diskFaults = json::object()) {
  // A drive that spends no time of its own: only its faults' times pass.
  json drive = {{"sectors", 4096}, {"timing", {{"megabytesPerSecond", 0}, {"latencyMicroseconds", 0}}}};
  if (!driveFaults.empty()) drive["faults"] = driveFaults;
  json disk = {{"number", 2}, {"transport", "ata"}, {"drive", drive}};
  if (!diskFaults.empty()) disk["faults"] = diskFaults;
  return {{"disks", {disk}}};
}

HANDLE Open() {
  return CreateFileA("\\\\.\\PhysicalDrive2", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

bool SeekTo(HANDLE h, LONGLONG offset) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  return SetFilePointerEx(h, to, nullptr, FILE_BEGIN);
}

struct Outcome {
  BOOL ok;
  DWORD bytes;
  DWORD error;
};

Outcome ReadAt(HANDLE h, LONGLONG offset, std::vector<std::uint8_t>& buffer) {
  SeekTo(h, offset);
  DWORD n = 0;
  SetLastError(0);
  const BOOL ok = ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr);
  return {ok, n, ok ? 0 : GetLastError()};
}

}  // namespace

TEST(DiskFile, WrittenSectorsReadBackAtTheHandlesPosition) {
  testing_support::TempMachine m(OneDisk(json::object()));
  HANDLE h = Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::uint8_t> data(1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3);
  ASSERT_TRUE(SeekTo(h, 2048));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, data.data(), 1024, &n, nullptr));
  EXPECT_EQ(n, 1024u);
  std::vector<std::uint8_t> back(2048, 0xCF);
  const auto r = ReadAt(h, 1536, back);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, 2048u);
  EXPECT_TRUE(std::all_of(back.begin(), back.begin() + 512, [](auto b) { return b == 0; }));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + 512));
  // the position moved on by the bytes read
  LARGE_INTEGER zero{}, at{};
  ASSERT_TRUE(SetFilePointerEx(h, zero, &at, FILE_CURRENT));
  EXPECT_EQ(at.QuadPart, 1536 + 2048);
  CloseHandle(h);
}

TEST(DiskFile, FaultsOfTheDriveAndTheDisk) {
  struct Case {
    const char* name;
    json driveFaults;
    json diskFaults;
    LONGLONG offset;
    DWORD length;
    Outcome first;
    Outcome second;  // the same read again
  } cases[] = {
      {"bad range: the sectors before it arrive, then a data error",
       {{"badRanges", {{{"first", 10}, {"last", 11}}}}}, json::object(), 8 * 512, 4 * 512,
       {FALSE, 1024, ERROR_CRC}, {FALSE, 1024, ERROR_CRC}},
      {"past the last sector", json::object(), json::object(), 4094 * 512, 4 * 512,
       {FALSE, 0, ERROR_SECTOR_NOT_FOUND}, {FALSE, 0, ERROR_SECTOR_NOT_FOUND}},
      {"aborted command", {{"error", {{"command", "0x25"}, {"error", 4}, {"times", 1}}}}, json::object(), 0, 512,
       {FALSE, 0, ERROR_IO_DEVICE}, {TRUE, 512, 0}},
      {"short transfer", {{"shortData", {{"command", "0x25"}, {"bytes", 1024}, {"times", 1}}}}, json::object(), 0,
       4096, {TRUE, 1024, 0}, {TRUE, 4096, 0}},
      {"read fault of the disk", json::object(), {{"read", {{"error", 121}, {"times", 1}}}}, 0, 512,
       {FALSE, 0, ERROR_SEM_TIMEOUT}, {TRUE, 512, 0}},
      {"part of a sector", json::object(), json::object(), 0, 100, {FALSE, 0, ERROR_INVALID_PARAMETER},
       {FALSE, 0, ERROR_INVALID_PARAMETER}},
      {"unaligned position", json::object(), json::object(), 100, 512, {FALSE, 0, ERROR_INVALID_PARAMETER},
       {FALSE, 0, ERROR_INVALID_PARAMETER}},
      {"vanished drive", {{"gone", true}}, json::object(), 0, 512, {FALSE, 0, ERROR_DEVICE_NOT_CONNECTED},
       {FALSE, 0, ERROR_DEVICE_NOT_CONNECTED}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempMachine m(OneDisk(c.driveFaults, c.diskFaults));
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> buffer(c.length);
    for (const Outcome& want : {c.first, c.second}) {
      const auto got = ReadAt(h, c.offset, buffer);
      EXPECT_EQ(got.ok, want.ok);
      EXPECT_EQ(got.bytes, want.bytes);
      EXPECT_EQ(got.error, want.error);
    }
    CloseHandle(h);
  }
}

TEST(DiskFile, SlowReadsLetTheirTimePassAndLargeReadsGoInChunks) {
  json description = OneDisk({{"slow", {{"command", "0x25"}, {"seconds", 2.0}}}});
  description["disks"][0]["drive"]["sectors"] = 140000;
  testing_support::TempMachine m(description);
  win32::ScopedVirtualClock clock;
  HANDLE h = Open();
  std::vector<std::uint8_t> buffer(70000 * 512);  // one full command of 65536 sectors and one more
  const double start = clock.clock.Seconds();
  const auto r = ReadAt(h, 0, buffer);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, 70000u * 512);
  EXPECT_NEAR(clock.clock.Seconds() - start, 4.0, 1e-9);
  CloseHandle(h);
}

TEST(DiskFile, WriteFaultsAndTheEndOfTheDisk) {
  testing_support::TempMachine m(OneDisk({{"badRanges", {{{"first", 5}, {"last", 5}, {"write", true}}}}},
                                         {{"write", {{"error", 5}, {"times", 1}}}}));
  HANDLE h = Open();
  std::vector<std::uint8_t> data(4 * 512, 0xAB);
  DWORD n = 0;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(h, data.data(), 2048, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SeekTo(h, 4 * 512);
  EXPECT_FALSE(WriteFile(h, data.data(), 2048, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CRC);
  SeekTo(h, 4095 * 512);
  EXPECT_FALSE(WriteFile(h, data.data(), 1024, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SECTOR_NOT_FOUND);
  LARGE_INTEGER end{};
  end.QuadPart = 0;
  EXPECT_FALSE(SetFilePointerEx(h, end, nullptr, FILE_END));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(h);
}
