// TfrmMainForm: the secure format tab - the frozen-security check with its replug question, the
// confirmation, the erase on a SecureEraseThread and its report.
//
// The erase goes only to the drive the user chose: it is found again by its serial number and
// model after every point where a rescan may have rebuilt the drive list (the replug question, the
// confirmation), never by the selector's index. A drive holding the system's volume, or one whose
// volumes cannot be locked because something has files open on them, is refused before any
// security command is sent; the locks are held until the erase has ended.
#include <QCoreApplication>
#include <QTimer>
#include <cctype>
#include <string>
#include <vector>

#include "app/DriveCall.h"
#include "app/MainForm.h"
#include "device/DiskDevice.h"
#include "device/ErrorTable.h"
#include "platform/vcl/Threads.h"
#include "platform/win32/handles.h"
#include "platform/win32/storage.h"
#include "platform/win32/version.h"
#include "platform/win32/volumes.h"

namespace {

constexpr int kMsgContinue = 14;
constexpr int kMsgConfirm = 15;
constexpr int kMsgSuccess = 16;
constexpr int kMsgFailure = 17;
constexpr int kMsgReplug = 42;
constexpr int kMsgCancel = 51;
constexpr int kMsgSystemDrive = 70;  // the drive holds the running system
constexpr int kMsgVolumeInUse = 71;  // a volume of the drive is in use
constexpr int kMsgDriveGone = 72;    // the chosen drive is no longer connected

constexpr TColor kGrey = 0x808080;

// "C" of "C:\..." in upper case; 0 for a text that does not begin with a drive.
char DriveLetterOf(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

}  // namespace

void TfrmMainForm::BindFormatComponents() {
  imgT2 = app::Component<TImage>(*this, "imgT2");
  lbFormat->OnClick = [this](TObject* s) { lbFormatClick(s); };
  lbFormat->OnMouseEnter = [this](TObject* s) { lbFormatMouseEnter(s); };
  lbFormat->OnMouseLeave = [this](TObject* s) { lbFormatMouseLeave(s); };
}

void TfrmMainForm::lbFormatMouseEnter(TObject*) { imgT2h->SetVisible(true); }
void TfrmMainForm::lbFormatMouseLeave(TObject*) { imgT2h->SetVisible(false); }

HARD_DRIVE* TfrmMainForm::FormatDriveRecord() {
  for (HARD_DRIVE& drive : drives)
    if (drive.identify.serialNumber.Trim() == formatSerial_ && drive.identify.modelNumber.Trim() == formatModel_)
      return &drive;
  return nullptr;
}

bool TfrmMainForm::HoldsSystemVolume(const HARD_DRIVE& drive) const {
  // The drive list found the Windows directory's volume on this disk.
  if (drive.isSystemDisk == 1) return true;
  // The Windows directory must read as "X:\...": a failing call, an empty answer, a share or any
  // other form leaves the system's disk unknown, and then no drive is erased.
  char directory[260] = {};  // MAX_PATH
  const UINT length = GetWindowsDirectoryA(directory, sizeof directory);
  if (length == 0 || length >= sizeof directory) return true;
  const char system = DriveLetterOf(directory);
  if (!system || (directory[2] != '\\' && directory[2] != '/')) return true;
  for (const auto& root : drive.driveRoots)
    if (DriveLetterOf(root) == system) return true;
  // The system volume must map to a disk (a spanned or dynamic volume does not), and to another one.
  std::string systemDisk;
  if (!PhysicalDrivePathOf(std::string("\\\\.\\") + system + ":", systemDisk)) return true;
  return drive.physicalDrivePath.empty() || systemDisk == drive.physicalDrivePath;
}

bool TfrmMainForm::LockFormatVolumes(const HARD_DRIVE& drive) {
  // Every volume of the drive is locked: its mapped letters, and every fixed or removable volume
  // whose disk cannot be told (it may lie on this drive). A volume that does not open or lock
  // refuses the erase.
  std::string letters;
  for (const auto& root : drive.driveRoots)
    if (const char letter = DriveLetterOf(root)) letters += letter;
  const DWORD size = GetLogicalDriveStringsA(0, nullptr);
  std::vector<char> block(size + 1, 0);
  if (size == 0) return false;
  const DWORD copied = GetLogicalDriveStringsA(size, block.data());
  if (copied == 0 || copied > size) return false;  // the list changed meanwhile: in doubt
  for (std::size_t at = 0; at < size && block[at];) {
    const std::string root(block.data() + at);
    at += root.size() + 1;
    const char letter = DriveLetterOf(root);
    if (!letter || letters.find(letter) != std::string::npos) continue;
    const UINT type = GetDriveTypeA(root.c_str());
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE && type != DRIVE_UNKNOWN) continue;
    std::string disk;
    if (!PhysicalDrivePathOf(std::string("\\\\.\\") + letter + ":", disk) || disk == drive.physicalDrivePath)
      letters += letter;
  }
  for (const char letter : letters) {
    const std::string path = std::string("\\\\.\\") + letter + ":";
    HANDLE volume = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE) {
      ReleaseFormatVolumes();
      return false;
    }
    DWORD returned = 0;
    if (!DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr)) {
      CloseHandle(volume);
      ReleaseFormatVolumes();
      return false;
    }
    formatVolumes_.push_back(volume);
  }
  return true;
}

void TfrmMainForm::ReleaseFormatVolumes() {
  for (HANDLE volume : formatVolumes_) {
    DWORD returned = 0;
    DeviceIoControl(volume, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
    CloseHandle(volume);
  }
  formatVolumes_.clear();
}

void TfrmMainForm::ShowFormatError(int n) { ShowMessageBox(Message(n), n, "", "", kBoxError); }

bool TfrmMainForm::ReidentifyDrive() {
  HARD_DRIVE* drive = FormatDriveRecord();
  if (!drive) return false;
  // The call serves the message queue between its open attempts, where a rescan may rebuild the
  // list: it works on copies and stores into the record found again afterwards.
  app::DriveCall call(*drive);
  IDENTIFY identify = drive->identify;
  const std::uint8_t result = device->Identify(call.path, deviceReplies, call.address, 0, 0, 0, identify);
  drive = FormatDriveRecord();
  if (!drive) return false;
  call.StoreRegisters(*drive);
  if (result != kResultPass || identify.valid != 1) return false;
  drive->identify = identify;
  return true;
}

void TfrmMainForm::lbFormatClick(TObject*) {
  // 1. Nothing selected, another maker's drive, or the window busy (a second click while the first
  // one asks): nothing.
  const int index = cboDrives->ItemIndex();
  if (index < 0 || index >= static_cast<int>(drives.size()) || busyState != kIdle || WorkerRunning()) return;
  if (!IsSupportedDrive(drives[static_cast<std::size_t>(index)])) return;
  // 2. The chosen drive, remembered by its identity.
  formatItemIndex = index;
  formatSerial_ = drives[static_cast<std::size_t>(index)].identify.serialNumber.Trim();
  formatModel_ = drives[static_cast<std::size_t>(index)].identify.modelNumber.Trim();
  if (HoldsSystemVolume(drives[static_cast<std::size_t>(index)])) return ShowFormatError(kMsgSystemDrive);

  // 3. While the drive reports its security frozen: the replug question, then a new IDENTIFY.
  for (;;) {
    HARD_DRIVE* drive = FormatDriveRecord();
    if (!drive) return ShowFormatError(kMsgDriveGone);
    if (drive->identify.securityFrozen != 1) break;
    if (!ShowMessageBox(Message(kMsgReplug), kMsgReplug, Message(kMsgCancel), Message(kMsgContinue), kBoxQuestion))
      return;
    if (!FormatDriveRecord()) return ShowFormatError(kMsgDriveGone);
    if (!ReidentifyDrive()) return;
  }

  // 4. Confirmation.
  if (!ShowMessageBox(Message(kMsgConfirm), kMsgConfirm, "", "", kBoxQuestion)) return;

  // The list may have been rebuilt while the questions were open: the drive by its identity again,
  // and the refusals on what it holds now.
  HARD_DRIVE* drive = FormatDriveRecord();
  if (!drive || busyState != kIdle || WorkerRunning()) return ShowFormatError(kMsgDriveGone);
  if (HoldsSystemVolume(*drive)) return ShowFormatError(kMsgSystemDrive);
  if (!LockFormatVolumes(*drive)) return ShowFormatError(kMsgVolumeInUse);
  formatItemIndex = static_cast<std::int32_t>(drive - drives.data());
  formatDrive_ = *drive;

  // 5. Bus flags by the drive's bus text.
  const app::DriveCall flags(formatDrive_);
  // 6. The selector emptied, with the banner.
  formatResult = 0;
  cboDrives->SetEnabled(false);
  cboDrives->Items().Clear();
  DrawSelectorBanner("SECURE FORMAT ...");
  // 7. Busy state 3.
  busyState = kBusySecureFormat;
  SetBusyState(true);
  // 8.
  formatParams.device = device;
  formatParams.drive = &formatDrive_;
  formatParams.busIsScsi = static_cast<std::uint8_t>(flags.address.isScsi);
  formatParams.busReserved = 0;
  formatParams.busIsUsbOrSas = static_cast<std::uint8_t>(flags.address.isUsbSas);
  formatParams.busIsRaid = static_cast<std::uint8_t>(flags.address.isRaid);
  formatParams.result = &formatResult;
  // 9. The handler is bound before the start, so it runs even when the erase ends at once.
  formatRunning_ = true;
  formatThread = new SecureEraseThread(formatParams);
  formatThread->OnTerminate = [this](TThread* sender) { SecureFormatDone(reinterpret_cast<TObject*>(sender)); };
  formatThread->Resume();
  // 10.
  lbFormat->SetVisible(false);
  lbFormatW->SetFontColor(kGrey);
  lbClose->SetVisible(false);
}

void TfrmMainForm::SecureFormatDone(TObject*) {
  formatRunning_ = false;
  formatThread = nullptr;  // it frees itself after this handler
  ReleaseFormatVolumes();
  if (destroying_) return;  // the window is going: nothing to show
  // 1, 2. The selector from the unchanged list, the formatted drive selected again.
  DrawSelectorBanner("");
  FillSelectorItems();
  cboDrives->SetItemIndex(formatItemIndex);
  // 3.
  if (formatResult == kResultPass)
    ShowMessageBox(Message(kMsgSuccess), kMsgSuccess, "", "", kBoxInformation);
  else
    ShowMessageBox(Message(kMsgFailure), kMsgFailure, "", "", kBoxError);
  // 4.
  SetBusyState(false);
  CloseIfPending();
}

// --- worker threads and closing ---

bool TfrmMainForm::WorkerRunning() const { return formatRunning_ || scanPassRunning_; }

void TfrmMainForm::FormClose(TObject*, TCloseAction& Action) {
  if (!WorkerRunning()) return;
  // The window stays until the worker has ended: an erase cut short leaves the drive locked with
  // its password, so it runs to its end; a scan pass is asked to stop (its test file is deleted
  // when the pass ends) and the write pass is not started.
  Action = caNone;
  closePending_ = true;
  if (scanPassRunning_ && scanThread) scanThread->StopAccess();
}

void TfrmMainForm::CloseIfPending() {
  if (!closePending_ || WorkerRunning()) return;
  closePending_ = false;
  QTimer::singleShot(0, this, [this] { Close(); });
}

void TfrmMainForm::WaitForWorkers() {
  if (scanPassRunning_ && scanThread) scanThread->StopAccess();
  while (WorkerRunning()) {
    vcl::CheckSynchronize();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}
