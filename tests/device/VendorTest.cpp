// DiskDevice::VU and protocol 1: the two commands on the wire, the write buffer around them, the
// reply lines, failures and exceptions; the firmware name from the emulated drive.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "platform/vcl/Exception.h"
#include "platform/win32/win32.h"
#include "tests/device/VendorFixtures.h"
#include "tests/support/ScriptedDisk.h"

using nlohmann::json;
using namespace testing_support;
using namespace vendor_test;

namespace {

// Reads the recorded input of an IOCTL as the pass-through structure that was sent.
const ATA_PASS_THROUGH_DIRECT& Request(const IOCTL_RECORD& record) {
  return *reinterpret_cast<const ATA_PASS_THROUGH_DIRECT*>(record.in.data());
}

// The eight task-file bytes in the structure's order: features, sector count, LBA low, mid, high,
// device, command, reserved.
std::vector<std::uint8_t> Registers(const IOCTL_RECORD& record) {
  const auto& r = Request(record);
  return {r.CurrentTaskFile, r.CurrentTaskFile + 8};
}

// Sends selector 0x0D 0x50 and bytes 3 to 14, so the test's expected block begins 0D 50 03 04 and
// ends its header at 0E.
std::uint8_t Ask(DiskDevice& d, HANDLE h, ReplyList& replies, std::int32_t direction, std::uint32_t length,
                 const ATA_ADDRESSING& address = Windows7()) {
  return d.VU(h, replies, address, 0x0D, 0x50, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, direction, length);
}

// The IDE pass-through lets an exception of the call pass to the command's caller.
ATA_ADDRESSING WindowsXp() {
  // Only osCode changes from the Windows 7 addressing, 11 to 5.
  ATA_ADDRESSING a = Windows7();
  a.osCode = 5;
  return a;
}

// The write buffer as a caller leaves it before a vendor command: a recognisable pattern.
void FillWriteBuffer(DiskDevice& d) {
  // Byte i holds the low eight bits of 0xA0 ^ i, so byte 0 is A0, byte 1 is A1 and byte 16 is B0.
  for (std::uint32_t i = 0; i < 4096; ++i) d.WriteBuffer()[i] = static_cast<std::uint8_t>(0xA0 ^ i);
}

// The same pattern over the half-open range from..to, for comparing slices of the write buffer.
std::vector<std::uint8_t> Pattern(std::size_t from, std::size_t to) {
  std::vector<std::uint8_t> p;
  for (std::size_t i = from; i < to; ++i) p.push_back(static_cast<std::uint8_t>(0xA0 ^ i));
  return p;
}

}  // namespace

TEST(Vendor, ProtocolOneSendsTheBlockThenTheCallersTransfer) {
  std::vector<std::uint8_t> block(512, 0);
  // Byte 0 is 0x0D, byte 1 is 0x50, bytes 2 to 13 are 3 to 14, and the rest of the 512-byte block
  // is zero.
  for (int i = 0; i < 14; ++i) block[i] = static_cast<std::uint8_t>(i < 2 ? (i ? 0x50 : 0x0D) : i + 1);
  struct Case {
    const char* name;
    std::int32_t direction;
    std::uint32_t length;
    std::uint8_t count;
    std::uint16_t flags;  // data direction bits of the second request
    std::uint32_t transfer;
  };
  // Direction 1 reads, 0 writes, 2 has no data phase; count is length / 512 and transfer is the
  // length, both 0 without a data phase.
  const Case cases[] = {
      {"read one sector", 1, 512, 1, ATA_FLAGS_DATA_IN, 512},
      {"write two sectors", 0, 1024, 2, ATA_FLAGS_DATA_OUT, 1024},
      {"no data phase", 2, 512, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    if (c.direction == 1) f.disk().fallback.data = Filled(512, 0x77);
    DiskDevice d;
    FillWriteBuffer(d);
    // The earlier line must be gone on success, so the call empties the list.
    ReplyList replies{{"earlier", clWhite}};
    ASSERT_EQ(Ask(d, f.handle, replies, c.direction, c.length), 1);
    EXPECT_TRUE(replies.empty());
    ASSERT_EQ(f.disk().requests.size(), 2u);

    const auto& first = f.disk().requests[0];
    EXPECT_EQ(first.code, IOCTL_ATA_PASS_THROUGH_DIRECT);
    // The first command always sends the block out: features 0xFC, count 1, device 0x40, command
    // 0xFF.
    EXPECT_EQ(Registers(first), (std::vector<std::uint8_t>{0xFC, 1, 0, 0, 0, 0x40, 0xFF, 0}));
    // 0x06 keeps only the data-in and data-out bits of AtaFlags.
    EXPECT_EQ(Request(first).AtaFlags & 0x06, ATA_FLAGS_DATA_OUT);
    EXPECT_EQ(first.dataOut, block);

    const auto& second = f.disk().requests[1];
    EXPECT_EQ(Registers(second), (std::vector<std::uint8_t>{0xFD, c.count, 0, 0, 0, 0x40, 0xFF, 0}));
    EXPECT_EQ(Request(second).AtaFlags & 0x06, c.flags);
    EXPECT_EQ(Request(second).DataTransferLength, c.transfer);
    // The second command sends the caller's own 1024 bytes, so the write buffer must be put back
    // before it goes out.
    if (c.direction == 0) {
      EXPECT_EQ(second.dataOut, Pattern(0, 1024)) << "the caller's data, restored";
    }
    if (c.direction == 1) {
      EXPECT_EQ(std::vector<std::uint8_t>(d.ReadBuffer(), d.ReadBuffer() + 512), Filled(512, 0x77));
    }
    // After the call the first length bytes hold the caller's pattern again.
    EXPECT_EQ(std::vector<std::uint8_t>(d.WriteBuffer(), d.WriteBuffer() + c.length), Pattern(0, c.length));
  }
}

TEST(Vendor, BelowOneSectorTheRestOfTheBlockStaysInTheWriteBuffer) {
  ScriptedDiskFixture f;
  DiskDevice d;
  FillWriteBuffer(d);
  ReplyList replies;
  ASSERT_EQ(Ask(d, f.handle, replies, 2, 4), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(d.WriteBuffer(), d.WriteBuffer() + 4), Pattern(0, 4));
  // With length 4 only four bytes are restored: bytes 4 to 13 still hold block bytes 5 to 14, byte
  // 511 the block's zero padding, and byte 512, past the block, was never touched.
  EXPECT_EQ(std::vector<std::uint8_t>(d.WriteBuffer() + 4, d.WriteBuffer() + 14),
            (std::vector<std::uint8_t>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(d.WriteBuffer()[511], 0);
  EXPECT_EQ(d.WriteBuffer()[512], Pattern(512, 513)[0]);
}

TEST(Vendor, AFailedCommandKeepsItsLinesAndTheCallersData) {
  struct Case {
    const char* name;
    std::vector<IOCTL_ANSWER> script;
    std::size_t requests;
  };
  // A scripted answer with status 0x51 and error register 0x04, which the VU call must treat as a
  // failure.
  const IOCTL_ANSWER refused = With([](auto& a) {
    a.status = 0x51;
    a.errorRegister = 0x04;
  });
  const Case cases[] = {
      {"first command refused", {refused}, 1},
      {"second command refused", {IOCTL_ANSWER{}, refused}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    for (const auto& a : c.script) f.disk().script.push_back(a);
    DiskDevice d;
    FillWriteBuffer(d);
    ReplyList replies;
    EXPECT_EQ(Ask(d, f.handle, replies, 1, 512), 40);  // ATA_PASS_THROUGH_DIRECT: the drive refused
    // A refused first command stops the sequence after one request; a refused second leaves two.
    EXPECT_EQ(f.disk().requests.size(), c.requests);
    EXPECT_FALSE(replies.empty());
    // Even after a failure the first 512 bytes are the caller's pattern again.
    EXPECT_EQ(std::vector<std::uint8_t>(d.WriteBuffer(), d.WriteBuffer() + 512), Pattern(0, 512));
  }
}

TEST(Vendor, ALengthBeyondTheWriteBuffersIsRefusedBeforeAnyCommand) {
  ScriptedDiskFixture f;
  DiskDevice d;
  FillWriteBuffer(d);
  ReplyList replies;
  // One sector beyond kDefaultBufferBytes returns 172 before any request, leaving the buffer as it
  // was; exactly kDefaultBufferBytes still passes.
  EXPECT_EQ(Ask(d, f.handle, replies, 1, kDefaultBufferBytes + 512), 172);
  EXPECT_TRUE(f.disk().requests.empty());
  EXPECT_EQ(std::vector<std::uint8_t>(d.WriteBuffer(), d.WriteBuffer() + 512), Pattern(0, 512));
  // the whole buffer is still allowed
  EXPECT_EQ(Ask(d, f.handle, replies, 2, kDefaultBufferBytes), 1);
}

TEST(Vendor, AnExceptionOnTheHandleBecomesOneRedLine) {
  ScriptedDiskFixture f;
  f.disk().script.push_back(IOCTL_ANSWER{});
  // The second command sets last error 5 and throws EConvertError, which the XP addressing lets
  // reach the VU call.
  f.disk().script.push_back(With([](auto& a) {
    a.raise = [] {
      SetLastError(5);
      throw EConvertError("bad");
    };
  }));
  DiskDevice d;
  FillWriteBuffer(d);
  ReplyList replies;
  // The exception becomes result 119, and the write buffer is still restored.
  EXPECT_EQ(Ask(d, f.handle, replies, 1, 512, WindowsXp()), 119);
  EXPECT_EQ(std::vector<std::uint8_t>(d.WriteBuffer(), d.WriteBuffer() + 512), Pattern(0, 512));
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back().text, "DiskDevice-VU(HANDLE) Exception Error : Error Code : <5> -- Access is denied.");
  EXPECT_EQ(replies.back().colour, clRed);
  // The line before the red one must not contain "VCL", so no class-library line reaches the list.
  EXPECT_EQ(std::string(replies[replies.size() - 2].text.str()).find("VCL"), std::string::npos)
      << "no class-library line";
}

namespace {
// A backend whose open throws, then (second backend) whose commands throw.
class ThrowingOpen : public ScriptedBackend {
 public:
  // Every open throws, so the path form fails before it has a handle.
  std::shared_ptr<win32::KernelObject> CreateFile(const std::string&, DWORD, DWORD, DWORD, DWORD) override {
    throw std::runtime_error("open");
  }
};
}  // namespace

TEST(Vendor, ThePathFormOpensOnceAndNamesItsPhaseInAnException) {
  {
    json machine = {{"disks", {{{"number", 0}, {"transport", "ata"}, {"drive", SupportedDrive()}}}}};
    // The open fails once with error 2: the first VU returns 10 and leaves the list alone, and the
    // second opens and succeeds.
    machine["disks"][0]["faults"]["open"] = {{"error", 2}, {"times", 1}};
    TempMachine m(machine);
    win32::ScopedVirtualClock clock;
    const double start = clock.clock.Seconds();
    DiskDevice d;
    ReplyList replies{{"earlier", clWhite}};
    EXPECT_EQ(d.VU(kPath, replies, Windows7(), 0x0A, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 512), 10);
    EXPECT_EQ(replies.size(), 1u) << "no line of its own, the list untouched";
    // The virtual clock has not moved, so a failed open here is not waited on and retried, unlike
    // the status reads.
    EXPECT_EQ(clock.clock.Seconds(), start) << "no retry";
    // the second open succeeds: the list is emptied and the answer read
    EXPECT_EQ(d.VU(kPath, replies, Windows7(), 0x0A, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 512), 1);
    EXPECT_TRUE(replies.empty());
  }
  {
    ThrowingOpen backend;
    DiskDevice d;
    ReplyList replies;
    // A throw during the open gives 119 and a line without the "(AnsiString)" tag, replacing the
    // list.
    EXPECT_EQ(d.VU(kPath, replies, Windows7(), 0x0A, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 512), 119);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].text, "DiskDevice-VU Exception Error");
  }
  {
    ScriptedBackend backend;
    // Every command throws a plain int rather than an exception object; the call must still return
    // 119, name the AnsiString form and close its handle.
    backend.disk->fallback.raise = [] { throw 7; };
    DiskDevice d;
    ReplyList replies{{"earlier", clWhite}};
    // Counting handles first shows the handle opened by the path form is closed after the throw.
    const size_t handles = win32::OpenHandleCount();
    EXPECT_EQ(d.VU(kPath, replies, WindowsXp(), 0x0A, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 512), 119);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back().text, "DiskDevice-VU(AnsiString) Exception Error");
    EXPECT_NE(replies.front().text, "earlier") << "emptied once open";
    EXPECT_EQ(win32::OpenHandleCount(), handles);
  }
}

// The firmware name of drive answers: (answer) -> (name, result).
TEST(Vendor, ReadFirmwareNameFromTheEmulatedDrive) {
  struct Case {
    const char* name;
    json drive;
    const char* transport;
    std::int32_t usbSas;
    const char* firmwareName;
    std::uint8_t result;
  };
  // A copy of the supported drive with only the firmware name changed.
  auto withName = [](const char* n) {
    json j = SupportedDrive();
    j["vendor"]["firmwareName"] = n;
    return j;
  };
  json otherMaker = SupportedDrive();
  otherMaker["model"] = "OTHERCO SSD 240";
  json shortAnswer = SupportedDrive();
  // The emulated drive cuts this answer short, which must give result 41 and no name.
  shortAnswer["vendor"]["malformed"] = {{"firmwareName", "short"}};
  const Case cases[] = {
      {"eight printable characters", SupportedDrive(), "ata", 0, "QX480A02", 1},
      {"shorter name, zero-padded", withName("QX48"), "ata", 0, "QX48", 1},
      {"first byte zero", withName(""), "ata", 0, "", 1},
      {"a byte from 0x80 at position 3", withName("ABC\xC3\xA9" "DEF"), "ata", 0, "ABC", 1},
      {"over a USB bridge", SupportedDrive(), "sat", 1, "QX480A02", 1},
      {"another maker's drive refuses", otherMaker, "ata", 0, "", 40},
      // a cut answer is data missing at the transport (41), so no name is taken from it
      {"answer cut after 16 bytes is data missing", shortAnswer, "ata", 0, "", 41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VendorMachine m(c.drive, c.transport);
    DiskDevice d;
    ATA_ADDRESSING a = Windows7();
    // isUsbSas is 1 only for the "sat" transport case.
    a.isUsbSas = c.usbSas;
    ReplyList replies;
    // Starting from "stale" shows the name is overwritten in every case, set to empty when the
    // read fails.
    AnsiString name = "stale";
    EXPECT_EQ(d.ReadFirmwareName(kPath, replies, a, name), c.result);
    EXPECT_EQ(name, c.firmwareName);
    // Lines appear exactly when the result is not 1.
    EXPECT_EQ(replies.empty(), c.result == 1);
    // Every case, refused ones included, begins with the FF/FC command that sends the block.
    EXPECT_EQ(m.drive().Trace().substr(0, 5), "FF/FC");
  }
}
