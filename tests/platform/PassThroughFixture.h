// A machine with one disk of each transport whose drives are stubs that record the command they get
// and answer a scripted outcome, and builders of well-formed pass-through request blocks.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/drive/AtaDrive.h"
#include "platform/win32/storage.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

namespace passthrough_test {

// A drive that records every command it gets and answers with a scripted outcome. Tests read seen
// to check what the storage stack passed down.
class StubDrive : public drive::AtaDrive {
 public:
  struct Seen {
    drive::AtaRequest request;
    std::vector<std::uint8_t> dataOut;  // the bytes a data-out command carried
  };
  std::vector<Seen> seen;
  drive::AtaOutcome answer;             // returned for every command
  std::vector<std::uint8_t> dataIn;     // delivered to a data-in command, at most its length
  // Present() returns this flag; a test can clear it.
  bool present = true;

  // Records the request, plus a copy of the data for data-out. It answers with answer, with
  // transferred recomputed. Data-in copies min(dataIn.size(), length) bytes into the caller's
  // buffer, so 256 bytes ready for a 512-byte request transfers 256. Data-out reports its full
  // length, and any other request reports 0.
  drive::AtaOutcome Execute(const drive::AtaRequest& request) override {
    Seen s{request, {}};
    if (request.direction == drive::Direction::Out && request.data)
      s.dataOut.assign(request.data, request.data + request.length);
    seen.push_back(s);
    drive::AtaOutcome outcome = answer;
    outcome.transferred = 0;
    if (request.direction == drive::Direction::In && request.data) {
      outcome.transferred = static_cast<std::uint32_t>(std::min<std::size_t>(dataIn.size(), request.length));
      std::copy_n(dataIn.begin(), outcome.transferred, request.data);
    } else if (request.direction == drive::Direction::Out) {
      outcome.transferred = request.length;
    }
    return outcome;
  }
  bool Present() const override { return present; }
  // Call only after a command has reached the drive.
  const drive::AtaRequest& Last() const { return seen.back().request; }
};

// A request block sent as both input and output of DeviceIoControl, and the data buffer of a direct
// request.
struct Block {
  // The control code Send passes to DeviceIoControl.
  DWORD code = 0;
  std::vector<std::uint8_t> bytes;
  // A direct header's DataBuffer points into this vector. A copied Block keeps pointing at the
  // original's storage, while a moved one stays valid.
  std::vector<std::uint8_t> data;
  template <class T>
  T* As() { return reinterpret_cast<T*>(bytes.data()); }
  template <class T>
  const T* As() const { return reinterpret_cast<const T*>(bytes.data()); }
};

using Image = std::vector<std::uint8_t>;  // 8 register bytes, IDEREGS order

// Byte i is seed + 7*i, mod 256. With seed 1 that is 1, 8, 15, ..., so shifted or truncated data
// does not match.
inline std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

// The data follows the header inside the block, at DataBufferOffset equal to the header size, so
// the block is header plus length bytes. The previous image defaults to eight zeros.
inline Block AtaBlock(USHORT flags, ULONG length, const Image& current, const Image& previous = Image(8)) {
  Block b{IOCTL_ATA_PASS_THROUGH, std::vector<std::uint8_t>(sizeof(ATA_PASS_THROUGH_EX) + length), {}};
  auto* h = b.As<ATA_PASS_THROUGH_EX>();
  h->Length = sizeof(ATA_PASS_THROUGH_EX);
  h->AtaFlags = flags;
  h->DataTransferLength = length;
  h->TimeOutValue = 10;
  h->DataBufferOffset = sizeof(ATA_PASS_THROUGH_EX);
  std::copy_n(current.begin(), 8, h->CurrentTaskFile);
  std::copy_n(previous.begin(), 8, h->PreviousTaskFile);
  return b;
}

// The block holds only the header, with the data in a separate vector. DataBuffer is null for a
// zero length.
inline Block AtaDirectBlock(USHORT flags, ULONG length, const Image& current, const Image& previous = Image(8)) {
  Block b{IOCTL_ATA_PASS_THROUGH_DIRECT, std::vector<std::uint8_t>(sizeof(ATA_PASS_THROUGH_DIRECT)),
          std::vector<std::uint8_t>(length)};
  auto* h = b.As<ATA_PASS_THROUGH_DIRECT>();
  h->Length = sizeof(ATA_PASS_THROUGH_DIRECT);
  h->AtaFlags = flags;
  h->DataTransferLength = length;
  h->TimeOutValue = 10;
  h->DataBuffer = length ? b.data.data() : nullptr;
  std::copy_n(current.begin(), 8, h->CurrentTaskFile);
  std::copy_n(previous.begin(), 8, h->PreviousTaskFile);
  return b;
}

// The block is the header's eight registers and size, followed by length data bytes.
inline Block IdeBlock(const Image& current, ULONG length) {
  Block b{IOCTL_IDE_PASS_THROUGH, std::vector<std::uint8_t>(sizeof(IDE_PASS_THROUGH_HEADER) + length), {}};
  auto* h = b.As<IDE_PASS_THROUGH_HEADER>();
  std::copy_n(current.begin(), 8, reinterpret_cast<std::uint8_t*>(&h->IdeReg));
  h->DataBufferSize = length;
  return b;
}

// Where the sense and data areas start inside the with-buffers layouts. The builders use these as
// the offsets their headers carry.
constexpr std::size_t kSptSense = offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, SenseBuf);
constexpr std::size_t kSptData = offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, DataBuf);
constexpr std::size_t kSptdSense = offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER, SenseBuf);

// Sets the fields both SCSI forms share. The CDB must fit the header's Cdb array, since it is
// copied without a bound.
template <class Header>
void FillScsi(Header* h, const std::vector<std::uint8_t>& cdb, UCHAR dataIn, ULONG length, ULONG senseOffset) {
  h->Length = sizeof(Header);
  h->CdbLength = static_cast<UCHAR>(cdb.size());
  h->SenseInfoLength = kScsiSenseBytes;
  h->DataIn = dataIn;
  h->DataTransferLength = length;
  h->TimeOutValue = 10;
  h->SenseInfoOffset = senseOffset;
  std::copy(cdb.begin(), cdb.end(), h->Cdb);
}

inline Block ScsiBlock(const std::vector<std::uint8_t>& cdb, UCHAR dataIn, ULONG length) {
  // Sized up to the data area plus length, so the sense area at kSptSense lies inside the block.
  Block b{IOCTL_SCSI_PASS_THROUGH, std::vector<std::uint8_t>(kSptData + length), {}};
  auto* h = b.As<SCSI_PASS_THROUGH>();
  FillScsi(h, cdb, dataIn, length, kSptSense);
  h->DataBufferOffset = kSptData;
  return b;
}

inline Block ScsiDirectBlock(const std::vector<std::uint8_t>& cdb, UCHAR dataIn, ULONG length) {
  // Header and sense area only; the data lives in the separate vector, or the pointer is null for
  // a zero length.
  Block b{IOCTL_SCSI_PASS_THROUGH_DIRECT, std::vector<std::uint8_t>(sizeof(SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER)),
          std::vector<std::uint8_t>(length)};
  auto* h = b.As<SCSI_PASS_THROUGH_DIRECT>();
  FillScsi(h, cdb, dataIn, length, kSptdSense);
  h->DataBuffer = length ? b.data.data() : nullptr;
  return b;
}

// Copies exactly 8 signature bytes with no terminator, so callers pass 8-character strings such as
// "CMD_IDE " with its trailing space.
inline void FillSrb(SRB_IO_CONTROL& srb, const char* signature, ULONG controlCode, ULONG length) {
  srb.HeaderLength = sizeof(SRB_IO_CONTROL);
  std::memcpy(srb.Signature, signature, 8);
  srb.Timeout = 10;
  srb.ControlCode = controlCode;
  srb.Length = length;
}

// flags: 1 data out, 2 data in, +4 48-bit.
inline Block CmdIdeBlock(USHORT flags, const std::vector<std::uint8_t>& registers, ULONG length) {
  // srb.Length counts everything after the SRB header: the rest of the request plus the data.
  // dataOffset equals recordLength, so counted from the end of the SRB header, the data starts
  // right after the request struct.
  Block b{IOCTL_SCSI_MINIPORT, std::vector<std::uint8_t>(sizeof(CMD_IDE_REQUEST) + length), {}};
  auto* r = b.As<CMD_IDE_REQUEST>();
  FillSrb(r->srb, "CMD_IDE ", kCmdIdeControlCode, sizeof(CMD_IDE_REQUEST) - sizeof(SRB_IO_CONTROL) + length);
  r->recordLength = sizeof(CMD_IDE_REQUEST) - sizeof(SRB_IO_CONTROL);
  r->flags = flags;
  r->dataLength = length;
  r->dataOffset = r->recordLength;
  std::copy(registers.begin(), registers.end(), r->registers);
  return b;
}

// direction: 0x10 data in, 0x08 data out, 0 none.
inline Block LsiBlock(const std::vector<std::uint8_t>& cdb, UCHAR direction, ULONG length) {
  // srb.Length is computed the same way as for CMD_IDE: everything after the SRB header.
  Block b{IOCTL_SCSI_MINIPORT, std::vector<std::uint8_t>(sizeof(LSILOGIC_REQUEST) + length), {}};
  auto* r = b.As<LSILOGIC_REQUEST>();
  FillSrb(r->srb, "LSILOGIC", 0, sizeof(LSILOGIC_REQUEST) - sizeof(SRB_IO_CONTROL) + length);
  r->function = 4;
  r->length = 32;
  r->cdbLength = static_cast<UCHAR>(cdb.size());
  r->direction = direction;
  r->timeout = 10;
  r->dataLength = length;
  // Holds the address of this block's own sense field, so it stays right only while the vector's
  // storage does not move.
  r->senseAddress = r->sense;
  std::copy(cdb.begin(), cdb.end(), r->cdb);
  return b;
}

// ATA PASS-THROUGH CDBs of the forms the device library builds.
inline const std::vector<std::uint8_t> kIdentifyCdb = {0xA1, 0x08, 0x0E, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0, 0};
inline const std::vector<std::uint8_t> kFlushCdb = {0xA1, 0x06, 0x00, 0, 0, 0, 0, 0, 0, 0xE7, 0, 0};
inline const std::vector<std::uint8_t> kReadDmaExtCdb = {0x85, 0x0D, 0x0E, 0x00, 0x00, 0x01, 0x00, 0x34,
                                                         0x9A, 0x12, 0x78, 0x00, 0x56, 0x40, 0x25, 0x00};
inline const Image kIdentifyImage = {0, 0, 0, 0, 0, 0xA0, 0xEC, 0};

// One disk per transport, numbered in this order; the last two are a strict "sat" bridge and a
// disk whose description says it has gone.
class PassThroughTest : public ::testing::Test {
 protected:
  // A transport's position in this list is its disk number: ata 0, ide 1, sat 2, cmd-ide 3,
  // lsilogic 4.
  static inline const std::vector<std::string> kTransports = {"ata", "ide", "sat", "cmd-ide", "lsilogic"};
  static constexpr int kStrictSat = 5;
  static constexpr int kGone = 6;

  // Swaps every described disk's drive for a stub, including the strict and gone ones. Each stub
  // answers with DRDY and DSC set in the status byte until a test changes it.
  PassThroughTest() : machine_(Description()) {
    for (auto& disk : machine_->Disks()) {
      auto stub = std::make_shared<StubDrive>();
      stub->answer.current[6] = drive::kStatusDrdy | drive::kStatusDsc;
      drives_[disk.number] = stub;
      disk.drive = stub;
    }
  }
  ~PassThroughTest() override {
    for (auto& [number, handle] : handles_) CloseHandle(handle);
  }

  static nlohmann::json Description() {
    nlohmann::json disks = nlohmann::json::array();
    int number = 0;
    for (const auto& t : kTransports) disks.push_back({{"number", number++}, {"transport", t}});
    disks.push_back({{"number", kStrictSat}, {"transport", "sat"}, {"bridge", "strict"}});
    disks.push_back({{"number", kGone}, {"transport", "ata"}, {"gone", true}});
    return {{"disks", disks}};
  }

  // An unknown name gives 5, the list's size, which is also kStrictSat's number.
  static int Number(const std::string& transport) {
    return static_cast<int>(std::find(kTransports.begin(), kTransports.end(), transport) - kTransports.begin());
  }
  // at() throws std::out_of_range for a number no disk has.
  StubDrive& Drive(int number) { return *drives_.at(number); }
  StubDrive& Drive(const std::string& transport) { return Drive(Number(transport)); }

  // Opens each disk once, for read and write with sharing, and caches the handle for later
  // requests. A failed open is recorded by EXPECT_NE and cached as well.
  HANDLE Handle(int number) {
    auto it = handles_.find(number);
    if (it != handles_.end()) return it->second;
    const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(number);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    handles_[number] = h;
    return h;
  }

  // Sends the block as input and output; `returned` receives the byte count.
  BOOL Send(int number, Block& b, DWORD* returned) {
    const DWORD size = static_cast<DWORD>(b.bytes.size());
    *returned = 0xDEAD;
    // Input and output are the same bytes, so whatever is returned overwrites the request in
    // place.
    return DeviceIoControl(Handle(number), b.code, b.bytes.data(), size, b.bytes.data(), size, returned, nullptr);
  }
  BOOL Send(const std::string& transport, Block& b, DWORD* returned) { return Send(Number(transport), b, returned); }

  // Expects the call to fail with `error`, return no bytes, leave the block as it was and not
  // reach the drive.
  void ExpectRefused(int number, Block b, DWORD error) {
    // Snapshots the bytes and the drive's command count, so the checks below can prove nothing
    // changed.
    const auto before = b.bytes;
    const auto commands = Drive(number).seen.size();
    DWORD returned = 0;
    EXPECT_FALSE(Send(number, b, &returned));
    EXPECT_EQ(GetLastError(), error);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(b.bytes, before);
    EXPECT_EQ(Drive(number).seen.size(), commands) << "the command reached the drive";
  }
  void ExpectRefused(const std::string& transport, Block b, DWORD error) {
    ExpectRefused(Number(transport), std::move(b), error);
  }

 private:
  // Declared first, so it is destroyed last, after the destructor body has closed the handles on
  // its disks.
  testing_support::TempMachine machine_;
  std::map<int, std::shared_ptr<StubDrive>> drives_;
  std::map<int, HANDLE> handles_;
};

// Reads exactly eight bytes, so the pointer must have at least that many behind it.
inline Image ImageOf(const std::uint8_t* bytes) { return Image(bytes, bytes + 8); }

}  // namespace passthrough_test
