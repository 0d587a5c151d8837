// TfrmMainForm: the diagnostic scan tab - a random read pass on the raw disk, then a random write
// pass on a 512 MB test file, each on its own DiskAccess thread, with their progress rings.
//
// While a pass runs its thread holds the device and the drive record: rescans wait for the end of
// the scan (busy states 1 and 2), and closing the window stops the pass and closes once its thread
// has ended (the write test deletes its test file when it ends). A scan started while the GUI
// thread is inside its own device calls waits for them (DeviceUse), and a cancel holds for the
// rest of the scan: it is honoured at every moment, and no pass starts after it.
#include <QTimer>

#include "app/CaptionFit.h"
#include "app/FormReader.h"
#include "app/MainForm.h"
#include "device/ErrorTable.h"

namespace {

constexpr int kMsgScan = 49;
constexpr int kMsgCancel = 51;
constexpr int kScanCaptionTop = 165;
constexpr int kTicksPerUpdate = 3;

constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kGrey = 0x808080;
constexpr TColor kLime = 0x00FF00;
constexpr TColor kRed = 0x0000FF;

constexpr TCircularProgressAppearance kDesignRing{};  // aqua, dark grey, navy, lime
constexpr TCircularProgressAppearance kPassedRing{kLime, kLime, kLime, kLime};

// The two passes' parameter sets; every field not named is 0.
struct PassSet {
  std::int32_t testKind;
  std::int32_t amountMb;
  std::int32_t timeLimitSec;
  std::uint8_t randomData;
  std::uint8_t flushEachWrite;
  const char* testFileName;
  std::uint64_t testFileSizeKb;
};
constexpr PassSet kReadPass{3, 0, 60, 0, 0, "", 0};                // the raw disk for 60 s
constexpr PassSet kWritePass{4, 512, 0, 1, 1, "Test.tmp", 524288};  // 512 MB into the test file

// The label's text, colour and place: centred on the ring, inside its free circle.
void ShowRingState(TLabel* label, TAdvCircularProgress* ring, const AnsiString& text, TColor colour) {
  label->SetFontColor(colour);
  app::ShowInRing(label, ring, text);
}

void ResetRing(TAdvCircularProgress* ring) {
  ring->SetPosition(0);
  ring->SetAppearance(kDesignRing);
}

void ShowRingPassed(TLabel* label, TAdvCircularProgress* ring) {
  ShowRingState(label, ring, "PASS", kLime);
  ring->SetPosition(100);
  ring->SetAppearance(kPassedRing);
}

AnsiString ResultText(std::uint8_t result) { return result < kErrorTableRows ? ErrorTable[result].message : ""; }

}  // namespace

void TfrmMainForm::BindScanComponents() {
  lbRRet = app::Component<TLabel>(*this, "lbRRet");
  lbWRet = app::Component<TLabel>(*this, "lbWRet");
  tmrScan = app::Component<TTimer>(*this, "tmrScan");
  lbScan->OnClick = [this](TObject* s) { lbScanClick(s); };
  lbScan->OnMouseEnter = [this](TObject* s) { lbScanMouseEnter(s); };
  lbScan->OnMouseLeave = [this](TObject* s) { lbScanMouseLeave(s); };
  tmrScan->OnTimer = [this](TObject* s) { tmrScanTimer(s); };
  InitializeCriticalSection(&scanBufferLock);
  InitializeCriticalSection(&scanReplyLock);
}

void TfrmMainForm::lbScanMouseEnter(TObject*) { imgT6h->SetVisible(true); }
void TfrmMainForm::lbScanMouseLeave(TObject*) { imgT6h->SetVisible(false); }

void TfrmMainForm::SetScanCaption(int n) {
  lbScanW->SetCaption(Message(n));
  ArrangeScanCaption(kScanCaptionTop);
}

void TfrmMainForm::lbScanClick(TObject*) {
  // 1. A scan runs: ask its pass to stop; the pass's completion restores the page. The cancel
  // stands for the whole scan: no pass starts after it.
  if (lbScan->Tag != 0) {
    scanCancelled_ = true;
    if (scanStartPending_) return EndScanBeforeReadPass();  // nothing touched the drive yet
    if (scanPassRunning_ && scanThread) scanThread->StopAccess();
    lbScanW->SetFontColor(kGrey);
    lbScan->SetVisible(false);
    tmrScan->SetEnabled(false);
    return;
  }
  // 2. Start, with a selected drive of the supported lines and nothing else holding it.
  const int index = cboDrives->ItemIndex();
  if (index < 0 || index >= static_cast<int>(drives.size()) || busyState != kIdle || WorkerRunning()) return;
  if (!SelectedDriveSupported()) return;
  lbScan->Tag = 1;
  scanCancelled_ = false;
  SetScanCaption(kMsgCancel);
  ResetRing(pgRead);
  ResetRing(pgWrite);
  scanTicks = 0;
  busyState = kBusyReadScan;
  SetBusyState(true);
  if (deviceUsers_ > 0) {
    // The GUI thread is inside its own device calls (a refresh waiting between its open attempts,
    // say), which the busy state now ends at their next step: the read pass starts after them.
    scanStartPending_ = true;
    scanPassRunning_ = true;
    scanReply.progress = 0.0;
  } else {
    StartReadScan();
  }
  pgRead->SetEnabled(true);
  tmrScan->SetEnabled(true);
  ShowRingState(lbRRet, pgRead, "SCANNING", kWhite);
  ShowRingState(lbWRet, pgWrite, "WAITING", kWhite);
}

TfrmMainForm::DeviceUse::DeviceUse(TfrmMainForm& form) : form_(form) { ++form_.deviceUsers_; }

TfrmMainForm::DeviceUse::~DeviceUse() {
  // The last one out lets a waiting scan start, once the caller's stack has unwound.
  if (--form_.deviceUsers_ == 0 && form_.scanStartPending_)
    QTimer::singleShot(0, &form_, [form = &form_] { form->StartPendingScan(); });
}

void TfrmMainForm::StartPendingScan() {
  if (!scanStartPending_ || deviceUsers_ > 0) return;  // cancelled, or another call began: its end posts again
  if (destroying_) {
    scanStartPending_ = scanPassRunning_ = false;
    return;
  }
  if (closePending_) return EndScanBeforeReadPass();
  scanStartPending_ = false;
  StartReadScan();
}

void TfrmMainForm::EndScanBeforeReadPass() {
  scanStartPending_ = false;
  scanPassRunning_ = false;
  tmrScan->SetEnabled(false);
  pgRead->SetEnabled(false);
  ShowRingState(lbRRet, pgRead, ResultText(kResultUserCancel), kRed);
  ShowRingState(lbWRet, pgWrite, "STOP", kWhite);
  EndScan();
}

void TfrmMainForm::StartReadScan() { StartScanPass(false); }
void TfrmMainForm::StartWriteScan() { StartScanPass(true); }

void TfrmMainForm::StartScanPass(bool writePass) {
  // 1. The selected drive; the thread tests a copy that no rescan can free.
  selectedDrive = SelectedDriveRecord();
  if (selectedDrive) scanDrive_ = *selectedDrive;
  // 2, 3. The records for the pass.
  scanReply.Reset();
  const PassSet& set = writePass ? kWritePass : kReadPass;
  scanParams = PARAM_LIST{};
  scanParams.testKind = set.testKind;
  scanParams.transferKb = 512;
  scanParams.amountMb = set.amountMb;
  scanParams.timeLimitSec = set.timeLimitSec;
  scanParams.commandsPerPass = 300;
  scanParams.passCount = 1;
  scanParams.randomData = set.randomData;
  scanParams.flushEachWrite = set.flushEachWrite;
  scanParams.replayFactor = 1.0;
  scanParams.testFileName = set.testFileName;
  scanParams.testFileSizeKb = set.testFileSizeKb;
  scanParams.bufferLock = &scanBufferLock;
  scanParams.replyLock = &scanReplyLock;
  // 4.
  scanReply.result = 0;
  if (writePass)
    scanReply.onComplete = [this] { WriteScanDone(); };
  else
    scanReply.onComplete = [this] { ReadScanDone(); };
  // 5.
  if (writePass) tmrScan->SetEnabled(true);
  // 6. The thread starts at once.
  scanPassRunning_ = true;
  scanThread = new DiskAccess(&scanDrive_, device, &scanParams, &scanReply);
}

void TfrmMainForm::tmrScanTimer(TObject*) {
  if (++scanTicks != kTicksPerUpdate) return;
  const int position = static_cast<int>(scanReply.progress);  // truncated towards zero
  if (busyState == kBusyReadScan)
    pgRead->SetPosition(position);
  else if (busyState == kBusyWriteScan)
    pgWrite->SetPosition(position);
  scanTicks = 0;
}

void TfrmMainForm::ReadScanDone() {
  scanPassRunning_ = false;
  scanThread = nullptr;  // it frees itself after this callback
  tmrScan->SetEnabled(false);
  pgRead->SetEnabled(false);
  if (destroying_) return;
  // A cancel or a close asked for during the read pass does not start the write pass.
  if (scanReply.result == kResultPass && !closePending_ && !scanCancelled_) {
    ShowRingPassed(lbRRet, pgRead);
    busyState = kBusyWriteScan;  // the lock of state 1 stays in force
    ShowRingState(lbWRet, pgWrite, "SCANNING", kWhite);
    StartWriteScan();
    pgWrite->SetEnabled(true);
    tmrScan->SetEnabled(true);
    return;
  }
  if (scanReply.result == kResultPass) {
    // The read pass had done its work when the cancel came: it keeps its result, and the write
    // pass is the one cancelled.
    ShowRingPassed(lbRRet, pgRead);
    ShowRingState(lbWRet, pgWrite, ResultText(kResultUserCancel), kRed);
  } else {
    ShowRingState(lbRRet, pgRead, ResultText(scanReply.result), kRed);
    ShowRingState(lbWRet, pgWrite, "STOP", kWhite);
  }
  EndScan();
}

void TfrmMainForm::WriteScanDone() {
  scanPassRunning_ = false;
  scanThread = nullptr;
  tmrScan->SetEnabled(false);
  pgWrite->SetEnabled(false);
  if (destroying_) return;
  if (scanReply.result == kResultPass)
    ShowRingPassed(lbWRet, pgWrite);
  else
    ShowRingState(lbWRet, pgWrite, ResultText(scanReply.result), kRed);
  EndScan();
}

void TfrmMainForm::EndScan() {
  busyState = kIdle;
  lbScan->Tag = 0;
  lbScanW->SetFontColor(kWhite);
  SetScanCaption(kMsgScan);
  lbScan->SetVisible(true);
  SetBusyState(false);
  CloseIfPending();
}
