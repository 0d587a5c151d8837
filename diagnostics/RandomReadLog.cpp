// The test log file of the random read test: opened at the head of a run, one dump line per
// replayed command, closed in the common end.
#include <algorithm>

#include "device/Guard.h"
#include "diagnostics/RandomReadEngine.h"
#include "platform/vcl/Exception.h"

namespace {

// Eight bytes as "%.2X " each, or fewer when the buffer holds fewer before `end`.
AnsiString ByteText(const std::uint8_t* data, std::uint32_t begin, std::uint32_t end) {
  AnsiString text;
  for (std::uint32_t i = begin; i < end; ++i) text += FormatText("%.2X ", static_cast<unsigned>(data[i]));
  return text;
}

}  // namespace

bool RandomReadEngine::OpenLog() {
  if (a_.saveLog != 1 || a_.logPath.Trim().IsEmpty()) return true;
  try {
    return logFile_.Open(a_.logPath);
  } catch (...) {
    AppendExceptionLines(replies_, "DiskDevice-RandomRead(SaveLog-Open)", true);
    return false;
  }
}

void RandomReadEngine::SaveLogStep() {
  try {
    const std::uint32_t bps = a_.bytesPerSector;
    device_.dumpNumber1_ = transferLength_ / bps;
    device_.dumpText1_ = FormatText("%X", static_cast<unsigned>(device_.dumpNumber1_));
    device_.dumpNumber2_ = bytesRead_ != 0 ? bytesRead_ / bps : 0;
    device_.dumpText2_ = FormatText("%X", static_cast<unsigned>(device_.dumpNumber2_));
    // Both fields stay inside the bytes of this command: the last eight bytes end at the count
    // read (or the command's length), and a transfer shorter than eight bytes shows what it has.
    const std::uint8_t* data = device_.ReadBuffer();
    const std::uint32_t available = data ? std::min(device_.ReadLength(), transferLength_) : 0;
    const std::uint32_t end = std::min(bytesRead_ != 0 ? bytesRead_ : transferLength_, available);
    device_.dumpText3_ = ByteText(data, 0, std::min<std::uint32_t>(8, available));
    device_.dumpText4_ = ByteText(data, end >= 8 ? end - 8 : 0, end);
    logFile_.WriteLine(lbaText_ + " , " + device_.dumpText1_ + " , " + device_.dumpText2_ + " , " +
                       device_.dumpText3_ + " , " + device_.dumpText4_ + " , " + stampText_);
  } catch (...) {
    AppendExceptionLines(replies_, "DiskDevice-RandomRead(SaveLog)", true);
  }
}

void RandomReadEngine::CloseLog() {
  if (a_.saveLog == 1 && logFile_.IsOpen()) logFile_.Close();
}
