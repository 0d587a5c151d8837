// Real commands through DiskDevice::ATA and every transport the addressing values choose, down the
// simulated storage stack to the emulated drive: the result codes, the data that arrived, and the
// failures the stack produces (a failed IOCTL, a command slower than its time-out, ERR from the
// drive, a short transfer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "platform/drive/AtaDrive.h"
#include "platform/win32/clock.h"
#include "platform/win32/win32.h"
#include "tests/support/RecordingDisk.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;

namespace {

constexpr const char* kPath = "\\\\.\\PhysicalDrive0";
constexpr std::int32_t kWindowsXp = 5;
constexpr std::int32_t kWindows7 = 11;
constexpr std::uint64_t kLba = 0x12345;

// One way to the drive: the disk's port, the addressing values that choose the transport, and the
// results the transport gives.
struct Route {
  const char* name;
  const char* port;    // the disk's "transport"
  const char* bridge;  // the SAT bridge's length rule, or nullptr
  std::int32_t osCode, buffered, isScsi, isUsbSas, isRaid;
  DWORD ioctl;              // the request it sends
  std::uint32_t sectors;    // sectors moved by one READ / WRITE DMA EXT
  // results: IDENTIFY, SMART READ DATA, READ DMA EXT, WRITE DMA EXT
  std::uint8_t identify, smart, read, write;
  // results: failed IOCTL, slower than the time-out, ERR from the drive, data missing
  std::uint8_t ioctlFailed, timedOut, ataFailed, missing;
  bool scsi;  // the verdict travels as SCSI status and sense data
};

// IDE: at most 512 bytes, incoming data only (a write goes without its data and is aborted), and no
// time measured. Strict SAT bridge: IDENTIFY and SMART READ DATA carry a count register of 0, so
// their CDBs name no data and the bridge moves none.
const Route kRoutes[] = {
    {"ATA pass-through, buffered", "ata", nullptr, kWindows7, 1, 0, 0, 0, IOCTL_ATA_PASS_THROUGH, 8,
     1, 1, 1, 1, 34, 38, 35, 36, false},
    {"ATA pass-through, direct", "ata", nullptr, kWindows7, 0, 0, 0, 0, IOCTL_ATA_PASS_THROUGH_DIRECT, 8,
     1, 1, 1, 1, 39, 43, 40, 41, false},
    {"IDE pass-through", "ide", nullptr, kWindowsXp, 0, 0, 0, 0, IOCTL_IDE_PASS_THROUGH, 1,
     1, 1, 1, 31, 30, 1, 31, 32, false},
    {"SCSI pass-through, buffered, lenient bridge", "sat", "lenient", kWindows7, 1, 0, 1, 0,
     IOCTL_SCSI_PASS_THROUGH, 8, 1, 1, 1, 1, 153, 157, 158, 155, true},
    {"SCSI pass-through, direct, lenient bridge", "sat", "lenient", kWindows7, 0, 0, 1, 0,
     IOCTL_SCSI_PASS_THROUGH_DIRECT, 8, 1, 1, 1, 1, 165, 169, 170, 167, true},
    {"SCSI pass-through, buffered, strict bridge", "sat", "strict", kWindows7, 1, 0, 1, 0,
     IOCTL_SCSI_PASS_THROUGH, 8, 1, 1, 1, 1, 153, 157, 158, 155, true},
    {"SCSI pass-through, direct, strict bridge", "sat", "strict", kWindows7, 0, 0, 1, 0,
     IOCTL_SCSI_PASS_THROUGH_DIRECT, 8, 1, 1, 1, 1, 165, 169, 170, 167, true},
    {"CMD_IDE miniport", "cmd-ide", nullptr, kWindows7, 0, 1, 0, 0, IOCTL_SCSI_MINIPORT, 8,
     1, 1, 1, 1, 98, 102, 99, 100, false},
    {"LSILOGIC miniport", "lsilogic", nullptr, kWindows7, 0, 0, 0, 1, IOCTL_SCSI_MINIPORT, 8,
     1, 1, 1, 1, 98, 102, 170, 100, true},
};

std::vector<std::uint8_t> Stamped(std::uint32_t sectors, std::uint8_t salt) {
  std::vector<std::uint8_t> v(std::size_t{sectors} * 512);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 13 + salt + i / 512);
  return v;
}

// A machine with one disk behind the route's port, opened through a recorder.
class Rig {
 public:
  Rig(const Route& route, json drive, json diskFaults = nullptr)
      : machine(Describe(route, std::move(drive), std::move(diskFaults))), route(route) {
    handle = testing_support::RecordingDisk::Open(kPath, recorder);
    address.previousRegistersOut = previousOut;
    address.registersOut = registersOut;
    address.timeoutSeconds = 30;
    address.bufferedIoctl = route.buffered;
    address.isScsi = route.isScsi;
    address.scsiAddress = &scsiAddress;
    address.osCode = route.osCode;
    address.isUsbSas = route.isUsbSas;
    address.isRaid = route.isRaid;
  }
  ~Rig() { CloseHandle(handle); }

  std::uint8_t Ata(std::int32_t command, std::int32_t features, std::int32_t count, std::uint64_t lba,
                   std::int32_t in, std::int32_t out, bool lba48) {
    const auto l = static_cast<std::int32_t>(lba48 ? lba & 0xFFFF : lba & 0xFF);
    const auto m = static_cast<std::int32_t>(lba48 ? (lba >> 16) & 0xFFFF : (lba >> 8) & 0xFF);
    const auto h = static_cast<std::int32_t>(lba48 ? (lba >> 32) & 0xFFFF : (lba >> 16) & 0xFF);
    return device.ATA(handle, replies, address, command, features, count, l, m, h, lba48 ? 0x40 : 0, in, out, 0, 0,
                      0, 0, 0, 0, 0);
  }
  std::uint8_t Identify() { return Ata(0xEC, 0, 0, 0, 512, 0, false); }
  std::uint8_t SmartReadData() { return Ata(0xB0, 0xD0, 0, 0xC24F00, 512, 0, false); }
  std::uint8_t ReadDmaExt(std::uint32_t sectors) {
    return Ata(0x25, 0, static_cast<std::int32_t>(sectors), kLba, static_cast<std::int32_t>(sectors * 512), 0, true);
  }
  std::uint8_t WriteDmaExt(const std::vector<std::uint8_t>& data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    if (!device.ResizeSlotBuffers(n)) return 0;
    std::memcpy(device.WriteBuffer(), data.data(), n);
    return Ata(0x35, 0, static_cast<std::int32_t>(n / 512), kLba, 0, static_cast<std::int32_t>(n), true);
  }
  std::vector<std::uint8_t> ReadBuffer(std::uint32_t bytes) const {
    return {device.ReadBuffer(), device.ReadBuffer() + bytes};
  }

  // What the drive itself answers (behind the stack, without its faults in the way).
  std::vector<std::uint8_t> Truth(std::uint8_t command, std::uint8_t features, std::uint64_t lba,
                                  std::uint32_t bytes) {
    drive::AtaRequest r;
    r.current[0] = features;
    r.current[1] = static_cast<std::uint8_t>(bytes / 512);
    r.current[2] = static_cast<std::uint8_t>(lba);
    r.current[3] = static_cast<std::uint8_t>(lba >> 8);
    r.current[4] = static_cast<std::uint8_t>(lba >> 16);
    r.current[5] = 0x40;
    r.current[6] = command;
    r.previous[1] = static_cast<std::uint8_t>(bytes / 512 >> 8);
    r.previous[2] = static_cast<std::uint8_t>(lba >> 24);
    r.is48Bit = command == 0x25 || command == 0x35;
    std::vector<std::uint8_t> v(bytes);
    r.direction = drive::Direction::In;
    r.data = v.data();
    r.length = bytes;
    EXPECT_EQ(machine->Disks()[0].drive->Execute(r).current[6] & 1, 0);
    return v;
  }
  void Seed(const std::vector<std::uint8_t>& data) {
    drive::AtaRequest r;
    r.current[1] = static_cast<std::uint8_t>(data.size() / 512);
    r.current[2] = static_cast<std::uint8_t>(kLba);
    r.current[3] = static_cast<std::uint8_t>(kLba >> 8);
    r.current[4] = static_cast<std::uint8_t>(kLba >> 16);
    r.current[5] = 0x40;
    r.current[6] = 0x35;
    r.is48Bit = true;
    r.direction = drive::Direction::Out;
    r.data = const_cast<std::uint8_t*>(data.data());
    r.length = static_cast<std::uint32_t>(data.size());
    ASSERT_EQ(machine->Disks()[0].drive->Execute(r).current[6] & 1, 0);
  }

  bool Logged(const std::string& text, std::int32_t colour) const {
    return std::any_of(replies.begin(), replies.end(),
                       [&](const MESSAGE_REPLY& r) { return r.text.str() == text && r.colour == colour; });
  }
  bool LoggedPart(const std::string& part) const {
    return std::any_of(replies.begin(), replies.end(),
                       [&](const MESSAGE_REPLY& r) { return r.text.str().find(part) != std::string::npos; });
  }

  testing_support::TempMachine machine;
  win32::ScopedVirtualClock clock;
  const Route& route;
  std::shared_ptr<testing_support::RecordingDisk> recorder;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DiskDevice device;
  ReplyList replies;
  std::uint8_t previousOut[8] = {}, registersOut[8] = {};
  SCSI_ADDRESS scsiAddress{sizeof(SCSI_ADDRESS), 0, 0, 1, 0};
  ATA_ADDRESSING address;

 private:
  static json Describe(const Route& route, json drive, json diskFaults) {
    json disk = {{"number", 0}, {"transport", route.port}, {"drive", std::move(drive)}};
    if (route.bridge) disk["bridge"] = route.bridge;
    if (!diskFaults.is_null()) disk["faults"] = std::move(diskFaults);
    return {{"disks", json::array({disk})}};
  }
};

const json kDrive = {{"model", "ACME SSD-240"}, {"serial", "E2E0000001"}, {"sectors", 1000000},
                     {"smart", {{"attributes", {{{"id", 9}, {"raw", 4321}}, {{"id", 12}, {"raw", 77}}}}}}};

}  // namespace

TEST(EndToEndTransport, CommandsReachTheDriveAndTheirDataArrives) {
  for (const auto& route : kRoutes) {
    SCOPED_TRACE(route.name);
    Rig rig(route, kDrive);

    // IDENTIFY DEVICE: the drive's page in the read buffer, and its serial parsed from there
    EXPECT_EQ(rig.Identify(), route.identify);
    ASSERT_FALSE(rig.recorder->sent.empty());
    EXPECT_EQ(rig.recorder->sent.back().code, route.ioctl);
    EXPECT_EQ(rig.recorder->sent.back().command, 0xEC);
    if (route.identify == 1) {
      EXPECT_TRUE(rig.ReadBuffer(512) == rig.Truth(0xEC, 0, 0, 512));
      IDENTIFY record;
      ASSERT_EQ(rig.device.IdentifyTable(rig.replies, record), 1);
      EXPECT_EQ(record.serialNumber.str(), "E2E0000001          ");
      EXPECT_EQ(record.modelNumber.Trim().str(), "ACME SSD-240");
    }

    // SMART READ DATA
    EXPECT_EQ(rig.SmartReadData(), route.smart);
    if (route.smart == 1) {
      EXPECT_TRUE(rig.ReadBuffer(512) == rig.Truth(0xB0, 0xD0, 0xC24F00, 512));
    }

    // READ DMA EXT of sectors seeded on the drive
    const auto seeded = Stamped(route.sectors, 1);
    rig.Seed(seeded);
    EXPECT_EQ(rig.ReadDmaExt(route.sectors), route.read);
    EXPECT_EQ(rig.recorder->sent.back().lba, kLba);
    EXPECT_EQ(rig.recorder->sent.back().count, route.sectors);
    if (route.read == 1) {
      EXPECT_TRUE(rig.ReadBuffer(route.sectors * 512) == seeded);
    }

    // WRITE DMA EXT, then read back
    const auto written = Stamped(route.sectors, 99);
    EXPECT_EQ(rig.WriteDmaExt(written), route.write);
    const auto onDrive = rig.Truth(0x25, 0, kLba, route.sectors * 512);
    EXPECT_TRUE(onDrive == (route.write == 1 ? written : seeded));
    if (route.write == 1) {
      EXPECT_EQ(rig.ReadDmaExt(route.sectors), 1);
      EXPECT_TRUE(rig.ReadBuffer(route.sectors * 512) == written);
    }
  }
}

TEST(EndToEndTransport, AFailedIoctlGivesTheTransportsCodeAndTheSystemText) {
  for (const auto& route : kRoutes) {
    SCOPED_TRACE(route.name);
    Rig rig(route, kDrive, {{"ioctl", {{{"code", route.ioctl}, {"error", 1117}}}}});
    EXPECT_EQ(rig.ReadDmaExt(route.sectors), route.ioctlFailed);
    EXPECT_TRUE(rig.Logged("Error Code : <1117> -- The request could not be performed because of an I/O device "
                           "error.",
                           clRed));
  }
}

TEST(EndToEndTransport, ACommandSlowerThanItsTimeoutFailsAlthoughTheDriveAnswered) {
  for (const auto& route : kRoutes) {
    SCOPED_TRACE(route.name);
    json drive = kDrive;
    drive["faults"] = {{"slow", {{"command", "0x25"}, {"seconds", 45.0}}}};
    Rig rig(route, drive);
    const double start = rig.clock.clock.Seconds();
    EXPECT_EQ(rig.ReadDmaExt(route.sectors), route.timedOut);
    EXPECT_NEAR(rig.clock.clock.Seconds() - start, 45.0, 0.01) << "the drive took its time on the virtual clock";
    if (route.ioctl == IOCTL_SCSI_MINIPORT && !route.scsi) {
      EXPECT_TRUE(rig.Logged("Timeout Spec. : 30 Sec.", clWhite));
      EXPECT_TRUE(rig.Logged("DeviceIoControl Command Time : 45.00 Sec.", clWhite));
    }
    // within the default of 60 seconds when the caller gives none
    rig.address.timeoutSeconds = 0;
    EXPECT_EQ(rig.ReadDmaExt(route.sectors), 1);
  }
}

TEST(EndToEndTransport, ErrFromTheDriveTravelsAsRegistersOrAsSense) {
  for (const auto& route : kRoutes) {
    SCOPED_TRACE(route.name);
    json drive = kDrive;
    drive["faults"] = {{"error", {{"command", "0x25"}, {"error", 4}}}};
    Rig rig(route, drive);
    EXPECT_EQ(rig.ReadDmaExt(route.sectors), route.ataFailed);
    if (route.scsi) {
      // CHECK CONDITION with descriptor sense: ABORTED COMMAND and the ATA status return
      EXPECT_TRUE(rig.Logged("SCSI Status : Check Condition", clRed));
      EXPECT_TRUE(rig.Logged("Descriptor format, current;    Sense key: Aborted Command", clRed));
      EXPECT_TRUE(rig.LoggedPart("ATA Status Return"));
      EXPECT_TRUE(rig.LoggedPart("error=0x4"));
    } else {
      EXPECT_EQ(rig.registersOut[0], 0x04) << "the error register came back";
      EXPECT_EQ(rig.registersOut[6] & 1, 1);
    }
  }
}

TEST(EndToEndTransport, AnUnreadableSectorComesBackAsAMediumError) {
  for (const auto& route : kRoutes) {
    SCOPED_TRACE(route.name);
    json drive = kDrive;
    drive["faults"] = {{"badRanges", {{{"first", kLba}, {"last", kLba}}}}};
    Rig rig(route, drive);
    EXPECT_EQ(rig.ReadDmaExt(route.sectors), route.ataFailed);
    if (route.scsi) {
      EXPECT_TRUE(rig.Logged("Descriptor format, current;    Sense key: Medium Error", clRed));
      EXPECT_TRUE(rig.LoggedPart("error=0x40"));
    } else {
      EXPECT_EQ(rig.registersOut[0], 0x40) << "UNC";
      EXPECT_EQ(rig.registersOut[2], kLba & 0xFF);
    }
  }
}

TEST(EndToEndTransport, AShortTransferIsDataMissing) {
  for (const auto& route : kRoutes) {
    for (const std::uint32_t delivered : {0u, 256u}) {
      SCOPED_TRACE(std::string(route.name) + ", bytes delivered: " + std::to_string(delivered));
      json drive = kDrive;
      drive["faults"] = {{"shortData", {{"command", "0x25"}, {"bytes", delivered}}}};
      Rig rig(route, drive);
      rig.Seed(Stamped(route.sectors, 5));
      EXPECT_EQ(rig.ReadDmaExt(route.sectors), route.missing);
    }
  }
}
