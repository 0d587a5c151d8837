// ReadFile and WriteFile on a disk handle: the drive's sectors, its faults and command times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "tests/platform/PassThroughFixture.h"

using nlohmann::json;

namespace {

// Describes one ATA disk numbered 2 with 4096 sectors; each fault object is attached to the drive
// or the disk only when it is not empty.
json OneDisk(const json& driveFaults, const json& diskFaults = json::object()) {
  // A drive that spends no time of its own: only its faults' times pass.
  json drive = {{"sectors", 4096}, {"timing", {{"megabytesPerSecond", 0}, {"latencyMicroseconds", 0}}}};
  if (!driveFaults.empty()) drive["faults"] = driveFaults;
  json disk = {{"number", 2}, {"transport", "ata"}, {"drive", drive}};
  if (!diskFaults.empty()) disk["faults"] = diskFaults;
  return {{"disks", {disk}}};
}

// Opens the physical drive by its \\.\PhysicalDriveN path for reading and writing; flags such as
// FILE_FLAG_NO_BUFFERING pass straight to CreateFileA.
HANDLE Open(DWORD flags = 0, int number = 2) {
  const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(number);
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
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

// Seeks, clears the last error, then reads the whole buffer, so the error reported is 0 on success
// and the call's own error on failure.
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
  // Sectors 4 and 5 were written from byte 2048, and this read of 2048 bytes from byte 1536 covers
  // sectors 3 to 6: the first 512 bytes are never-written sector 3 and read as zero, then the
  // written data follows; the 0xCF fill shows the read replaced every byte.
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
  // In the bad-range case the read covers sectors 8 to 11, so sectors 8 and 9 (1024 bytes) arrive
  // before sector 10 fails; the past-the-end read spans 4094 to 4097 on a 4096-sector disk; faults
  // with times 1 fail only the first read, so the repeat succeeds.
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
  // A fresh machine per case keeps each case's fault counts apart, and each read is made twice to
  // show whether a fault holds or is spent.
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
  // The slow fault spends 2 seconds per read command, and 140000 sectors give room for a
  // 70000-sector read.
  json description = OneDisk({{"slow", {{"command", "0x25"}, {"seconds", 2.0}}}});
  description["disks"][0]["drive"]["sectors"] = 140000;
  testing_support::TempMachine m(description);
  // Time is measured on this scoped virtual clock, which the slow fault advances.
  win32::ScopedVirtualClock clock;
  HANDLE h = Open();
  std::vector<std::uint8_t> buffer(70000 * 512);  // one full command of 65536 sectors and one more
  const double start = clock.clock.Seconds();
  const auto r = ReadAt(h, 0, buffer);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, 70000u * 512);
  // The read is split into a 65536-sector command and a 4464-sector one, each costing 2 seconds;
  // the zero-rate timing of OneDisk adds nothing more.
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
  // The new handle sits at byte 0, and the disk's one-time write error 5 comes back as
  // ERROR_ACCESS_DENIED.
  EXPECT_FALSE(WriteFile(h, data.data(), 2048, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SeekTo(h, 4 * 512);
  // Sectors 4 to 7 include sector 5, marked bad for writing, so the write fails with a data error.
  EXPECT_FALSE(WriteFile(h, data.data(), 2048, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CRC);
  SeekTo(h, 4095 * 512);
  // Two sectors from 4095 reach past the last sector, which is 4095.
  EXPECT_FALSE(WriteFile(h, data.data(), 1024, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SECTOR_NOT_FOUND);
  LARGE_INTEGER end{};
  end.QuadPart = 0;
  // A disk handle cannot seek relative to its end.
  EXPECT_FALSE(SetFilePointerEx(h, end, nullptr, FILE_END));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(h);
}

namespace {

// A zeroed block that starts on a page, so that a buffer can be placed at any offset from a sector.
struct AlignedBlock {
  explicit AlignedBlock(std::size_t size)  // aligned_alloc takes whole pages only
      : bytes(static_cast<std::uint8_t*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096))) {
    std::memset(bytes, 0, size);
  }
  ~AlignedBlock() { std::free(bytes); }
  AlignedBlock(const AlignedBlock&) = delete;
  AlignedBlock& operator=(const AlignedBlock&) = delete;
  // Owned page-aligned memory, freed once by the destructor since copying is deleted.
  std::uint8_t* bytes;
};

// The call's return and its last error, which is 0 on success; unlike Outcome, the byte count is
// not kept.
struct Moved {
  BOOL ok;
  DWORD error;
};

Moved Transfer(HANDLE h, bool write, LONGLONG offset, std::uint8_t* buffer, DWORD length) {
  SeekTo(h, offset);
  DWORD n = 0;
  SetLastError(0);
  // The same range is moved in either direction, so one case can check a write and a read alike.
  const BOOL ok = write ? WriteFile(h, buffer, length, &n, nullptr) : ReadFile(h, buffer, length, &n, nullptr);
  return {ok, ok ? 0 : GetLastError()};
}

// Descriptors this process holds on `file` with O_DIRECT.
int DirectDescriptors(const std::filesystem::path& file) {
  int count = 0;
  std::error_code ec;
  const auto target = std::filesystem::canonical(file, ec);
  // Each /proc/self/fd entry links to an opened file; entries that point at the canonical image
  // have their fdinfo flags, written in octal, checked for O_DIRECT.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    // A link that cannot be read, or that points elsewhere, is skipped.
    if (std::filesystem::read_symlink(e.path(), linkError) != target || linkError) continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    for (std::string key, value; info >> key >> value;)
      if (key == "flags:" && (std::stoul(value, nullptr, 8) & O_DIRECT)) ++count;
  }
  return count;
}

// Whether the host file system behind `folder` does direct I/O.
bool TakesDirectIo(const std::filesystem::path& folder) {
  // Creating a file with O_DIRECT fails on a file system that refuses the flag; the probe file is
  // removed either way.
  const auto probe = folder / "direct-probe";
  const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_DIRECT, 0644);
  if (fd >= 0) ::close(fd);
  std::filesystem::remove(probe);
  return fd >= 0;
}

// READ DMA EXT of `sectors` sectors at `lba` through IOCTL_ATA_PASS_THROUGH; the data read.
std::vector<std::uint8_t> PassThroughRead(HANDLE h, std::uint8_t lba, std::uint8_t sectors) {
  using namespace passthrough_test;
  // The request asks for 48-bit READ DMA EXT (command 0x25) with data coming in; the data follows
  // the ATA_PASS_THROUGH_EX header in the same buffer, which is sent and received in place.
  Block b = AtaBlock(ATA_FLAGS_DATA_IN | ATA_FLAGS_48BIT_COMMAND | ATA_FLAGS_USE_DMA, sectors * 512u,
                     {0, sectors, lba, 0, 0, 0x40, 0x25, 0});
  DWORD returned = 0;
  const auto size = static_cast<DWORD>(b.bytes.size());
  // A failed call yields an empty vector, which compares unequal to any data expected.
  if (!DeviceIoControl(h, b.code, b.bytes.data(), size, b.bytes.data(), size, &returned, nullptr)) return {};
  return {b.bytes.begin() + sizeof(ATA_PASS_THROUGH_EX), b.bytes.end()};
}

}  // namespace

TEST(DiskFile, UnbufferedHandlesTakeWholeSectorsFromSectorAlignedBuffers) {
  json description = OneDisk(json::object());
  json big = description["disks"][0];
  big["number"] = 3;
  big["geometry"] = {{"bytesPerSector", 4096}};
  description["disks"].push_back(big);
  testing_support::TempMachine m(description);
  AlignedBlock block(32768);
  struct Case {
    int disk;
    bool unbuffered;
    LONGLONG offset;
    DWORD length;
    std::size_t at;  // the buffer's offset from a page
    bool ok;
  } cases[] = {
      {2, false, 0, 512, 16, true},       {2, true, 0, 512, 16, false},   {2, true, 0, 512, 512, true},
      {2, true, 100, 512, 0, false},      {2, true, 0, 100, 0, false},    {3, false, 4096, 4096, 16, true},
      {3, true, 512, 4096, 0, false},     {3, true, 4096, 512, 0, false}, {3, true, 4096, 4096, 512, false},
      {3, true, 4096, 8192, 0, true},
  };
  // Unbuffered handles need offset, length and buffer address all aligned to the sector size: on
  // disk 2 a buffer 16 bytes into a page fails while one at 512 passes; on 4096-byte disk 3 a 512
  // offset, a 512 length or a buffer at 512 fails; buffered handles accept the unaligned buffer.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "disk " << c.disk << (c.unbuffered ? " unbuffered" : " buffered") << " at "
                                    << c.offset << ", " << c.length << " bytes, buffer +" << c.at);
    HANDLE h = Open(c.unbuffered ? FILE_FLAG_NO_BUFFERING : 0, c.disk);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Each case writes and then reads the same range, and both must match the case's outcome, a
    // refusal always being ERROR_INVALID_PARAMETER.
    for (bool write : {true, false}) {
      const Moved got = Transfer(h, write, c.offset, block.bytes + c.at, c.length);
      EXPECT_EQ(got.ok != 0, c.ok);
      EXPECT_EQ(got.error, c.ok ? 0u : DWORD{ERROR_INVALID_PARAMETER});
    }
    CloseHandle(h);
  }
}

TEST(DiskFile, UnbufferedAndBufferedPathsSeeTheSameSectors) {
  // sector 44 comes back with a flipped bit once, whichever path reads it
  testing_support::TempMachine m(OneDisk({{"bitFlip", {{"first", 44}, {"last", 44}, {"times", 1}}}}));
  // Disk 2's image file inside the machine folder, whose descriptors are counted below.
  const auto image = m.folder() / "machine" / "disk2.img";
  HANDLE unbuffered = Open(FILE_FLAG_NO_BUFFERING);
  HANDLE buffered = Open();
  ASSERT_NE(unbuffered, INVALID_HANDLE_VALUE);
  ASSERT_NE(buffered, INVALID_HANDLE_VALUE);
  AlignedBlock a(8 * 512), b(8 * 512), back(16 * 512);
  for (std::size_t i = 0; i < 8 * 512; ++i) {
    a.bytes[i] = static_cast<std::uint8_t>(i * 5 + 1);
    b.bytes[i] = static_cast<std::uint8_t>(i * 11 + 3);
  }

  ASSERT_TRUE(Transfer(unbuffered, true, 32 * 512, a.bytes, 8 * 512).ok);
  // the image is written with direct I/O where the host takes it
  EXPECT_EQ(DirectDescriptors(image), TakesDirectIo(image.parent_path()) ? 1 : 0);
  std::vector<std::uint8_t> plain(8 * 512);
  // The buffered handle and the pass-through command both return the data the unbuffered handle
  // wrote to sectors 32 to 39.
  ASSERT_TRUE(ReadAt(buffered, 32 * 512, plain).ok);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), a.bytes));
  EXPECT_EQ(PassThroughRead(buffered, 32, 8), plain);

  // a buffered write the host still caches, read back unbuffered
  ASSERT_TRUE(Transfer(buffered, true, 32 * 512, b.bytes, 8 * 512).ok);
  // The unbuffered read covers sectors 32 to 47, so it must see the buffered write still held by
  // the host.
  ASSERT_TRUE(Transfer(unbuffered, false, 32 * 512, back.bytes, 16 * 512).ok);
  EXPECT_TRUE(std::equal(b.bytes, b.bytes + 8 * 512, back.bytes));
  std::vector<std::uint8_t> never(8 * 512, 0);
  // Sectors 40 to 47 were never written and read as zero, except for the one-time flip in sector
  // 44: 4 sectors into that half, at byte (44 - 40) * 512 + 100 = 2148.
  never[(44 - 40) * 512 + 100] = 0x01;
  EXPECT_TRUE(std::equal(never.begin(), never.end(), back.bytes + 8 * 512));
  CloseHandle(unbuffered);
  CloseHandle(buffered);
}

TEST(DiskFile, ImagesOnAFileSystemWithoutDirectIoGoBufferedSaidOnce) {
  testing_support::TempFolder folder;
  const auto ram = folder.path() / "ram";
  std::filesystem::create_directories(ram);
  // ramfs does no direct I/O; mounting it takes the right to mount
  if (::mount("sorvanta-test", ram.c_str(), "ramfs", 0, nullptr) != 0) GTEST_SKIP() << "cannot mount a ramfs here";
  // Detaches the ramfs on scope exit, also when an assertion returns early.
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{ram};
  // The probe confirms the ramfs refuses O_DIRECT before the machine is built on it.
  ASSERT_FALSE(TakesDirectIo(ram));

  json description = OneDisk(json::object());
  description["volumes"] = {{{"root", "C:\\"}, {"disk", 2}}};
  testing::internal::CaptureStderr();
  {
    // The machine folder lies inside the mount, so the disk image and the volume's files both sit
    // on ramfs; the inner scope ends the machine before stderr is read.
    machine::ScopedMachine scoped(machine::Machine::Create(ram / "machine", description));
    AlignedBlock a(4 * 512), back(4 * 512);
    for (std::size_t i = 0; i < 4 * 512; ++i) a.bytes[i] = static_cast<std::uint8_t>(i * 3 + 7);
    // An unbuffered disk handle and an unbuffered file on volume C: each make two write-and-read
    // rounds at byte 1024, and the data must come back intact though the host does no direct I/O.
    for (HANDLE h : {Open(FILE_FLAG_NO_BUFFERING),
                     CreateFileA("C:\\t.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_FLAG_NO_BUFFERING, nullptr)}) {
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      for (int round = 0; round < 2; ++round) {
        std::memset(back.bytes, 0, 4 * 512);
        EXPECT_TRUE(Transfer(h, true, 1024, a.bytes, 4 * 512).ok);
        EXPECT_TRUE(Transfer(h, false, 1024, back.bytes, 4 * 512).ok);
        EXPECT_TRUE(std::equal(a.bytes, a.bytes + 4 * 512, back.bytes));
      }
      CloseHandle(h);
    }
  }
  const std::string said = testing::internal::GetCapturedStderr();
  // Counts how many times a line occurs in the captured output.
  auto times = [&said](const std::string& line) {
    int n = 0;
    for (auto at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++n;
    return n;
  };
  // Each notice appears exactly once, though each kind of handle made two write-and-read rounds.
  EXPECT_EQ(times("refuses direct I/O; FILE_FLAG_NO_BUFFERING disk handles are read and written buffered\n"), 1) << said;
  EXPECT_EQ(times("refuses direct I/O; FILE_FLAG_NO_BUFFERING files are read and written buffered\n"), 1) << said;
}
