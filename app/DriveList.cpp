// TfrmMainForm: the drive list behind the selector and its rescan on device-change broadcasts.
#include <string>

#include "app/DeviceChangeLock.h"
#include "app/DriveScan.h"
#include "app/MainForm.h"
#include "app/NComboBox.h"
#include "platform/vcl/Application.h"

namespace app {

CRITICAL_SECTION& DeviceChangeLock() {
  static CRITICAL_SECTION lock;
  return lock;
}
void InitializeDeviceChangeLock() { InitializeCriticalSection(&DeviceChangeLock()); }
void DeleteDeviceChangeLock() { DeleteCriticalSection(&DeviceChangeLock()); }

namespace {

// The two lines of the maker's drives, by the start of the IDENTIFY model text (exact case).
constexpr const char* kSupportedModelPrefixes[] = {"VANTREL QX", "Zelvo"};

// " [C:D:]" from the roots "C:\" and "D:\": their first two characters, without separator; "" when
// that leaves nothing but blanks.
AnsiString LetterSuffix(const std::vector<std::string>& roots) {
  AnsiString letters;
  for (const auto& root : roots) letters += AnsiString(root.substr(0, 2));
  if (letters.Trim().IsEmpty()) return "";
  return " [" + letters + "]";
}

}  // namespace

bool IsSupportedModel(const HARD_DRIVE& drive) {
  for (const char* prefix : kSupportedModelPrefixes)
    if (drive.identify.modelNumber.str().rfind(prefix, 0) == 0) return true;
  return false;
}

AnsiString DriveEntryText(const HARD_DRIVE& drive) {
  return AnsiString(drive.summaryLine) + LetterSuffix(drive.driveRoots);
}

}  // namespace app

namespace {

// True when the broadcast's header names a logical volume.
bool IsVolumeBroadcast(LPARAM lParam) {
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  return header && header->dbch_devicetype == DBT_DEVTYP_VOLUME;
}

}  // namespace

bool TfrmMainForm::IsSupportedDrive(const HARD_DRIVE& drive) { return app::IsSupportedModel(drive); }

std::int32_t TfrmMainForm::ScanDrives() {
  if (scanRunning) return 0;
  scanRunning = true;
  // Whatever happens in the scan, the selector is usable and the next broadcast is heard again.
  struct ScanEnd {
    TfrmMainForm* form;
    ~ScanEnd() {
      form->DrawSelectorBanner("");
      form->cboDrives->SetEnabled(true);
      form->scanRunning = false;
    }
  } scanEnd{this};
  cboDrives->SetEnabled(false);
  cboDrives->Items().Clear();
  // Shown on the empty selector until it is filled.
  DrawSelectorBanner("SCAN DEVICES ...");

  enumerator->ClearRecognitionFilter();
  enumerator->Enumerate(drives);  // a scan cut short lists what it found

  supportedCount = 0;
  for (const HARD_DRIVE& drive : drives)
    if (IsSupportedDrive(drive)) ++supportedCount;
  FillSelectorItems();
  return static_cast<std::int32_t>(drives.size());
}

void TfrmMainForm::FillSelectorItems() {
  cboDrives->Items().Clear();
  for (const HARD_DRIVE& drive : drives) cboDrives->Items().Add(app::DriveEntryText(drive));
}

void TfrmMainForm::DrawSelectorBanner(const AnsiString& text) {
  if (comboPainter) {
    comboPainter->DrawBanner(text);
  } else {
    // Before the painter exists the combo box's own placeholder carries the text.
    cboDrives->setPlaceholderText(vcl::ToQString(text));
    cboDrives->repaint();
  }
}

void TfrmMainForm::MainWindowProc(TMessage& Message) {
  if (Message.Msg == WM_DEVICECHANGE && !scanRunning && !deviceChangeBlocked &&
      (Message.WParam == DBT_DEVICEARRIVAL || Message.WParam == DBT_DEVICEREMOVECOMPLETE) &&
      IsVolumeBroadcast(Message.LParam)) {
    // While a long operation holds a drive record and the device, the list is not rebuilt under
    // it: the rescan waits until the window is unlocked.
    if (busyState != kIdle)
      rescanDeferred_ = true;
    else
      RescanAfterDeviceChange();
  }
  if (savedWindowProc) savedWindowProc(Message);
}

void TfrmMainForm::RescanAfterDeviceChange() {
  EnterCriticalSection(&app::DeviceChangeLock());
  // The selector's change handler is detached for the rescan and attached again in every case,
  // also when the rescan fails.
  struct Reattach {
    TfrmMainForm* form;
    ~Reattach() {
      form->cboDrives->OnChange = [f = form](TObject* sender) { f->cboDrivesChange(sender); };
    }
  };
  try {
    cboDrives->OnChange = nullptr;
    Reattach reattach{this};
    const std::int32_t count = ScanDrives();
    if (count > 0 && formCreated) {
      cboDrives->SetItemIndex(0);
      cboDrivesChange(cboDrives);
    }
    if (count == 0) {
      ShowMessageBox(Message(33), 33, "", "", kBoxInformation);
      if (Application) Application->Terminate();
    }
  } catch (...) {
    // A failed rescan leaves the window as the scan left it.
  }
  LeaveCriticalSection(&app::DeviceChangeLock());
}
