// The test log file of the random read test: opened at the head of a run, one dump line per
// replayed command, closed in the common end.
#include "device/Guard.h"
#include "diagnostics/RandomReadEngine.h"
#include "platform/vcl/Exception.h"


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
    const diagnostics::DUMP_LINE d = diagnostics::TransferDumpLine(
        lbaText_, device_.ReadBuffer(), device_.ReadLength(), transferLength_, bytesRead_, a_.bytesPerSector, stampText_);
    device_.dumpNumber1_ = d.sectorCount;
    device_.dumpText1_ = d.sectors;
    device_.dumpNumber2_ = d.movedCount;
    device_.dumpText2_ = d.moved;
    device_.dumpText3_ = d.head;
    device_.dumpText4_ = d.tail;
    logFile_.WriteLine(d.line);
  } catch (...) {
    AppendExceptionLines(replies_, "DiskDevice-RandomRead(SaveLog)", true);
  }
}

void RandomReadEngine::CloseLog() {
  if (a_.saveLog == 1 && logFile_.IsOpen()) logFile_.Close();
}
