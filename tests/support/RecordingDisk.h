// A disk handle of the simulated machine that records every request on its way to the machine:
// open the disk as usual, then Wrap() the handle. The ATA command a request carries (IDE, ATA and
// "CMD_IDE " register requests, SCSI and "LSILOGIC" ATA PASS-THROUGH CDBs) is decoded back from
// the recorded block, so a test sees which commands reached the storage stack and in what order.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/storage.h"
#include "platform/win32/win32.h"

namespace testing_support {

// One ATA command as a request carried it.
struct SENT_COMMAND {
  DWORD code = 0;               // the IOCTL
  std::uint8_t command = 0;     // ATA command byte
  bool is48Bit = false;
  std::uint64_t lba = 0;        // 28-bit: LBA bits 27-24 from the device register
  std::uint32_t count = 0;      // the count register(s) as sent (0: a whole chunk)
  std::uint32_t bytes = 0;      // the data length of the request
  std::uint8_t current[8] = {};
  std::uint8_t previous[8] = {};
};

class RecordingDisk : public win32::KernelObject {
 public:
  explicit RecordingDisk(std::shared_ptr<win32::KernelObject> inner) : inner_(std::move(inner)) {}

  // Opens `path` through the installed backend and returns a handle to a recorder in front of it
  // (the first handle is closed again). INVALID_HANDLE_VALUE when the open fails.
  static HANDLE Open(const char* path, std::shared_ptr<RecordingDisk>& recorder) {
    HANDLE inner = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (inner == INVALID_HANDLE_VALUE) return inner;
    recorder = std::make_shared<RecordingDisk>(win32::LookupHandle(inner));
    CloseHandle(inner);
    return win32::RegisterHandle(recorder);
  }

  BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    if (in) sent.push_back(Decode(code, static_cast<const std::uint8_t*>(in), inSize));
    return inner_->DeviceIoControl(code, in, inSize, out, outSize, returned);
  }

  std::vector<SENT_COMMAND> sent;

 private:
  template <class T>
  static T Read(const std::uint8_t* block, DWORD size) {
    T value{};
    std::memcpy(&value, block, std::min<std::size_t>(sizeof value, size));
    return value;
  }

  static void FromImages(SENT_COMMAND& c) {
    c.command = c.current[6];
    c.lba = std::uint64_t{c.current[2]} | std::uint64_t{c.current[3]} << 8 | std::uint64_t{c.current[4]} << 16;
    if (c.is48Bit) {
      c.lba |= std::uint64_t{c.previous[2]} << 24 | std::uint64_t{c.previous[3]} << 32 |
               std::uint64_t{c.previous[4]} << 40;
      c.count = c.current[1] | c.previous[1] << 8;
    } else {
      c.lba |= std::uint64_t{c.current[5] & 0x0Fu} << 24;
      c.count = c.current[1];
    }
  }

  // The registers of an ATA PASS-THROUGH (12) or (16) CDB.
  static void FromCdb(SENT_COMMAND& c, const std::uint8_t* cdb) {
    c.is48Bit = cdb[0] == 0x85 && (cdb[1] & 1);
    if (cdb[0] == 0x85) {
      const unsigned cur[7] = {4, 6, 8, 10, 12, 13, 14}, prev[5] = {3, 5, 7, 9, 11};
      for (int i = 0; i < 7; ++i) c.current[i] = cdb[cur[i]];
      for (int i = 0; i < 5; ++i) c.previous[i] = c.is48Bit ? cdb[prev[i]] : 0;
    } else {
      for (int i = 0; i < 7; ++i) c.current[i] = cdb[3 + i];
    }
  }

  static SENT_COMMAND Decode(DWORD code, const std::uint8_t* block, DWORD size) {
    SENT_COMMAND c;
    c.code = code;
    if (code == IOCTL_ATA_PASS_THROUGH_DIRECT || code == IOCTL_ATA_PASS_THROUGH) {
      // the two headers agree up to the task files, which follow a pointer-sized field
      const auto h = Read<ATA_PASS_THROUGH_DIRECT>(block, size);
      std::memcpy(c.current, h.CurrentTaskFile, 8);
      std::memcpy(c.previous, h.PreviousTaskFile, 8);
      c.is48Bit = h.AtaFlags & ATA_FLAGS_48BIT_COMMAND;
      c.bytes = h.DataTransferLength;
    } else if (code == IOCTL_IDE_PASS_THROUGH) {
      const auto h = Read<IDE_PASS_THROUGH_HEADER>(block, size);
      std::memcpy(c.current, &h.IdeReg, 8);
      c.bytes = h.DataBufferSize;
    } else if (code == IOCTL_SCSI_PASS_THROUGH) {
      const auto h = Read<SCSI_PASS_THROUGH>(block, size);
      FromCdb(c, h.Cdb);
      c.bytes = h.DataTransferLength;
    } else if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT) {
      const auto h = Read<SCSI_PASS_THROUGH_DIRECT>(block, size);
      FromCdb(c, h.Cdb);
      c.bytes = h.DataTransferLength;
    } else if (code == IOCTL_SCSI_MINIPORT) {
      const auto srb = Read<SRB_IO_CONTROL>(block, size);
      if (std::memcmp(srb.Signature, "CMD_IDE ", 8) == 0) {
        const auto r = Read<CMD_IDE_REQUEST>(block, size);
        std::memcpy(c.current, r.registers, 7);
        c.is48Bit = r.flags & 4;
        if (c.is48Bit) {
          c.previous[2] = r.registers[7];
          c.previous[3] = r.registers[8];
          c.previous[4] = r.registers[9];
          c.previous[0] = r.registers[10];
          c.previous[1] = r.registers[11];
        }
        c.bytes = r.dataLength;
      } else {
        const auto r = Read<LSILOGIC_REQUEST>(block, size);
        FromCdb(c, r.cdb);
        c.bytes = r.dataLength;
      }
    }
    FromImages(c);
    return c;
  }

  std::shared_ptr<win32::KernelObject> inner_;
};

}  // namespace testing_support
