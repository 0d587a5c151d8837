// DiskDevice::ATA: register images, the command table's length checks and the choice of
// transport, against a scripted disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "tests/support/ScriptedDisk.h"

using namespace testing_support;

namespace {

// The register arguments and selectors of one call; everything else as the callers pass it.
struct Call {
  // Fields left out of a designated initializer are zero. The register values are 32-bit, so the
  // tests can pass 16-bit pieces and see which bytes are used.
  std::int32_t command = 0, features = 0, count = 0, lbaLow = 0, lbaMid = 0, lbaHigh = 0,
               device = 0;
  std::int32_t in = 0, out = 0;
  std::int32_t force48 = 0, force28 = 0, skip = 0;
};

// The TransportChoice cases show codes 6 and above, compared unsigned, taking ATA pass-through
// while 3 and 5 take IDE pass-through; 11 therefore gives the default ATA path.
constexpr std::int32_t kWindows7 = 11;

struct Drive {
  std::uint8_t previousOut[8];
  std::uint8_t registersOut[8];
  SCSI_ADDRESS scsiAddress = {sizeof(SCSI_ADDRESS), 1, 2, 3, 4};
  ATA_ADDRESSING address;

  // Both output images start as 0xEE so a test can tell whether ATA wrote them. address points
  // into this object's own members, so a copy would still point at the original.
  Drive() {
    std::memset(previousOut, 0xEE, 8);
    std::memset(registersOut, 0xEE, 8);
    address.previousRegistersOut = previousOut;
    address.registersOut = registersOut;
    address.timeoutSeconds = 60;
    address.scsiAddress = &scsiAddress;
    address.osCode = kWindows7;
  }
};

std::uint8_t Send(DiskDevice& d, HANDLE h, ReplyList& r, const ATA_ADDRESSING& a, const Call& c) {
  // The four zeros fill the arguments between out and force48 that these tests leave unused.
  return d.ATA(h, r, a, c.command, c.features, c.count, c.lbaLow, c.lbaMid, c.lbaHigh, c.device,
               c.in, c.out, 0, 0, 0, 0, c.force48, c.force28, c.skip);
}

template <class T>
const T& RequestAs(const IOCTL_RECORD& record) {
  // Reads the recorded input buffer as the request structure; the buffer must hold at least
  // sizeof(T) bytes.
  return *reinterpret_cast<const T*>(record.in.data());
}

std::vector<std::uint8_t> Bytes(const std::uint8_t* p, std::size_t n) { return {p, p + n}; }

// Any code other than IOCTL_SCSI_MINIPORT gives "".
std::string Signature(const IOCTL_RECORD& record) {
  if (record.code != IOCTL_SCSI_MINIPORT) return "";
  // Exactly 8 bytes are taken, since the field has no terminator; "CMD_IDE " keeps its trailing
  // space.
  return std::string(reinterpret_cast<const char*>(RequestAs<SRB_IO_CONTROL>(record).Signature), 8);
}

}  // namespace

TEST(AtaCommand, ParameterChecks) {
  struct Case {
    const char* name;
    Call call;
    const char* refusal;              // the red line, or nullptr when the call goes out
    std::uint32_t length = 0;         // the data length sent
    std::uint16_t directionBits = 0;  // ATA flags of the data phase
  };
  // Expected lengths follow the sector counts at 512 bytes: a 48-bit count of 0 means 65536 × 512
  // = 33554432, and 16 gives 8192. READ SECTORS uses only the low byte, so 0x101 is 1 sector.
  // DOWNLOAD MICROCODE's 384 blocks give 196608, and 5 give 2560. FPDMA takes its count of 8 from
  // features, giving 4096. SMART subcommands are not length-checked. A skip of 1 drops the length
  // and direction checks but still needs data, and any other skip value checks as usual.
  const Case cases[] = {
      {"IDENTIFY in 512", {.command = 0xEC, .in = 512}, nullptr, 512, 0x03},
      {"IDENTIFY in 256", {.command = 0xEC, .in = 256}, "Parameter Error - Data Length Error [ IN(512) ]"},
      {"IDENTIFY out 512", {.command = 0xEC, .out = 512}, "Parameter Error : OUT() -> IN()"},
      {"IDENTIFY without data", {.command = 0xEC}, "Parameter Error : Add IN()"},
      {"IDENTIFY with a negative length", {.command = 0xEC, .in = -512}, "Parameter Error : Add IN()"},
      {"IDENTIFY in and out: only in counts", {.command = 0xEC, .in = 512, .out = 4096}, nullptr, 512, 0x03},
      {"FLUSH CACHE in 512", {.command = 0xE7, .in = 512}, "Parameter Error : Delete IN()"},
      {"FLUSH CACHE out 512", {.command = 0xE7, .out = 512}, "Parameter Error : Delete OUT()"},
      {"FLUSH CACHE", {.command = 0xE7}, nullptr, 0, 0},
      {"SECURITY SET PASSWORD without data", {.command = 0xF1}, "Parameter Error : Add OUT()"},
      {"SECURITY SET PASSWORD in 512", {.command = 0xF1, .in = 512}, "Parameter Error : IN() -> OUT()"},
      {"SECURITY SET PASSWORD out 1024", {.command = 0xF1, .out = 1024},
       "Parameter Error - Data Length Error [ OUT(512) ]"},
      {"SECURITY SET PASSWORD out 512", {.command = 0xF1, .out = 512}, nullptr, 512, 0x05},
      {"READ DMA EXT count 0 is 65536 sectors", {.command = 0x25, .in = 33554432}, nullptr, 33554432, 0x03},
      {"READ DMA EXT count 16", {.command = 0x25, .count = 16, .in = 8192}, nullptr, 8192, 0x03},
      {"READ DMA EXT count 16, 4096 bytes", {.command = 0x25, .count = 16, .in = 4096},
       "Parameter Error - Data Length Error [ IN(8192) ]"},
      {"READ SECTORS count 0 is 256 sectors", {.command = 0x20, .in = 131072}, nullptr, 131072, 0x03},
      {"READ SECTORS takes the count's low byte", {.command = 0x20, .count = 0x101, .in = 512}, nullptr, 512, 0x03},
      {"READ LOG EXT count 0 is no data", {.command = 0x2F, .in = 512},
       "Parameter Error - Data Length Error [ IN(0) ]"},
      {"READ FPDMA QUEUED counts in the features", {.command = 0x60, .features = 8, .in = 4096}, nullptr, 4096, 0x03},
      {"DOWNLOAD MICROCODE, 16-bit block count", {.command = 0x92, .count = 0x0180, .lbaLow = 1, .out = 196608},
       nullptr, 196608, 0x05},
      {"DOWNLOAD MICROCODE, small count", {.command = 0x92, .count = 5, .out = 4096},
       "Parameter Error - Data Length Error [ OUT(2560) ]"},
      {"SMART READ DATA: free", {.command = 0xB0, .features = 0xD0, .in = 512}, nullptr, 512, 0x03},
      {"SMART WRITE LOG: free", {.command = 0xB0, .features = 0xD6, .out = 1024}, nullptr, 1024, 0x05},
      {"SMART ENABLE: free", {.command = 0xB0, .features = 0xD8}, nullptr, 0, 0},
      {"vendor command out", {.command = 0xFF, .features = 0xFC, .count = 1, .out = 512}, nullptr, 512, 0x05},
      {"checks skipped: IDENTIFY in 256", {.command = 0xEC, .in = 256, .skip = 1}, nullptr, 256, 0x03},
      {"checks skipped: FLUSH CACHE in 512", {.command = 0xE7, .in = 512, .skip = 1}, nullptr, 512, 0x03},
      {"checks skipped: SET PASSWORD in 512", {.command = 0xF1, .in = 512, .skip = 1}, nullptr, 512, 0x03},
      {"checks skipped still need the data", {.command = 0xEC, .skip = 1}, "Parameter Error : Add IN()"},
      {"a skip flag other than 1 checks", {.command = 0xEC, .in = 256, .skip = 2},
       "Parameter Error - Data Length Error [ IN(512) ]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    DiskDevice d;
    Drive drive;
    // Only calls that read get a reply to read back; Filled makes in bytes of 0x21.
    if (c.call.in > 0) f.disk().fallback.data = Filled(static_cast<std::size_t>(c.call.in), 0x21);
    ReplyList replies;
    const std::uint8_t result = Send(d, f.handle, replies, drive.address, c.call);
    if (c.refusal) {
      // A refusal returns 4 with exactly one red reply. Nothing reaches the disk, and both output
      // images keep their 0xEE fill.
      EXPECT_EQ(result, 4);
      ASSERT_EQ(replies.size(), 1u);
      EXPECT_EQ(replies[0].text, c.refusal);
      EXPECT_EQ(replies[0].colour, clRed);
      EXPECT_TRUE(f.disk().requests.empty());
      EXPECT_EQ(Bytes(drive.registersOut, 8), std::vector<std::uint8_t>(8, 0xEE));
      EXPECT_EQ(Bytes(drive.previousOut, 8), std::vector<std::uint8_t>(8, 0xEE));
      continue;
    }
    ASSERT_EQ(f.disk().requests.size(), 1u);
    const auto& request = RequestAs<ATA_PASS_THROUGH_DIRECT>(f.disk().last());
    EXPECT_EQ(request.DataTransferLength, c.length);
    // Only the three low flag bits are compared, as the table's directionBits give them.
    EXPECT_EQ(request.AtaFlags & 0x07, c.directionBits);
    // An accepted call may produce other replies, but none may be a parameter error.
    for (const auto& r : replies) EXPECT_EQ(r.text.str().find("Parameter Error"), std::string::npos);
  }
}

TEST(AtaCommand, RegisterImages) {
  struct Case {
    const char* name;
    Call call;
    std::vector<std::uint8_t> current, previous;
    std::uint16_t flags;
  };
  // Task-file bytes are features, count, lbaLow, lbaMid, lbaHigh, device, command and a zero. The
  // three 16-bit LBA pieces form one 48-bit address: 0x0009_1234_5678 sends 78 56 34 in the
  // current image and 12 09 00 in the previous one. 16-bit features and count split the same way,
  // low byte current. The 28-bit case keeps only low bytes, e.g. 0x1234 becomes 0x34. A forced
  // width changes only the flags: forced 48 gives 0x0B against IDENTIFY's plain 0x03, while forced
  // 28 on READ DMA EXT keeps its 48-bit images.
  const Case cases[] = {
      {"SMART READ DATA", {.command = 0xB0, .features = 0xD0, .lbaMid = 0x4F, .lbaHigh = 0xC2, .in = 512},
       {0xD0, 0, 0, 0x4F, 0xC2, 0, 0xB0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0x03},
      {"vendor command sets device bit 6", {.command = 0xFF, .features = 0xFC, .count = 1, .out = 512},
       {0xFC, 1, 0, 0, 0, 0x40, 0xFF, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0x05},
      {"READ DMA EXT: three 16-bit LBA pieces",
       {.command = 0x25, .features = 0x0304, .count = 0x0102, .lbaLow = 0x5678, .lbaMid = 0x1234,
        .lbaHigh = 0x0009, .device = 0x40, .in = 0x0102 * 512},
       {0x04, 0x02, 0x78, 0x56, 0x34, 0x40, 0x25, 0}, {0x03, 0x01, 0x12, 0x09, 0x00, 0, 0, 0}, 0x1B},
      {"READ DMA: 28-bit registers keep their low bytes",
       {.command = 0xC8, .count = 1, .lbaLow = 0x1234, .lbaMid = 0x1234, .lbaHigh = 0x5678, .device = 0xE0, .in = 512},
       {0, 1, 0x34, 0x34, 0x78, 0xE0, 0xC8, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0x13},
      {"IDENTIFY forced to 48 bits: only the flag changes", {.command = 0xEC, .in = 512, .force48 = 1},
       {0, 0, 0, 0, 0, 0, 0xEC, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0x0B},
      {"READ DMA EXT forced to 28 bits: images stay 48-bit",
       {.command = 0x25, .count = 0x0100, .lbaMid = 0x0100, .in = 131072, .force28 = 1},
       {0, 0, 0, 0, 0, 0, 0x25, 0}, {0, 1, 1, 0, 0, 0, 0, 0}, 0x13},
      {"both forced: 48 bits win", {.command = 0xEC, .in = 512, .force48 = 1, .force28 = 1},
       {0, 0, 0, 0, 0, 0, 0xEC, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0x0B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    DiskDevice d;
    Drive drive;
    ReplyList replies;
    Send(d, f.handle, replies, drive.address, c.call);
    ASSERT_EQ(f.disk().requests.size(), 1u);
    const auto& request = RequestAs<ATA_PASS_THROUGH_DIRECT>(f.disk().last());
    EXPECT_EQ(Bytes(request.CurrentTaskFile, 8), c.current);
    EXPECT_EQ(Bytes(request.PreviousTaskFile, 8), c.previous);
    EXPECT_EQ(request.AtaFlags, c.flags);
    // the work area keeps the images of the last command
    EXPECT_EQ(Bytes(d.TransportArea().inRegs, 8), c.current);
    EXPECT_EQ(Bytes(d.TransportArea().prevInRegs, 8), c.previous);
  }
}

TEST(AtaCommand, ProtocolAndSenseLengthOnTheScsiPath) {
  struct Case {
    const char* name;
    Call call;
    std::uint8_t cdbByte1, cdbByte2;
    std::size_t senseHexLines;  // 64 sense bytes decoded: 4 lines; 32: 2
  };
  const Case cases[] = {
      {"IDENTIFY", {.command = 0xEC, .device = 0xA0, .in = 512}, 0x08, 0x0E, 4},
      {"SMART READ DATA", {.command = 0xB0, .features = 0xD0, .in = 512}, 0x08, 0x0E, 2},
      {"SMART without data", {.command = 0xB0, .features = 0xD8}, 0x06, 0x00, 2},
      {"SMART WRITE LOG", {.command = 0xB0, .features = 0xD6, .out = 512}, 0x0A, 0x06, 2},
      {"SET FEATURES", {.command = 0xEF, .features = 0x02}, 0x06, 0x00, 4},
      {"SECURITY ERASE PREPARE", {.command = 0xF3}, 0x06, 0x00, 2},
      {"CHECK POWER MODE", {.command = 0xE5}, 0x06, 0x00, 4},
      {"READ LOG EXT", {.command = 0x2F, .count = 1, .in = 512}, 0x09, 0x0E, 4},
      {"READ DMA EXT", {.command = 0x25, .count = 8, .in = 4096}, 0x0D, 0x0E, 2},
      {"READ FPDMA QUEUED", {.command = 0x60, .features = 8, .in = 4096}, 0x19, 0x0E, 2},
      {"WRITE MULTIPLE", {.command = 0xC5, .count = 2, .out = 1024}, 0x0A, 0x06, 2},
      {"FLUSH CACHE with data, checks skipped", {.command = 0xE7, .in = 512, .skip = 1}, 0x06, 0x0E, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    DiskDevice d;
    Drive drive;
    drive.address.isUsbSas = 1;
    // With USB/SAS set, the command goes through SCSI pass-through. A check-condition status of 2
    // with 64 sense bytes of 0x01 makes the call return 170 and print the sense.
    f.disk().fallback.scsiStatus = 2;
    f.disk().fallback.sense = Filled(64, 0x01);
    ReplyList replies;
    EXPECT_EQ(Send(d, f.handle, replies, drive.address, c.call), 170);
    ASSERT_EQ(f.disk().requests.size(), 1u);
    const auto& request = RequestAs<SCSI_PASS_THROUGH_DIRECT>(f.disk().last());
    EXPECT_EQ(request.Cdb[1], c.cdbByte1);
    EXPECT_EQ(request.Cdb[2], c.cdbByte2);
    std::size_t hex = 0;
    // Each hex line of sense starts with "    01 01" and holds 16 bytes, so 64 bytes asked for
    // give 4 lines and 32 give 2; the bool adds as 0 or 1.
    for (const auto& r : replies) hex += r.text.str().rfind("    01 01", 0) == 0;
    EXPECT_EQ(hex, c.senseHexLines);
  }
}

TEST(AtaCommand, TransportChoice) {
  struct Case {
    const char* name;
    std::int32_t buffered, isScsi, directPort, osCode, isUsbSas, isRaid;
    DWORD code;             // 0: nothing is sent and the result is 0
    const char* signature;  // for the miniport requests
  };
  // Only a flag value of exactly 1 counts as set. The version is checked first: below 6, compared
  // unsigned so -1 is large, the IDE path is used unless USB is set. USB wins over RAID and the
  // direct port, and buffered picks the non-direct variant. RAID always uses the miniport with its
  // signature. From 6 on, a buffered SCSI bus or a direct port sends nothing and returns 0.
  const Case cases[] = {
      {"no bus flag, XP SP2", 0, 0, 0, 6, 0, 0, IOCTL_ATA_PASS_THROUGH_DIRECT, ""},
      {"no bus flag, later Windows", 0, 0, 0, 99, 0, 0, IOCTL_ATA_PASS_THROUGH_DIRECT, ""},
      {"no bus flag, XP before SP2", 0, 0, 0, 5, 0, 0, IOCTL_IDE_PASS_THROUGH, ""},
      {"unnamed NT version", 0, 0, 0, 3, 0, 0, IOCTL_IDE_PASS_THROUGH, ""},
      {"version code compared unsigned", 0, 0, 0, -1, 0, 0, IOCTL_ATA_PASS_THROUGH_DIRECT, ""},
      {"buffered", 1, 0, 0, 6, 0, 0, IOCTL_ATA_PASS_THROUGH, ""},
      {"SCSI bus", 0, 1, 0, 6, 0, 0, IOCTL_SCSI_MINIPORT, "CMD_IDE "},
      {"SCSI bus before SP2: the version decides first", 0, 1, 0, 5, 0, 0, IOCTL_IDE_PASS_THROUGH, ""},
      {"buffered on a SCSI bus", 1, 1, 0, 6, 0, 0, 0, ""},
      {"direct port", 0, 0, 1, 6, 0, 0, 0, ""},
      {"direct port before SP2", 0, 0, 1, 5, 0, 0, IOCTL_IDE_PASS_THROUGH, ""},
      {"USB", 0, 0, 0, 6, 1, 0, IOCTL_SCSI_PASS_THROUGH_DIRECT, ""},
      {"USB, buffered", 1, 0, 0, 6, 1, 0, IOCTL_SCSI_PASS_THROUGH, ""},
      {"USB before SP2", 0, 0, 0, 3, 1, 0, IOCTL_SCSI_PASS_THROUGH_DIRECT, ""},
      {"USB with the direct port", 0, 0, 1, 6, 1, 0, IOCTL_SCSI_PASS_THROUGH_DIRECT, ""},
      {"RAID", 0, 0, 0, 6, 0, 1, IOCTL_SCSI_MINIPORT, "LSILOGIC"},
      {"RAID, buffered", 1, 0, 0, 6, 0, 1, IOCTL_SCSI_MINIPORT, "LSILOGIC"},
      {"USB and RAID", 0, 0, 0, 6, 1, 1, IOCTL_SCSI_PASS_THROUGH_DIRECT, ""},
      {"USB and RAID, buffered", 1, 0, 0, 6, 1, 1, IOCTL_SCSI_PASS_THROUGH, ""},
      {"a flag of 2 is off", 2, 2, 2, 6, 2, 2, IOCTL_ATA_PASS_THROUGH_DIRECT, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDiskFixture f;
    DiskDevice d;
    Drive drive;
    drive.address.bufferedIoctl = c.buffered;
    drive.address.isScsi = c.isScsi;
    drive.address.directPortRequest = c.directPort;
    drive.address.osCode = c.osCode;
    drive.address.isUsbSas = c.isUsbSas;
    drive.address.isRaid = c.isRaid;
    f.disk().fallback.data = Filled(512, 0x21);
    ReplyList replies;
    const std::uint8_t result = Send(d, f.handle, replies, drive.address, {.command = 0xEC, .in = 512});
    if (c.code == 0) {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(f.disk().requests.empty());
      EXPECT_TRUE(replies.empty());
      EXPECT_EQ(Bytes(drive.registersOut, 8), std::vector<std::uint8_t>(8, 0xEE));
      continue;
    }
    EXPECT_EQ(result, 1);
    ASSERT_EQ(f.disk().requests.size(), 1u);
    EXPECT_EQ(f.disk().last().code, c.code);
    EXPECT_EQ(Signature(f.disk().last()), c.signature);
    // On every path that sends, the 512 bytes the disk returned must reach the read buffer.
    EXPECT_EQ(Bytes(d.ReadBuffer(), 512), Filled(512, 0x21));
  }
}

TEST(AtaCommand, TimeoutOfZeroOrLessBecomesSixty) {
  const struct {
    std::int32_t given;
    ULONG sent;
  } cases[] = {{0, 60}, {-5, 60}, {7, 7}};
  for (const auto& c : cases) {
    ScriptedDiskFixture f;
    DiskDevice d;
    Drive drive;
    drive.address.timeoutSeconds = c.given;
    ReplyList replies;
    Send(d, f.handle, replies, drive.address, {.command = 0xE7});
    EXPECT_EQ(RequestAs<ATA_PASS_THROUGH_DIRECT>(f.disk().last()).TimeOutValue, c.sent) << c.given;
  }
}

TEST(AtaCommand, ReturnedImagesReachTheOutputs) {
  ScriptedDiskFixture f;
  DiskDevice d;
  Drive drive;
  f.disk().fallback.current = Image{0x04, 0x01, 0x02, 0x03, 0x04, 0xE0, 0x51, 0};
  f.disk().fallback.previous = Image{0, 0x09, 0x08, 0x07, 0x06, 0, 0, 0};
  ReplyList replies;
  // When the disk hands back register images, the call returns 40 and copies both images, current
  // and previous, into the caller's output arrays.
  EXPECT_EQ(Send(d, f.handle, replies, drive.address, {.command = 0xE7}), 40);
  EXPECT_EQ(Bytes(drive.registersOut, 8), (std::vector<std::uint8_t>{0x04, 0x01, 0x02, 0x03, 0x04, 0xE0, 0x51, 0}));
  EXPECT_EQ(Bytes(drive.previousOut, 8), (std::vector<std::uint8_t>{0, 0x09, 0x08, 0x07, 0x06, 0, 0, 0}));
}

TEST(AtaCommand, IdePathCarriesNoOutgoingData) {
  ScriptedDiskFixture f;
  DiskDevice d;
  Drive drive;
  // Version code 5 selects the IDE path.
  drive.address.osCode = 5;
  ReplyList replies;
  // Even a command with 512 bytes out is sent as a bare header with a data size of 0, and the call
  // still returns 1.
  EXPECT_EQ(Send(d, f.handle, replies, drive.address, {.command = 0xF1, .out = 512}), 1);
  const auto& record = f.disk().last();
  EXPECT_EQ(record.code, IOCTL_IDE_PASS_THROUGH);
  EXPECT_EQ(record.inSize, sizeof(IDE_PASS_THROUGH_HEADER));
  EXPECT_EQ(RequestAs<IDE_PASS_THROUGH_HEADER>(record).DataBufferSize, 0u);
  EXPECT_EQ(RequestAs<IDE_PASS_THROUGH_HEADER>(record).IdeReg.bCommandReg, 0xF1);
}
