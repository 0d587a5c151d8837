// TfrmMainForm: the firmware-update tab - the update service's answer for the selected drive's
// firmware name, the question, the download into the folder "download" beside the program with
// the download component's progress dialog, and the tray menu's firmware-update item.
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "app/DriveCall.h"
#include "app/FirmwareUpdate.h"
#include "app/MainForm.h"
#include "device/ErrorTable.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/WebAddress.h"
#include "platform/win32/program.h"
#include "platform/win32/shell.h"

namespace app {
namespace {

constexpr const char* kUpdateQuery = "/file_compare.asp?FWNAME=";
constexpr const char* kAddressKey = "DownLoadURL=";
constexpr const char* kVersionKey = "Version=";
constexpr const char* kValueEnd = "<br/>";
constexpr const char* kFolderName = "download";
constexpr int kMsgCannotConnect = 45;
constexpr int kMsgPackageNotSaved = 73;  // the package could not be named or written

bool Separator(char c) { return c == '/' || c == '\\'; }

// Characters no file name of the system may hold, besides the separators.
bool Forbidden(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F || Separator(c) || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
         c == '>' || c == '|';
}

}  // namespace

QUrl HostUrl(const std::string& makerHost) { return QUrl("http://" + QString::fromStdString(makerHost)); }

std::string DownloadFolder(const std::string& programFolder) {
  if (!programFolder.empty() && Separator(programFolder.back())) return programFolder + kFolderName;
  return programFolder + "/" + kFolderName;
}

std::string DownloadFolder() {
  char executable[4096] = {};
  const DWORD n = GetModuleFileNameA(nullptr, executable, sizeof executable);
  if (n == 0 || n >= sizeof executable) return "";
  return DownloadFolder(std::filesystem::path(std::string(executable, n)).parent_path().string());
}

std::string PackageFileName(const std::string& version) {
  std::string name;
  for (const char c : version) {
    const char kept = Forbidden(c) ? '_' : c;
    if (kept == '.' && !name.empty() && name.back() == '.') continue;  // no ".." anywhere
    name += kept;
  }
  name.erase(0, name.find_first_not_of('.'));
  return name + ".rar";
}

bool IsMakerAddress(const std::string& address, const std::string& makerHost) {
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme();
  if (scheme != "http" && scheme != "https") return false;
  const QUrl maker = HostUrl(makerHost);
  if (!maker.isValid() || url.host().compare(maker.host(), Qt::CaseInsensitive) != 0) return false;
  const int schemePort = scheme == "https" ? 443 : 80;
  return url.port(schemePort) == maker.port(schemePort);
}

std::string UpdateQueryTarget(const AnsiString& firmwareName) {
  return std::string(kUpdateQuery) + vcl::UrlEncode(firmwareName.str());
}

}  // namespace app

void TfrmMainForm::BindWebComponents() {
  lbUpdate->OnClick = [this](TObject* s) { lbUpdateClick(s); };
  lbUpdate->OnMouseEnter = [this](TObject* s) { lbUpdateMouseEnter(s); };
  lbUpdate->OnMouseLeave = [this](TObject* s) { lbUpdateMouseLeave(s); };
  lbRegister->OnClick = [this](TObject* s) { lbRegisterClick(s); };
  lbRegister->OnMouseEnter = [this](TObject* s) { lbRegisterMouseEnter(s); };
  lbRegister->OnMouseLeave = [this](TObject* s) { lbRegisterMouseLeave(s); };
  WebPost1.Owner = this;
  WebCopy1 = new TWebCopy(this);
  WebCopy1->OnCopyCancel = [this](TObject* s) { WebCopy1CopyCancel(s); };
  WebCopy1->OnCopyDone = [this](TObject* s) { WebCopy1CopyDone(s); };
}

void TfrmMainForm::lbUpdateClick(TObject*) {
  // Only for a drive of the supported lines, and only while nothing else holds the window.
  if (!SelectedDriveSupported() || busyState != kIdle || WorkerRunning()) return;
  busyState = kBusyFirmwareUpdate;
  SetBusyState(true);
  CheckFirmwareUpdate();
}

void TfrmMainForm::lbUpdateMouseEnter(TObject*) { imgT3h->SetVisible(true); }
void TfrmMainForm::lbUpdateMouseLeave(TObject*) { imgT3h->SetVisible(false); }

AnsiString TfrmMainForm::GetFirmwareName() {
  // 1.
  HARD_DRIVE* drive = SelectedDriveRecord();
  if (!drive || !IsSupportedDrive(*drive) || !device) return "";
  // 2, 3. The call works on copies: a rescan during its waits may rebuild the drive list.
  const std::string path = drive->devicePath;
  app::DriveCall call(*drive);
  AnsiString name;
  const std::uint8_t result = device->ReadFirmwareName(call.path, deviceReplies, call.address, name);
  if (HARD_DRIVE* again = SelectedDriveRecord(); again && again->devicePath == path) call.StoreRegisters(*again);
  // 4.
  if (result == 0) return "";
  return name;
}

AnsiString TfrmMainForm::ExtractTaggedValue(const AnsiString& text, const AnsiString& key, const AnsiString& marker) {
  // Positions count from 1; the value ends at the first marker that begins after the key's first
  // character.
  const int p = text.Pos(key);
  AnsiString rest = text;
  int m = 0;
  for (;;) {
    const int q = rest.Pos(marker);
    if (q == 0) break;
    rest = rest.SubString(q + marker.Length(), rest.Length());
    m += q;
    if (rest.Pos(marker) == 0 || m > p) break;
    m += marker.Length() - 1;
  }
  if (p == 0 || m == 0 || p >= m) return "";
  const int count = m - p - key.Length();
  if (count <= 0) return "";
  return text.SubString(p + key.Length(), count);
}

void TfrmMainForm::CheckFirmwareUpdate() {
  // 1.
  AnsiString downloadUrl;
  const std::string makerHost = vcl::MakerHost();
  const QUrl host = app::HostUrl(makerHost);
  WebPost1.Server = host.host().toStdString();
  WebPost1.Port = host.port(0);
  WebPost1.Action = app::UpdateQueryTarget(GetFirmwareName());
  // 2.
  if (!WebPost1.Execute()) {
    // Closed while the answer was awaited: the program is ending and says nothing more.
    if (Application && Application->Terminated()) return;
    ShowMessageBox(Message(45), 45, "", "", kBoxInformation);
    SetBusyState(false);
    return;
  }
  // 3, 4. The marker appended lets an address that runs to the end of the answer be found.
  downloadUrl = ExtractTaggedValue(WebPost1.Response + app::kValueEnd, app::kAddressKey, app::kValueEnd);
  const AnsiString version = ExtractTaggedValue(WebPost1.Response, app::kVersionKey, app::kValueEnd);
  // 5.
  if (downloadUrl.IsEmpty() || downloadUrl == "NULL") {
    ShowMessageBox(Message(44), 44, "", "", kBoxInformation);
    SetBusyState(false);
    return;
  }
  // The answer names the package; only the maker's own host may serve it.
  if (!app::IsMakerAddress(downloadUrl.str(), makerHost)) {
    ShowMessageBox(Message(45), 45, "", "", kBoxError);
    SetBusyState(false);
    return;
  }
  // 6.
  if (!ShowMessageBox(Message(43), 43, "", "", kBoxQuestion)) {
    SetBusyState(false);
    return;
  }
  // 7, 8.
  WebCopy1->Items.clear();
  TWebCopyItem item;
  item.TargetDir = app::DownloadFolder();
  std::error_code error;
  if (item.TargetDir.IsEmpty() ||
      (!std::filesystem::is_directory(item.TargetDir.str(), error) &&
       !std::filesystem::create_directories(item.TargetDir.str(), error))) {
    // The user said "Yes": a folder that cannot be made is said, not passed over in silence.
    ShowMessageBox(Message(app::kMsgPackageNotSaved), app::kMsgPackageNotSaved, "", "", kBoxError);
    SetBusyState(false);
    return;
  }
  // 9.
  item.TargetFilename = app::PackageFileName(version.str());
  item.URL = downloadUrl;
  WebCopy1->Items.push_back(item);
  WebCopy1->Tag = 0;
  if (!WebCopy1->ThreadExecute()) SetBusyState(false);
}

void TfrmMainForm::WebCopy1CopyCancel(TObject*) { WebCopy1->Tag = 1; }

void TfrmMainForm::WebCopy1CopyDone(TObject*) {
  if (WebCopy1->Tag == 1) {
    ShowMessageBox(Message(51), 51, "", "", kBoxInformation);
  } else if (WebCopy1->LastResult() == TWebCopyResult::WriteFailed) {
    // The package could not be named or written here: the network is not to blame.
    ShowMessageBox(Message(app::kMsgPackageNotSaved), app::kMsgPackageNotSaved, "", "", kBoxError);
  } else if (WebCopy1->LastResult() != TWebCopyResult::Done) {
    // A download that failed left no file: it is reported, not shown as a finished one.
    ShowMessageBox(Message(app::kMsgCannotConnect), app::kMsgCannotConnect, "", "", kBoxError);
  } else {
    ShellExecuteA(nullptr, "open", app::DownloadFolder().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  SetBusyState(false);
}

void TfrmMainForm::StartCompanion() {
  ShellExecuteA(nullptr, "open", "Sorvanta_check.exe", nullptr, nullptr, SW_SHOWNORMAL);
}

void TfrmMainForm::FWUpdate1Click(TObject*) {
  if (supportedCount == 0) {
    StartCompanion();
    return;
  }
  // One check at a time, and never while another operation holds the window: the item checks
  // the selected drive as the tab's button does, and only a drive of the supported lines.
  if (busyState != kIdle || WebCopy1->Busy() || !SelectedDriveSupported()) return;
  if (lbUpdate->OnClick) lbUpdate->OnClick(lbUpdate);
}
