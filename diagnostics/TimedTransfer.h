// The timed command of a test engine: one transfer of the current command, either a seek and a
// ReadFile or WriteFile of the whole buffer on the data handle, or READ DMA / WRITE DMA (EXT)
// through the drive's pass-through transport. The command timer runs around the transfer only;
// the thread's last error is taken right after the call that failed, before any line is built.
#pragma once
#include <cstdint>

#include "device/AtaAddressing.h"
#include "device/DiskDevice.h"
#include "device/HiTimer.h"
#include "device/Records.h"

namespace diagnostics {

enum class TransferDirection { Read, Write };

struct TRANSFER {
  TransferDirection direction = TransferDirection::Read;
  std::uint8_t* buffer = nullptr;
  std::uint64_t offset = 0;  // byte offset in the target
  std::uint32_t length = 0;
  std::uint64_t lba = 0;     // shown in the lines as the low 32 bits, "%X"
  // The data-length line: "(Len : 0x.. Actual : 0x..)" of the random read test, or (true) the byte
  // and the 512-byte sector figures "(Len [Byte]: 0x.. Actual : 0x..) (Len [Sector]: ...)".
  bool sectorFigures = false;
};

struct TRANSFER_OUTCOME {
  bool ok = false;
  bool seekFailed = false;
  bool threw = false;
  std::uint32_t moved = 0;  // bytes the file call reported (the whole length for a good DMA transfer)
  double seconds = 0.0;     // the command's time
  DWORD error = 0;          // the thread's last error right after the call (0 for a good file call)
  AnsiString errorText;     // "Error Code : <n> -- ..." of a failed seek, file call or exception
  std::uint8_t code = kResultPass;  // the DMA transfer's result; 17 for a failed seek
};

// Seek + ReadFile/WriteFile on `handle`, timed by `timer` (started and stopped here). A failure
// appends its red lines to `lines`: "Seek Error - Lba : 0x%X , <text>", "<ReadFile|WriteFile> Error -
// Lba : 0x%X , <text>", "... Exception Error - Lba : 0x%X , <text>", and the data-length line when
// the call moved another count (for a write also after a failed call, which tells the count too).
TRANSFER_OUTCOME TimedFileTransfer(HANDLE handle, HiTimer& timer, const TRANSFER& transfer, ReplyList& lines);

// The DMA settings of a run.
struct DMA_SETTINGS {
  HANDLE deviceHandle = nullptr;
  const ATA_ADDRESSING* address = nullptr;  // transport data, bus flags and time-out
  std::uint8_t is48Bit = 0;
  std::int32_t followUp = 0;
  std::uint8_t fua = 0;           // writes only
  std::int32_t patternFill = 0;   // writes only: each chunk refilled with one random sector
};
// READ DMA / WRITE DMA (EXT) of the transfer, timed by `timer`. The transport's lines and, on a
// failure, "<ReadFileATA|WriteFileATA> Error - Lba : 0x%X" go to `lines`; an exception gives
// "<...> Exception Error - Lba : 0x%X" and the code 119.
TRANSFER_OUTCOME TimedDmaTransfer(DiskDevice& device, const DMA_SETTINGS& dma, HiTimer& timer,
                                  const TRANSFER& transfer, ReplyList& lines);

// The transfer by DMA commands when `dma.deviceHandle` is set and `useDma`, else by the file calls on
// `fileHandle`.
TRANSFER_OUTCOME TimedTransfer(DiskDevice& device, bool useDma, HANDLE fileHandle, const DMA_SETTINGS& dma,
                               HiTimer& timer, const TRANSFER& transfer, ReplyList& lines);

// The error numbers of a command that timed out: ERROR_SEM_TIMEOUT, ERROR_TIMEOUT,
// ERROR_COUNTER_TIMEOUT, WAIT_TIMEOUT.
bool IsTimeoutError(DWORD error);

}  // namespace diagnostics
