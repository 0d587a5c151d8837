// DMA transfers (DiskDevice::ReadFileATA / WriteFileATA) against the emulated drive of a small
// simulated machine: chunks at their edges for 28- and 48-bit drives, the end of the disk, failing
// ranges, the three transports, refusals and the follow-up.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "platform/win32/clock.h"
#include "platform/win32/win32.h"
#include "tests/support/RecordingDisk.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::SENT_COMMAND;

namespace {

// Every test addresses this one disk path, opened through RecordingDisk so the commands sent can
// be inspected.
constexpr const char* kPath = "\\\\.\\PhysicalDrive0";
constexpr std::uint32_t kSector = 512;
// Largest 28-bit chunk seen in the cases below: 131072 / 512 = 256 sectors, sent with a sector
// count of 0.
constexpr std::uint32_t kChunk28 = 131072;
// The 48-bit chunk: 33554432 / 512 = 65536 sectors, also sent with a count of 0, after which the
// next chunk starts at LBA 65536.
constexpr std::uint32_t kChunk48 = 33554432;

// The DMA transports and the results each gives for a failure.
struct Transport {
  const char* name;
  const char* disk;  // the disk's "transport"
  // Passed straight to ReadFileATA and WriteFileATA to select the transport form.
  std::uint8_t buffered, isScsi;
  // The control code an ioctl fault is keyed to, so a fault hits only this transport's request.
  DWORD ioctl;
  // The results the device returns when the control request fails, when the drive reports an
  // error, when data comes back short and when the command times out.
  std::uint8_t ioctlFailed, ataFailed, missing, timedOut;
};
const Transport kDirect{"ATA direct", "ata", 0, 0, IOCTL_ATA_PASS_THROUGH_DIRECT, 39, 40, 41, 43};
const Transport kBuffered{"ATA buffered", "ata", 1, 0, IOCTL_ATA_PASS_THROUGH, 34, 35, 36, 38};
const Transport kCmdIde{"CMD_IDE miniport", "cmd-ide", 0, 1, IOCTL_SCSI_MINIPORT, 98, 99, 100, 102};
// Most failure tests loop over all three to check that each maps to its own codes.
const Transport kTransports[] = {kDirect, kBuffered, kCmdIde};

// Each sector carries its LBA in its first 8 bytes and a byte pattern of the LBA after them.
std::vector<std::uint8_t> Stamped(std::uint64_t firstLba, std::uint32_t sectors, std::uint8_t salt = 0) {
  std::vector<std::uint8_t> v(std::size_t{sectors} * kSector);
  for (std::uint32_t s = 0; s < sectors; ++s) {
    const std::uint64_t lba = firstLba + s;
    std::uint8_t* p = v.data() + std::size_t{s} * kSector;
    // The LBA is stored in host byte order; the salt lets two writes to the same sectors carry
    // different bytes.
    std::memcpy(p, &lba, 8);
    for (std::uint32_t i = 8; i < kSector; ++i) p[i] = static_cast<std::uint8_t>(lba * 31 + i + salt);
  }
  return v;
}

// A machine with one disk on the given transport and the device's view of it, through a recorder.
class DmaDisk {
 public:
  // machine_ is declared first, so the simulated machine exists before the handle is opened; drive
  // settings go inside the disk's drive entry, diskFaults on the disk itself.
  explicit DmaDisk(const Transport& t, json drive = json::object(), json diskFaults = nullptr)
      : machine_(Describe(t, std::move(drive), std::move(diskFaults))), t_(t) {
    // Open fills recorder, whose sent list then logs each command the device issues through this
    // handle.
    handle = testing_support::RecordingDisk::Open(kPath, recorder);
  }
  ~DmaDisk() { CloseHandle(handle); }

  // Turns the LBA into the byte offset ReadFileATA takes and fills the remaining arguments from
  // this disk's transport and address.
  std::uint8_t Read(std::uint8_t* buffer, std::int64_t lba, std::uint32_t bytes, std::uint8_t is48,
                    std::int32_t timeout = 60, std::int32_t followUp = 0) {
    return device.ReadFileATA(handle, replies, previousOut, registersOut, 0x170, 0x1F0, 0, buffer,
                              lba * kSector, bytes, t_.buffered, is48, timeout, followUp, t_.isScsi, &address);
  }
  // A pattern of 1 makes WriteFileATA repeat one sector over the whole buffer, as the pattern test
  // below shows.
  std::uint8_t Write(std::uint8_t* buffer, std::int64_t lba, std::uint32_t bytes, std::uint8_t is48,
                     std::uint8_t fua = 0, std::int32_t pattern = 0, std::int32_t timeout = 60,
                     std::int32_t followUp = 0) {
    return device.WriteFileATA(handle, replies, previousOut, registersOut, 0x170, 0x1F0, 0, buffer,
                               lba * kSector, bytes, t_.buffered, is48, timeout, followUp, fua, t_.isScsi,
                               &address, pattern);
  }
  // Reads through the direct 48-bit path, whatever the disk's transport is tested with.
  std::vector<std::uint8_t> Sectors(std::uint64_t lba, std::uint32_t sectors) {
    std::vector<std::uint8_t> v(std::size_t{sectors} * kSector);
    ReplyList r;
    // A separate device, reply list and register copies keep this verification read from
    // disturbing what the tested device recorded.
    DiskDevice other;
    std::uint8_t p[8], c[8];
    // is48 is fixed at 1 so verification can reach addresses above 2^28; the read is expected to
    // succeed.
    EXPECT_EQ(other.ReadFileATA(handle, r, p, c, 0, 0, 0, v.data(), static_cast<std::int64_t>(lba) * kSector,
                                static_cast<std::uint32_t>(v.size()), t_.buffered, 1, 60, 0, t_.isScsi, &address),
              1);
    return v;
  }
  std::uint64_t ReturnedLba28() const {
    // Rebuilds the 28-bit LBA the drive returned from bytes 2 to 4 and the low nibble of byte 5.
    // For 600 = 0x258, the bytes are 0x58, 0x02, 0x00 and nibble 0.
    return registersOut[2] | registersOut[3] << 8 | registersOut[4] << 16 | (registersOut[5] & 0x0Fu) << 24;
  }

  testing_support::TempMachine machine_;
  win32::ScopedVirtualClock clock;
  std::shared_ptr<testing_support::RecordingDisk> recorder;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DiskDevice device;
  ReplyList replies;
  std::uint8_t previousOut[8] = {}, registersOut[8] = {};
  // Length first, then port 0, path 0, target 1 and LUN 0.
  SCSI_ADDRESS address{sizeof(SCSI_ADDRESS), 0, 0, 1, 0};

 private:
  // Wraps the drive settings in a single disk numbered 0, matching PhysicalDrive0, and adds
  // disk-level faults only when some were given.
  static json Describe(const Transport& t, json drive, json diskFaults) {
    json disk = {{"number", 0}, {"transport", t.disk}, {"drive", std::move(drive)}};
    if (!diskFaults.is_null()) disk["faults"] = std::move(diskFaults);
    return {{"disks", json::array({disk})}};
  }
  Transport t_;
};

struct Chunk {
  std::uint64_t lba;
  std::uint32_t count, bytes;
  // Defaulted equality lets expected and recorded chunk lists be compared directly.
  bool operator==(const Chunk&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Chunk& c) {
  return os << "{lba " << c.lba << ", count " << c.count << ", " << c.bytes << " bytes}";
}

// Converts each recorded command into a chunk and flags any command that differs from the expected
// opcode.
std::vector<Chunk> Chunks(const std::vector<SENT_COMMAND>& sent, std::uint8_t command) {
  std::vector<Chunk> v;
  for (const auto& s : sent) {
    EXPECT_EQ(s.command, command);
    v.push_back({s.lba, s.count, s.bytes});
  }
  return v;
}

// True only if a holds at least n bytes and they equal the first n bytes of b.
bool Same(const std::vector<std::uint8_t>& a, const std::uint8_t* b, std::size_t n) {
  return a.size() >= n && std::memcmp(a.data(), b, n) == 0;
}

}  // namespace

TEST(Dma, TaskFileImages) {
  struct Case {
    const char* name;
    std::uint16_t count;
    std::uint8_t is48, read, fua;
    std::int64_t offset;
    std::vector<std::uint8_t> current, previous;
  };
  // The offsets are bytes: 4096 / 512 is LBA 8. For 48-bit, the low count byte and the low three
  // LBA bytes go in the current image and the high ones in the previous image, so 1024 = 0x0400
  // gives 0x00 and 0x04. In 28-bit form, LBA bits 27-24 are ORed into the 0x40 device byte, as
  // 0x0A123456 gives 0x4A. A count of 0x1FF keeps only 0xFF. FUA without 48-bit falls back to
  // 0xCA.
  const Case cases[] = {
      {"READ DMA EXT of 1024 sectors", 1024, 1, 1, 0, 0, {0, 0x00, 0, 0, 0, 0x40, 0x25, 0}, {0, 0x04, 0, 0, 0, 0, 0, 0}},
      {"READ DMA EXT, six LBA bytes", 1, 1, 1, 0, 0x123456789ABCLL * 512,
       {0, 1, 0xBC, 0x9A, 0x78, 0x40, 0x25, 0}, {0, 0, 0x56, 0x34, 0x12, 0, 0, 0}},
      {"READ DMA, LBA bits 27-24 in the device byte", 0, 0, 1, 0, 0x0F000000LL * 512,
       {0, 0, 0, 0, 0, 0x4F, 0xC8, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"WRITE DMA EXT", 2, 1, 0, 0, 4096, {0, 2, 8, 0, 0, 0x40, 0x35, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"WRITE DMA FUA EXT", 2, 1, 0, 1, 4096, {0, 2, 8, 0, 0, 0x40, 0x3D, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"WRITE DMA has no FUA form", 0x1FF, 0, 0, 1, 0x0A123456LL * 512,
       {0, 0xFF, 0x56, 0x34, 0x12, 0x4A, 0xCA, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiskDevice d;
    d.BuildDmaTaskFile(c.count, c.is48, c.offset, c.read, c.fua);
    EXPECT_EQ(std::vector<std::uint8_t>(d.TransportArea().inRegs, d.TransportArea().inRegs + 8), c.current);
    EXPECT_EQ(std::vector<std::uint8_t>(d.TransportArea().prevInRegs, d.TransportArea().prevInRegs + 8), c.previous);
  }
}

TEST(Dma, ChunksAtTheirEdgesCarryTheDataBothWays) {
  struct Case {
    const char* name;
    std::uint8_t is48;
    std::uint64_t lba;
    std::uint32_t bytes;
    std::vector<Chunk> chunks;
    const Transport* transport = &kDirect;
  };
  // A 28-bit transfer of kChunk28 + 4096 bytes from LBA 300 splits into one full 256-sector chunk
  // (count 0) and then 8 sectors at 556.
  const Case cases[] = {
      {"48-bit, 512 KB: one command of 1024 sectors", 1, 0, 524288, {{0, 1024, 524288}}},
      {"28-bit, 512 KB: four whole chunks", 0, 0, 524288,
       {{0, 0, kChunk28}, {256, 0, kChunk28}, {512, 0, kChunk28}, {768, 0, kChunk28}}},
      {"48-bit, a whole chunk and two sectors", 1, 0, kChunk48 + 1024, {{0, 0, kChunk48}, {65536, 2, 1024}}},
      {"28-bit, one sector short of a chunk", 0, 1000, kChunk28 - kSector, {{1000, 255, kChunk28 - kSector}}},
      {"28-bit, a chunk and a sector below the top of 28-bit addresses", 0, 0x0FFFFE00, kChunk28 + kSector,
       {{0x0FFFFE00, 0, kChunk28}, {0x0FFFFF00, 1, kSector}}},
      {"28-bit, buffered", 0, 300, kChunk28 + 4096, {{300, 0, kChunk28}, {556, 8, 4096}}, &kBuffered},
      {"28-bit, CMD_IDE", 0, 300, kChunk28 + 4096, {{300, 0, kChunk28}, {556, 8, 4096}}, &kCmdIde},
      {"48-bit, CMD_IDE, above 28-bit addresses", 1, 0x10000010, 2 * 4096, {{0x10000010, 16, 8192}}, &kCmdIde},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 300000000 sectors lies past 2^28 = 268435456, so addresses beyond the 28-bit range exist on
    // this disk.
    DmaDisk disk(*c.transport, {{"sectors", 300000000}});
    const std::uint32_t sectors = c.bytes / kSector;
    auto data = Stamped(c.lba, sectors);
    ASSERT_EQ(disk.Write(data.data(), static_cast<std::int64_t>(c.lba), c.bytes, c.is48), 1);
    // Writes go out as 0x35 for 48-bit and 0xCA otherwise, reads as 0x25 and 0xC8, the opcodes the
    // task-file cases name.
    EXPECT_EQ(Chunks(disk.recorder->sent, c.is48 ? 0x35 : 0xCA), c.chunks);
    disk.recorder->sent.clear();

    // The 0xEE fill makes any byte the read failed to deliver show up in the comparison.
    std::vector<std::uint8_t> back(c.bytes, 0xEE);
    ASSERT_EQ(disk.Read(back.data(), static_cast<std::int64_t>(c.lba), c.bytes, c.is48), 1);
    EXPECT_EQ(Chunks(disk.recorder->sent, c.is48 ? 0x25 : 0xC8), c.chunks);
    EXPECT_TRUE(back == data);
    if (!c.transport->isScsi) {
      EXPECT_TRUE(disk.replies.empty()) << "the caller-buffer ATA forms log nothing on success";
    }
  }
}

TEST(Dma, AnAddressTheCommandCannotCarryIsRefusedNotWrapped) {
  DmaDisk disk(kDirect, {{"sectors", 300000000}});
  auto atZero = Stamped(0, 256, 7);
  // Known data at LBA 0 shows later whether a refused high address was wrapped onto the start of
  // the disk.
  ASSERT_EQ(disk.Write(atZero.data(), 0, kChunk28, 1), 1);
  disk.recorder->sent.clear();

  struct Case {
    const char* name;
    std::int64_t lba;
    std::uint32_t bytes;
  };
  // The second case runs from 0x0FFFFF80 for 256 sectors to 0x1000007F, past 2^28.
  const Case refused[] = {
      {"starts at 2^28", 0x10000000, kSector},
      {"starts below 2^28 and ends above it", 0x0FFFFF80, kChunk28},
      {"far above", 0x0123456789LL, 4096},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> buffer(c.bytes, 0xEE);
    // The refusal comes before any command is sent, and the caller's buffer keeps its 0xEE fill.
    EXPECT_EQ(disk.Read(buffer.data(), c.lba, c.bytes, 0), 73);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.bytes, 0xEE));
    auto other = Stamped(static_cast<std::uint64_t>(c.lba), c.bytes / kSector, 9);
    EXPECT_EQ(disk.Write(other.data(), c.lba, c.bytes, 0), 73);
    EXPECT_TRUE(disk.recorder->sent.empty()) << "nothing reaches the drive";
  }
  EXPECT_TRUE(disk.Sectors(0, 256) == atZero) << "the start of the disk is untouched";
  EXPECT_TRUE(disk.replies.empty());

  // A negative offset is refused too; the 48-bit and the FUA forms carry the address above 2^28.
  std::vector<std::uint8_t> buffer(4096);
  EXPECT_EQ(disk.Read(buffer.data(), -8, 4096, 1), 73);
  auto high = Stamped(0x10000000, 8);
  // The same address is accepted in 28-bit mode when fua is set, because the write goes out as the
  // 48-bit FUA command.
  EXPECT_EQ(disk.Write(high.data(), 0x10000000, 4096, 0, /*fua*/ 1), 1);
  EXPECT_EQ(disk.recorder->sent.back().command, 0x3D);
  EXPECT_EQ(disk.Read(buffer.data(), 0x10000000, 4096, 1), 1);
  EXPECT_TRUE(buffer == high);
  EXPECT_TRUE(disk.Sectors(0, 256) == atZero);

  // The last 28-bit address goes out as it is, and the drive answers it: past its 28-bit reach.
  disk.recorder->sent.clear();
  std::vector<std::uint8_t> top(kChunk28);
  // 0x0FFFFF00 plus 256 sectors ends exactly at 2^28, so the request is allowed. The drive fails
  // it with the ataFailed code and reports 0x0FFFFFFF as the failing address.
  EXPECT_EQ(disk.Read(top.data(), 0x0FFFFF00, kChunk28, 0), 40);
  ASSERT_EQ(disk.recorder->sent.size(), 1u);
  EXPECT_EQ(disk.recorder->sent[0].lba, 0x0FFFFF00u);
  EXPECT_EQ(disk.registersOut[0], 0x10) << "IDNF";
  EXPECT_EQ(disk.ReturnedLba28(), 0x0FFFFFFFu);
}

TEST(Dma, PastTheEndOfTheDiskTheChunkThatLeavesItFails) {
  for (const auto& t : kTransports) {
    SCOPED_TRACE(t.name);
    // 600 sectors without the 48-bit feature set: the write splits into 256, 256 and a final
    // 88-sector chunk.
    DmaDisk disk(t, {{"sectors", 600}, {"lba48", false}});
    auto data = Stamped(0, 600);
    ASSERT_EQ(disk.Write(data.data(), 0, 600 * kSector, 0), 1);
    EXPECT_EQ(Chunks(disk.recorder->sent, 0xCA), (std::vector<Chunk>{{0, 0, kChunk28}, {256, 0, kChunk28},
                                                                      {512, 88, 88 * kSector}}));
    disk.recorder->sent.clear();

    std::vector<std::uint8_t> back(768 * kSector, 0xEE);
    // Reading 768 sectors sends three chunks. The third, from 512, runs past sector 599, so only
    // the first 512 sectors arrive and the read returns ataFailed.
    EXPECT_EQ(disk.Read(back.data(), 0, 768 * kSector, 0), t.ataFailed);
    EXPECT_EQ(disk.recorder->sent.size(), 3u);
    EXPECT_TRUE(Same(data, back.data(), 512 * kSector)) << "the chunks before the failing one arrived";
    EXPECT_EQ(disk.registersOut[0], 0x10) << "IDNF";
    EXPECT_EQ(disk.ReturnedLba28(), 600u) << "the first sector that does not exist";

    // a 48-bit command to a drive without the 48-bit feature set is aborted
    EXPECT_EQ(disk.Write(data.data(), 0, 4096, 1), t.ataFailed);
    EXPECT_EQ(disk.registersOut[0], 0x04) << "ABRT";
  }
}

TEST(Dma, AFailingRangeEndsTheTransferAtItsChunk) {
  for (const auto& t : kTransports) {
    SCOPED_TRACE(t.name);
    // Two bad ranges: sectors 1300 to 1310, and sector 2000 marked write, which the later write
    // runs into.
    DmaDisk disk(t, {{"faults", {{"badRanges", {{{"first", 1300}, {"last", 1310}}, {{"first", 2000}, {"last", 2000}, {"write", true}}}}}}});
    auto data = Stamped(900, 768);
    ASSERT_EQ(disk.Write(data.data(), 900, 768 * kSector, 0), 1) << "the read-only range takes writes";
    disk.recorder->sent.clear();
    disk.replies.clear();

    std::vector<std::uint8_t> back(768 * kSector, 0xEE);
    // Chunks of 256 from 900: 900-1155 succeeds and 1156-1411 contains 1300 and fails, so only the
    // first chunk's bytes are compared.
    EXPECT_EQ(disk.Read(back.data(), 900, 768 * kSector, 0), t.ataFailed);
    EXPECT_EQ(Chunks(disk.recorder->sent, 0xC8), (std::vector<Chunk>{{900, 0, kChunk28}, {1156, 0, kChunk28}}))
        << "the third chunk is not sent";
    EXPECT_TRUE(Same(data, back.data(), kChunk28));
    EXPECT_EQ(disk.registersOut[0], 0x40) << "UNC";
    EXPECT_EQ(disk.ReturnedLba28(), 1300u);
    ASSERT_FALSE(disk.replies.empty()) << "the failing chunk's lines";
    // The last reply carries the status and error registers of the failing chunk.
    EXPECT_NE(disk.replies.back().text.str().find("STS=0x51, ERR=0x40"), std::string::npos)
        << disk.replies.back().text.str();

    // 48-bit: one command; a write into the write-failing range stops there
    auto more = Stamped(1990, 20, 3);
    // 1990 to 2009 goes as one 48-bit command that stops at 2000. Sectors 1990-1999 are written,
    // and 2001-2009 keep the zeroes of a fresh disk.
    EXPECT_EQ(disk.Write(more.data(), 1990, 20 * kSector, 1), t.ataFailed);
    EXPECT_EQ(disk.registersOut[2], 2000 & 0xFF);
    EXPECT_TRUE(Same(more, disk.Sectors(1990, 10).data(), 10 * kSector)) << "the sectors before the range";
    EXPECT_TRUE(disk.Sectors(2001, 9) == std::vector<std::uint8_t>(9 * kSector)) << "nothing after it";
  }
}

TEST(Dma, ATimeoutOfZeroMeansTheDefaultSixtySeconds) {
  for (const auto& t : kTransports) {
    SCOPED_TRACE(t.name);
    struct Case {
      double seconds;
      std::int32_t timeout;
      bool timesOut;
    };
    // A slow fault delays READ DMA by the given seconds. Timeouts 0 and -1 both let a 5 s command
    // finish, 3 s times out against 5 s, and 61 s exceeds the default 60.
    for (const Case c : {Case{5.0, 0, false}, Case{5.0, -1, false}, Case{5.0, 3, true}, Case{61.0, 0, true}}) {
      SCOPED_TRACE(c.seconds);
      SCOPED_TRACE(c.timeout);
      DmaDisk disk(t, {{"faults", {{"slow", {{"command", "0xC8"}, {"seconds", c.seconds}}}}}});
      std::vector<std::uint8_t> buffer(4096);
      EXPECT_EQ(disk.Read(buffer.data(), 0, 4096, 0, c.timeout), c.timesOut ? t.timedOut : 1);
      // Only the miniport form is checked for the timeout line, second from the end of the list.
      if (c.timesOut && t.isScsi) {
        EXPECT_EQ(disk.replies[disk.replies.size() - 2].text,
                  "Timeout Spec. : " + IntToAnsiString(c.timeout > 0 ? c.timeout : 60) + " Sec.");
      }
    }
  }
}

TEST(Dma, TheFollowUpEndsAnAtaTransferAfterItsFirstChunk) {
  for (const auto& t : kTransports) {
    SCOPED_TRACE(t.name);
    DmaDisk disk(t);
    std::vector<std::uint8_t> buffer(2 * kChunk28);
    // With a follow-up of 1, the ATA forms return 0 after sending the first of the two chunks,
    // while CMD_IDE sends both and returns 1.
    EXPECT_EQ(disk.Read(buffer.data(), 0, 2 * kChunk28, 0, 60, 1), t.isScsi ? 1 : 0);
    EXPECT_EQ(disk.recorder->sent.size(), t.isScsi ? 2u : 1u);
    disk.recorder->sent.clear();
    // A 4096-byte write is a single chunk, so every transport sends one command; only the result
    // differs.
    EXPECT_EQ(disk.Write(buffer.data(), 0, 4096, 0, 0, 0, 60, 1), t.isScsi ? 1 : 0);
    EXPECT_EQ(disk.recorder->sent.size(), 1u);
  }
}

TEST(Dma, RefusalsBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::int64_t offset;
    std::uint32_t bytes;
    bool nullBuffer;
    std::uint8_t result;
  };
  // Alignment is judged per 512-byte sector: 1000 and 700 are not multiples, and 100 is below one
  // sector. A zero length succeeds without sending anything.
  const Case cases[] = {
      {"offset inside a sector", 1000, 4096, false, 4},
      {"length not whole sectors", 0, 700, false, 4},
      {"less than a sector", 0, 100, false, 4},
      {"negative offset", -4096, 4096, false, 73},
      {"nothing to move", 0, 0, false, 1},
      {"no buffer", 0, 4096, true, 105},
  };
  for (const auto& t : kTransports) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(t.name) + ": " + c.name);
      DmaDisk disk(t);
      std::vector<std::uint8_t> buffer(8192, 0x5A);
      std::uint8_t* p = c.nullBuffer ? nullptr : buffer.data();
      // Both directions are called directly, reads with is48 1 and writes with 0, and each must
      // refuse alike without logging or touching the buffer.
      EXPECT_EQ(disk.device.ReadFileATA(disk.handle, disk.replies, disk.previousOut, disk.registersOut, 0, 0, 0, p,
                                        c.offset, c.bytes, t.buffered, 1, 60, 0, t.isScsi, &disk.address),
                c.result);
      EXPECT_EQ(disk.device.WriteFileATA(disk.handle, disk.replies, disk.previousOut, disk.registersOut, 0, 0, 0,
                                         p, c.offset, c.bytes, t.buffered, 0, 60, 0, 0, t.isScsi, &disk.address, 0),
                c.result);
      EXPECT_TRUE(disk.recorder->sent.empty());
      EXPECT_TRUE(disk.replies.empty());
      EXPECT_EQ(buffer, std::vector<std::uint8_t>(8192, 0x5A));
    }
  }
}

TEST(Dma, PatternWritesOneRandomSectorRepeatedAndFailedCallsAreReported) {
  for (const auto& t : kTransports) {
    SCOPED_TRACE(t.name);
    // One ioctl fault keyed to this transport's control code fails the first request with system
    // error 1117 and then clears.
    DmaDisk disk(t, json::object(), {{"ioctl", {{{"code", t.ioctl}, {"error", 1117}, {"times", 1}}}}});
    auto data = Stamped(40, 16);
    // the first request fails in the port: the transport's code and the red system error text
    EXPECT_EQ(disk.Write(data.data(), 40, 16 * kSector, 0, 0, /*pattern*/ 1), t.ioctlFailed);
    ASSERT_FALSE(disk.replies.empty());
    EXPECT_EQ(disk.replies.back().text,
              "Error Code : <1117> -- The request could not be performed because of an I/O device error.");
    EXPECT_EQ(disk.replies.back().colour, clRed);

    // The retried pattern write succeeds. Every sector of the caller's buffer now equals the
    // first, so the stamped data was overwritten in place with the repeated sector.
    EXPECT_EQ(disk.Write(data.data(), 40, 16 * kSector, 0, 0, /*pattern*/ 1), 1);
    for (std::uint32_t s = 1; s < 16; ++s)
      EXPECT_EQ(std::memcmp(data.data(), data.data() + s * kSector, kSector), 0) << "sector " << s;
    EXPECT_TRUE(disk.Sectors(40, 16) == data) << "the drive holds the pattern the buffer now holds";
  }
}

TEST(Dma, AShortChunkIsDataMissingNotStaleBytesInTheCallersBuffer) {
  for (const auto& t : kTransports) {
    for (const std::uint32_t delivered : {0u, 1024u}) {
      SCOPED_TRACE(std::string(t.name) + ", bytes delivered: " + std::to_string(delivered));
      // The shortData fault makes READ DMA deliver only 0 or 1024 of the 4096 bytes asked for;
      // each transport must return its missing code.
      DmaDisk disk(t, {{"faults", {{"shortData", {{"command", "0xC8"}, {"bytes", delivered}}}}}});
      std::vector<std::uint8_t> buffer(4096, 0xEE);
      EXPECT_EQ(disk.Read(buffer.data(), 0, 4096, 0), t.missing);
    }
  }
}
