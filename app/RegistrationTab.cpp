// TfrmMainForm: the registration page - the maker's registration page of the user's language
// opened in the browser with the serial numbers of the supported drives.
#include <string>
#include <vector>

#include "app/DriveCall.h"
#include "app/MainForm.h"
#include "device/ErrorTable.h"
#include "platform/vcl/WebAddress.h"
#include "platform/win32/shell.h"

AnsiString TfrmMainForm::GetDriveSerialNumber(std::int32_t index) {
  // 1.
  if (index < 0 || index >= static_cast<std::int32_t>(drives.size()) || !device) return "";
  const auto i = static_cast<std::size_t>(index);
  const std::string path = drives[i].devicePath;
  // 2. The call fills a copy: a rescan during its waits may rebuild the drive list.
  const DeviceUse use(*this);  // a scan clicked during the waits starts after the call
  app::DriveCall call(drives[i]);
  IDENTIFY identify = drives[i].identify;
  const std::uint8_t result = device->Identify(call.path, deviceReplies, call.address, 0, 0, 0, identify);
  if (i >= drives.size() || drives[i].devicePath != path) return "";
  call.StoreRegisters(drives[i]);
  if (result == kResultPass) drives[i].identify = identify;
  // 3. The identification only confirms that the drive answers.
  if (result != kResultPass || identify.valid != 1) return "";
  return drives[i].serialNumber;
}

void TfrmMainForm::lbRegisterClick(TObject*) {
  // 1, 2. While a worker thread holds the device the drives are not asked again: the serial
  // numbers found by the last scan serve.
  std::vector<std::string> serials;
  if (supportedCount > 0) {
    for (std::size_t i = 0; i < drives.size(); ++i) {
      if (!IsSupportedDrive(drives[i])) continue;
      if (busyState == kIdle || busyState == kBusyFirmwareUpdate)
        serials.push_back(GetDriveSerialNumber(static_cast<std::int32_t>(i)).str());
      else
        serials.push_back(drives[i].serialNumber);
    }
  }
  // 3.
  const std::string address = registrationUrl.str() + vcl::RegistrationQuery(serials);
  ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TfrmMainForm::lbRegisterMouseEnter(TObject*) { imgT5h->SetVisible(true); }
void TfrmMainForm::lbRegisterMouseLeave(TObject*) { imgT5h->SetVisible(false); }
