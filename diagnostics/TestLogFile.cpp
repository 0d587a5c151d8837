/*
 * Writes a drive test's log file and builds each command's dump line. TransferDumpLine turns one
 * transfer into a DUMP_LINE, and WriteDumpLine hands its fields to the device before appending the
 * line through TestLogFile.
 */
#include "diagnostics/TestLogFile.h"

#include <algorithm>

#include "device/DiskDevice.h"
#include "platform/win32/win32.h"

namespace diagnostics {
namespace {

// Gives bytes begin to end-1 as two hex digits and a space each, and an empty string when begin >=
// end.
AnsiString ByteText(const std::uint8_t* data, std::uint32_t begin, std::uint32_t end) {
  AnsiString text;
  for (std::uint32_t i = begin; i < end; ++i) text += FormatText("%.2X ", static_cast<unsigned>(data[i]));
  return text;
}

}  // namespace

DUMP_LINE TransferDumpLine(const AnsiString& lbaText, const std::uint8_t* data, std::uint32_t available,
                           std::uint32_t length, std::uint32_t moved, std::uint32_t bytesPerSector,
                           const AnsiString& stamp) {
  DUMP_LINE d;
  d.sectorCount = length / bytesPerSector;
  d.sectors = FormatText("%X", static_cast<unsigned>(d.sectorCount));
  d.movedCount = moved / bytesPerSector;
  d.moved = FormatText("%X", static_cast<unsigned>(d.movedCount));
  // With no buffer, no byte is read and head and tail stay empty.
  if (!data) available = 0;
  available = std::min(available, length);
  // For example, with length 4096, moved 1024 and available 4096, end is 1024. Head is then bytes
  // 0-7 and tail bytes 1016-1023. With 512-byte sectors, sectors is "8" and moved is "2".
  const std::uint32_t end = std::min(moved != 0 ? moved : length, available);
  d.head = ByteText(data, 0, std::min<std::uint32_t>(8, available));
  // When end is below 8, the tail starts at byte 0 and overlaps the head.
  d.tail = ByteText(data, end >= 8 ? end - 8 : 0, end);
  d.line = lbaText + " , " + d.sectors + " , " + d.moved + " , " + d.head + " , " + d.tail + " , " + stamp;
  return d;
}

bool TestLogFile::Open(const AnsiString& path) {
  // Closing first means a reopen never leaves the earlier handle open.
  Close();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = h;
  return true;
}

bool TestLogFile::IsOpen() const { return handle_ != nullptr; }

void TestLogFile::WriteLine(const AnsiString& line) {
  if (!IsOpen()) return;
  const AnsiString text = line + "\r\n";
  DWORD written = 0;
  WriteFile(handle_, text.data(), static_cast<DWORD>(text.Length()), &written, nullptr);
  // Each line is flushed so that it is on disk even if the run ends abruptly.
  FlushFileBuffers(handle_);
}

void TestLogFile::Close() {
  if (!IsOpen()) return;
  FlushFileBuffers(handle_);
  CloseHandle(handle_);
  handle_ = nullptr;
}

void WriteDumpLine(DiskDevice& device, TestLogFile& log, const DUMP_LINE& d) {
  device.KeepDumpFields(d.sectorCount, d.sectors, d.movedCount, d.moved, d.head, d.tail);
  log.WriteLine(d.line);
}

}  // namespace diagnostics
