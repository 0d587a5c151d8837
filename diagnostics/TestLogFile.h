// The test log file of a drive test: an 8-bit text file opened for writing (shared for reading and
// writing, created when missing, cut to zero length), one line per call, each line ending with
// CR LF and flushed at once. The file is closed by Close or when the object goes.
#pragma once
#include <cstdint>

#include "platform/vcl/AnsiString.h"
#include "platform/win32/types.h"

class DiskDevice;

namespace diagnostics {

class TestLogFile {
 public:
  TestLogFile() = default;
  ~TestLogFile() { Close(); }
  TestLogFile(const TestLogFile&) = delete;
  TestLogFile& operator=(const TestLogFile&) = delete;

  // Opens (recreating) the file; false when it cannot be opened.
  bool Open(const AnsiString& path);
  bool IsOpen() const;
  // Writes the line and its CR LF; a failed write is not reported.
  void WriteLine(const AnsiString& line);
  void Close();

 private:
  HANDLE handle_ = nullptr;
};

// The parts of one command's dump line: LBA + " , " + sectors + " , " + moved + " , " + head + " , " +
// tail + " , " + stamp. Sectors is "%X" of length / bytesPerSector, moved "%X" of the bytes the call
// reported / bytesPerSector; head is the first eight bytes of the command's buffer, tail the eight
// bytes before the moved count (or before the length when nothing was reported), each "%.2X ".
// Both byte fields stay inside the `available` bytes of `data`.
struct DUMP_LINE {
  std::uint64_t sectorCount = 0;
  AnsiString sectors;
  std::uint64_t movedCount = 0;
  AnsiString moved;
  AnsiString head;
  AnsiString tail;
  AnsiString line;
};
DUMP_LINE TransferDumpLine(const AnsiString& lbaText, const std::uint8_t* data, std::uint32_t available,
                           std::uint32_t length, std::uint32_t moved, std::uint32_t bytesPerSector,
                           const AnsiString& stamp);

// The dump line `d` into `log`, its fields kept on the device.
void WriteDumpLine(DiskDevice& device, TestLogFile& log, const DUMP_LINE& d);

}  // namespace diagnostics
