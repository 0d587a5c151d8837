/*
 * Runs one timed transfer for a test engine and reports it as a TRANSFER_OUTCOME plus red lines.
 * TimedTransfer picks the path. TimedFileTransfer seeks to the byte offset and calls ReadFile or
 * WriteFile on the handle. TimedDmaTransfer hands the buffer to the DiskDevice's ATA read or write
 * call with the DMA settings' addressing. Both start the caller's timer before the command and
 * record the elapsed seconds right after it.
 */
#include "diagnostics/TimedTransfer.h"

#include "device/Guard.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/win32.h"

namespace diagnostics {
namespace {

constexpr DWORD kTimeoutErrors[] = {121, 1460, 1121, 258};

// The cast keeps only the low 32 bits of the LBA for %X, so an LBA of 0x100000010 shows as 0x10.
AnsiString LbaLine(const char* text, std::uint64_t lba) { return FormatText(text, static_cast<unsigned>(lba)); }

// With sectorFigures the counts also appear in 512-byte units: a length of 0x10000 with 0x8000
// moved adds "(Len [Sector]: 0x000080 Actual : 0x000040)".
AnsiString LengthFigures(const TRANSFER& t, std::uint32_t moved) {
  if (!t.sectorFigures) return " (Len : 0x" + IntToHex(t.length, 6) + " Actual : 0x" + IntToHex(moved, 6) + ")";
  return " (Len [Byte]: 0x" + IntToHex(t.length, 6) + " Actual : 0x" + IntToHex(moved, 6) + ")" +
         " (Len [Sector]: 0x" + IntToHex(t.length / 512, 6) + " Actual : 0x" + IntToHex(moved / 512, 6) + ")";
}

}  // namespace

bool IsTimeoutError(DWORD error) {
  for (DWORD e : kTimeoutErrors)
    if (e == error) return true;
  return false;
}

TRANSFER_OUTCOME TimedFileTransfer(HANDLE handle, HiTimer& timer, const TRANSFER& t, ReplyList& lines) {
  const bool write = t.direction == TransferDirection::Write;
  const char* call = write ? "WriteFile" : "ReadFile";
  TRANSFER_OUTCOME o;
  // Reads the elapsed time before stopping the timer, so the figure covers the seek as well as the
  // transfer.
  auto stop = [&] {
    o.seconds = timer.Elapsed();
    timer.Stop();
  };
  auto fail = [&](const AnsiString& head) {
    o.errorText = SystemErrorLine();
    lines.push_back({head + " , " + o.errorText, clRed});
  };

  timer.Start();
  bool sought = false;
  try {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(t.offset);
    LARGE_INTEGER at{};
    // The seek counts as good only when the position the call reports equals the asked offset.
    sought = SetFilePointerEx(handle, to, &at, FILE_BEGIN) && at.QuadPart == to.QuadPart;
  } catch (...) {
    sought = false;
  }
  if (!sought) {
    // Taken before stop() and fail() run, so no later call can change the kept error.
    o.error = GetLastError();
    stop();
    o.seekFailed = true;
    o.code = kResultSeekFailed;
    fail(LbaLine("Seek Error - Lba : 0x%X", t.lba));
    return o;
  }

  DWORD count = 0;
  BOOL ok = FALSE;
  try {
    ok = write ? WriteFile(handle, t.buffer, t.length, &count, nullptr)
               : ReadFile(handle, t.buffer, t.length, &count, nullptr);
    o.error = ok ? 0 : GetLastError();
  } catch (...) {
    o.error = GetLastError();
    stop();
    o.threw = true;
    o.moved = 0;
    fail(LbaLine(write ? "WriteFile Exception Error - Lba : 0x%X" : "ReadFile Exception Error - Lba : 0x%X", t.lba));
    return o;
  }
  stop();
  o.moved = count;
  if (!ok) {
    // Puts the saved number back as the thread's last error before fail() builds the error text,
    // since stop() ran in between.
    SetLastError(o.error);
    // The doubled %% survives this first format: "ReadFile" gives "ReadFile Error - Lba : 0x%X",
    // which LbaLine then fills with the LBA.
    fail(LbaLine(FormatText("%s Error - Lba : 0x%%X", call).c_str(), t.lba));
    // A failed read ends here. A failed write goes on to the length check, so a short count also
    // gets its data-length line, and o.ok stays false because ok is FALSE.
    if (!write) return o;
  }
  // Any count other than the asked length, larger or smaller, is a data-length error and leaves
  // o.ok false.
  if (count != t.length) {
    lines.push_back({LbaLine(FormatText("%s Data Length Error - Lba : 0x%%X", call).c_str(), t.lba) +
                         LengthFigures(t, count),
                     clRed});
    return o;
  }
  o.ok = ok != FALSE;
  return o;
}

TRANSFER_OUTCOME TimedDmaTransfer(DiskDevice& device, const DMA_SETTINGS& dma, HiTimer& timer, const TRANSFER& t,
                                  ReplyList& lines) {
  const bool write = t.direction == TransferDirection::Write;
  const ATA_ADDRESSING& a = *dma.address;
  TRANSFER_OUTCOME o;
  timer.Start();
  try {
    o.code = write ? device.WriteFileATA(dma.deviceHandle, lines, a.previousRegistersOut, a.registersOut,
                                         a.legacyPortBase2, a.legacyPortBase, a.legacyPortFlag, t.buffer,
                                         static_cast<std::int64_t>(t.offset), t.length,
                                         static_cast<std::uint8_t>(a.bufferedIoctl), dma.is48Bit, a.timeoutSeconds,
                                         dma.followUp, dma.fua, a.isScsi, a.scsiAddress, dma.patternFill)
                   : device.ReadFileATA(dma.deviceHandle, lines, a.previousRegistersOut, a.registersOut,
                                        a.legacyPortBase2, a.legacyPortBase, a.legacyPortFlag, t.buffer,
                                        static_cast<std::int64_t>(t.offset), t.length,
                                        static_cast<std::uint8_t>(a.bufferedIoctl), dma.is48Bit, a.timeoutSeconds,
                                        dma.followUp, a.isScsi, a.scsiAddress);
  } catch (...) {
    // The time is kept on the exception path too, and the outcome is marked as thrown with code
    // kResultException rather than the transport's code.
    o.seconds = timer.Elapsed();
    timer.Stop();
    o.threw = true;
    o.code = kResultException;
    lines.push_back(
        {LbaLine(write ? "WriteFileATA Exception Error - Lba : 0x%X" : "ReadFileATA Exception Error - Lba : 0x%X",
                 t.lba),
         clRed});
    return o;
  }
  o.seconds = timer.Elapsed();
  timer.Stop();
  o.ok = o.code == kResultPass;
  o.moved = o.ok ? t.length : 0;  // a DMA transfer tells no byte count
  // This error line comes after whatever lines the transport call itself appended to the same
  // list.
  if (!o.ok)
    lines.push_back({LbaLine(write ? "WriteFileATA Error - Lba : 0x%X" : "ReadFileATA Error - Lba : 0x%X", t.lba), clRed});
  return o;
}

TRANSFER_OUTCOME TimedTransfer(DiskDevice& device, bool useDma, HANDLE fileHandle, const DMA_SETTINGS& dma,
                               HiTimer& timer, const TRANSFER& transfer, ReplyList& lines) {
  return useDma ? TimedDmaTransfer(device, dma, timer, transfer, lines)
                : TimedFileTransfer(fileHandle, timer, transfer, lines);
}

}  // namespace diagnostics
