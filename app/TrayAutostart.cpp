// TfrmMainForm: the tray menu and the autostart value "Sorvanta" under the current user's Run key.
#include "app/MainForm.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Registry.h"
#include "platform/win32/shell.h"

namespace {
constexpr const char* kRunKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kAutostartValue = "Sorvanta";
// Picture indexes of the tray menu's image list.
constexpr int kNoPicture = -1;
constexpr int kCheckPicture = 1;
}  // namespace

bool TfrmMainForm::WriteAutostartValue(const AnsiString& path) {
  {
    TRegistry registry;
    registry.RootKey = HKEY_CURRENT_USER;
    if (!registry.OpenKey(kRunKey, false)) return false;
    registry.WriteString(kAutostartValue, path);
    registry.CloseKey();
  }
  return ReadAutostartValue() == path;
}

bool TfrmMainForm::DeleteAutostartValue() {
  TRegistry registry;
  registry.RootKey = HKEY_CURRENT_USER;
  if (!registry.OpenKey(kRunKey, false)) return false;
  return registry.DeleteValue(kAutostartValue);
}

AnsiString TfrmMainForm::ReadAutostartValue() {
  TRegistry registry;
  registry.RootKey = HKEY_CURRENT_USER;
  if (!registry.OpenKey(kRunKey, false)) return "";
  AnsiString value;
  try {
    value = registry.ReadString(kAutostartValue);
  } catch (const ERegistryException&) {
    // A value "Sorvanta" that is not a text is no autostart path.
  }
  registry.CloseKey();
  return value;
}

void TfrmMainForm::pmCancelClick(TObject*) {
  // The item follows its picture: the new state takes effect at the next start.
  if (pmCancel->ImageIndex() != kCheckPicture) {
    const AnsiString exe = Application ? Application->ExeName() : AnsiString();
    if (WriteAutostartValue("\"" + exe + "\"")) pmCancel->SetImageIndex(kCheckPicture);
  } else if (DeleteAutostartValue()) {
    pmCancel->SetImageIndex(kNoPicture);
  }
}

void TfrmMainForm::FWUpdate1Click(TObject*) {
  if (supportedCount == 0) {
    ShellExecuteA(nullptr, "open", "Sorvanta_check.exe", nullptr, nullptr, SW_SHOWNORMAL);
    return;
  }
  // While a scan, an erase or a download holds the window, a check would end that lock when it
  // unlocks the window: the item waits for the window to be idle.
  if (busyState != kIdle) return;
  // The same check as the FW UPDATE page's action, for the selected drive, once.
  if (lbUpdate->OnClick) lbUpdate->OnClick(lbUpdate);
}

void TfrmMainForm::CloseSorvanta1Click(TObject*) {
  // The window's own close: whatever it does while an operation runs holds for this item too.
  Close();
}
