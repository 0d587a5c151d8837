// Progress hooks: the engines report the current LBA, the percentage and the pass number.
#include "device/DiskDevice.h"

namespace {
// Exceptions from the control and from the store are swallowed, so a failing view never stops the
// engine that reports progress.
template <class T>
void UpdateView(TTextTarget* control, const AnsiString& text, T* out, const T& value) {
  if (control) {
    try {
      control->SetText(text);
    } catch (...) {
    }
  }
  if (out) {
    try {
      *out = value;
    } catch (...) {
    }
  }
}
}  // namespace

void DiskDevice::UpdateLbaView() { UpdateView(lbaControl_, lbaText_, lbaOut_, lbaValue_); }
void DiskDevice::UpdatePercentView() { UpdateView(percentControl_, percentText_, percentOut_, percentValue_); }
void DiskDevice::UpdateLoopView() { UpdateView(loopControl_, loopText_, loopOut_, loopValue_); }

// Any target may be null; UpdateView skips null controls and null outs.
void DiskDevice::SetProgressTargets(TTextTarget* lbaControl, TTextTarget* percentControl,
                                    TTextTarget* loopControl, std::uint64_t* lbaOut, double* percentOut,
                                    std::int32_t* loopOut) {
  lbaControl_ = lbaControl;
  percentControl_ = percentControl;
  loopControl_ = loopControl;
  lbaOut_ = lbaOut;
  percentOut_ = percentOut;
  loopOut_ = loopOut;
}

void DiskDevice::RunProgressHook(void (DiskDevice::*hook)()) {
  // When a synchronize_ callback is set, the update runs through it; otherwise it runs on the
  // calling thread.
  if (synchronize_)
    synchronize_([this, hook] { (this->*hook)(); });
  else
    (this->*hook)();
}

void DiskDevice::ReportLba(std::uint64_t lba, const AnsiString& text) {
  // The value and the text are stored before the hook runs, because the update methods read these
  // members, not arguments.
  lbaValue_ = lba;
  lbaText_ = text;
  RunProgressHook(&DiskDevice::UpdateLbaView);
}

void DiskDevice::ReportPercent(double percent, const AnsiString& text) {
  percentValue_ = percent;
  percentText_ = text;
  RunProgressHook(&DiskDevice::UpdatePercentView);
}

void DiskDevice::ReportLoop(std::int32_t pass, const AnsiString& text) {
  loopValue_ = pass;
  loopText_ = text;
  RunProgressHook(&DiskDevice::UpdateLoopView);
}
