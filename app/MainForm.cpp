// TfrmMainForm: construction, creation, activation and destruction, the busy state, the tab
// switching and the window chrome.
#include "app/MainForm.h"

#include <QCoreApplication>
#include <QTimer>
#include <array>

#include "app/ArabMsg.h"
#include "app/DeviceChangeLock.h"
#include "app/FormReader.h"
#include "app/NComboBox.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Localisation.h"
#include "platform/vcl/StringTables.h"
#include "platform/win32/fileversion.h"
#include "platform/win32/shell.h"

namespace {
// The action captions' two colours: white when the click label beside them is shown, grey when it
// is hidden (see ShowAction).
constexpr TColor kGrey = 0x808080;
constexpr TColor kWhite = 0xFFFFFF;
}  // namespace

// The dialogs are built in the initialiser list so the body can set their icons. ReadForm must run
// before any Bind call, because each binding looks up a control the definition created.
TfrmMainForm::TfrmMainForm(QWidget* owner)
    : TForm(owner, "frmMainForm"), tdQuestion(this), tdInfo(this), tdError(this) {
  // 1. The form from its definition.
  app::ReadForm(*this, app::FormDefinition("MainForm"), Handlers());
  // Each Bind step throws an Exception naming the first control the definition lacks, so a
  // mismatched definition stops construction here.
  BindComponents();
  BindStatusComponents();
  BindWebComponents();
  BindFormatComponents();
  BindScanComponents();
  CreateTray();
  tdQuestion.Icon = tiQuestion;
  tdInfo.Icon = tiInformation;
  tdError.Icon = tiError;
  // The form's events forward to the member handlers through lambdas that capture this.
  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  OnActivate = [this](TObject* sender) { FormActivate(sender); };
  OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };

  // 2, 3. The member lists are empty; the device-change lock is ready.
  app::InitializeDeviceChangeLock();
  // 4. The tab pages' left edge (this layer always paints double-buffered).
  for (TAdvPanel* page : {plTab1, plTab2, plTab3, plTab4, plTab5, plTab6, plTab7}) page->SetLeft(8);
  // 5.
  formCreated = false;
  scanRunning = false;
  // Stays true until FormActivate clears it. Until then btnTab1Click records that a tab was chosen
  // early.
  deviceChangeBlocked = true;
  supportedCount = 0;
  // 6.
  lbVersion->SetCaption("v" + GetFileVersionText());
  // 7. Every message box from here on speaks the user's language.
  SelectLanguage(GetUserDefaultLangID());
  // 8. The drive list.
  enumerator = new DiskEnumerator();
  // supportedCount was zeroed above and is read only after the scan. With drives but no supported
  // one, the companion starts before item 0 is selected. With no drive at all, message 33 is shown
  // and the application is told to terminate, yet construction still runs to its end.
  const std::int32_t count = ScanDrives();
  if (count > 0 && supportedCount > 0) {
    cboDrives->SetItemIndex(0);
  } else if (count > 0) {
    StartCompanion();
    cboDrives->SetItemIndex(0);
  } else {
    ShowMessageBox(Message(33), 33, "", "", kBoxInformation);
    if (Application) Application->Terminate();
  }
  // 9.
  device = new DiskDevice();
  // 10.
  savedWindowProc = WindowProc;
  // The old procedure is saved first so that MainWindowProc can pass every message on and the
  // destructor can put it back.
  WindowProc = [this](TMessage& message) { MainWindowProc(message); };
  // 11.
  if (Application) Application->ProcessMessages();
  // 12.
  ApplyLanguage();
  // 13.
  RzTrayIcon1->SetEnabled(true);
}

// Workers are waited for before anything they could use is freed. That covers the critical
// sections, the window procedure, the enumerator and the device. FormDestroy already nulls the
// enumerator, and deleting a null pointer does nothing.
TfrmMainForm::~TfrmMainForm() {
  // A worker still running uses the device and a drive record: it ends first.
  destroying_ = true;
  WaitForWorkers();
  // Deleted only after WaitForWorkers has returned.
  DeleteCriticalSection(&scanBufferLock);
  DeleteCriticalSection(&scanReplyLock);
  WindowProc = savedWindowProc;
  comboPainter.reset();
  delete enumerator;
  enumerator = nullptr;
  // The device lives as long as the window.
  delete device;
  device = nullptr;
}

// Only the controls the code touches are bound. Image5 to Image7 are looked up once in FormCreate
// instead.
void TfrmMainForm::BindComponents() {
  using app::Component;
  RzFormShape1 = Component<TRzFormShape>(*this, "RzFormShape1");
  lbClose = Component<TLabel>(*this, "lbClose");
  imgClose = Component<TImage>(*this, "imgClose");
  lbMini = Component<TLabel>(*this, "lbMini");
  imgMini = Component<TImage>(*this, "imgMini");
  lbVersion = Component<TLabel>(*this, "lbVersion");
  cboDrives = Component<TComboBox>(*this, "cboDrives");
  Button1 = Component<TButton>(*this, "Button1");
  plTab1 = Component<TAdvPanel>(*this, "plTab1");
  plTab2 = Component<TAdvPanel>(*this, "plTab2");
  plTab3 = Component<TAdvPanel>(*this, "plTab3");
  plTab4 = Component<TAdvPanel>(*this, "plTab4");
  plTab5 = Component<TAdvPanel>(*this, "plTab5");
  plTab6 = Component<TAdvPanel>(*this, "plTab6");
  plTab7 = Component<TAdvPanel>(*this, "plTab7");
  btnTab1 = Component<TAdvGlowButton>(*this, "btnTab1");
  btnTab2 = Component<TAdvGlowButton>(*this, "btnTab2");
  btnTab3 = Component<TAdvGlowButton>(*this, "btnTab3");
  btnTab4 = Component<TAdvGlowButton>(*this, "btnTab4");
  btnTab5 = Component<TAdvGlowButton>(*this, "btnTab5");
  btnTab6 = Component<TAdvGlowButton>(*this, "btnTab6");
  btnTab7 = Component<TAdvGlowButton>(*this, "btnTab7");
  Label2 = Component<TLabel>(*this, "Label2");
  Label3 = Component<TLabel>(*this, "Label3");
  Label4 = Component<TLabel>(*this, "Label4");
  Label6 = Component<TLabel>(*this, "Label6");
  Label7 = Component<TLabel>(*this, "Label7");
  Label11 = Component<TLabel>(*this, "Label11");
  Image1 = Component<TImage>(*this, "Image1");
  lbFormatInfo = Component<TLabel>(*this, "lbFormatInfo");
  imgT2h = Component<TImage>(*this, "imgT2h");
  lbFormatW = Component<TLabel>(*this, "lbFormatW");
  lbFormat = Component<TLabel>(*this, "lbFormat");
  lbUpdateInfo = Component<TLabel>(*this, "lbUpdateInfo");
  imgT3h = Component<TImage>(*this, "imgT3h");
  lbUpdateW = Component<TLabel>(*this, "lbUpdateW");
  lbUpdate = Component<TLabel>(*this, "lbUpdate");
  AdvScrollBox1 = Component<TAdvScrollBox>(*this, "AdvScrollBox1");
  lbBackground = Component<TLabel>(*this, "lbBackground");
  lbInfo1 = Component<TLabel>(*this, "lbInfo1");
  lbInfo2 = Component<TLabel>(*this, "lbInfo2");
  lbInfo3 = Component<TLabel>(*this, "lbInfo3");
  lbInfo4 = Component<TLabel>(*this, "lbInfo4");
  lbInfo5 = Component<TLabel>(*this, "lbInfo5");
  lbInfo6 = Component<TLabel>(*this, "lbInfo6");
  lbRegister1 = Component<TLabel>(*this, "lbRegister1");
  lbRegister2 = Component<TLabel>(*this, "lbRegister2");
  lbRegister3 = Component<TLabel>(*this, "lbRegister3");
  lbRegisterInfo = Component<TLabel>(*this, "lbRegisterInfo");
  imgT5h = Component<TImage>(*this, "imgT5h");
  lbRegisterW = Component<TLabel>(*this, "lbRegisterW");
  lbRegister = Component<TLabel>(*this, "lbRegister");
  lbDiagnosticInfo = Component<TLabel>(*this, "lbDiagnosticInfo");
  imgT6h = Component<TImage>(*this, "imgT6h");
  pgRead = Component<TAdvCircularProgress>(*this, "pgRead");
  pgWrite = Component<TAdvCircularProgress>(*this, "pgWrite");
  lbRScanW = Component<TLabel>(*this, "lbRScanW");
  lbWScanW = Component<TLabel>(*this, "lbWScanW");
  lbScanW = Component<TLabel>(*this, "lbScanW");
  lbScan = Component<TLabel>(*this, "lbScan");
  Image12 = Component<TImage>(*this, "Image12");
  lbSmartInfo = Component<TLabel>(*this, "lbSmartInfo");
  StringGrid1 = Component<TStringGrid>(*this, "StringGrid1");
}

// The keys are the handler names a definition's "events" objects use. ReadForm throws for a name
// missing here. Other pages bind their handlers in their own Bind functions.
app::HandlerTable TfrmMainForm::Handlers() {
  return {
      {"btnTab1Click", [this](TObject* s) { btnTab1Click(s); }},
      {"lbCloseClick", [this](TObject* s) { lbCloseClick(s); }},
      {"lbCloseMouseEnter", [this](TObject* s) { lbCloseMouseEnter(s); }},
      {"lbCloseMouseLeave", [this](TObject* s) { lbCloseMouseLeave(s); }},
      {"lbMiniClick", [this](TObject* s) { lbMiniClick(s); }},
      {"lbMiniMouseEnter", [this](TObject* s) { lbMiniMouseEnter(s); }},
      {"lbMiniMouseLeave", [this](TObject* s) { lbMiniMouseLeave(s); }},
      {"Button1Click", [this](TObject* s) { Button1Click(s); }},
      {"cboDrivesChange", [this](TObject* s) { cboDrivesChange(s); }},
  };
}

// Picture 0 is the tray icon. Picture 1 is the mark FormCreate puts on pmCancel when autostart is
// set. Picture throws if either is missing.
void TfrmMainForm::CreateTray() {
  ImageList2.Add(app::Picture("tray-program"));
  ImageList2.Add(app::Picture("tray-check"));
  PopupMenu1 = new TPopupMenu(this, "PopupMenu1");
  PopupMenu1->SetImages(&ImageList2);
  pmCancel = PopupMenu1->AddItem("pmCancel", "Stay on Corner");
  FWUpdate1 = PopupMenu1->AddItem("FWUpdate1", "FW Update");
  CloseSorvanta1 = PopupMenu1->AddItem("CloseSorvanta1", "Close Sorvanta");
  pmCancel->OnClick = [this](TObject* s) { pmCancelClick(s); };
  FWUpdate1->OnClick = [this](TObject* s) { FWUpdate1Click(s); };
  CloseSorvanta1->OnClick = [this](TObject* s) { CloseSorvanta1Click(s); };
  RzTrayIcon1 = new TRzTrayIcon(this, "RzTrayIcon1");
  RzTrayIcon1->SetHint("Sorvanta");
  RzTrayIcon1->SetIcons(&ImageList2, 0);
  RzTrayIcon1->SetPopupMenu(PopupMenu1);
}

// Runs on the form's OnCreate. The selector's painter is created here, not in the constructor.
void TfrmMainForm::FormCreate(TObject*) {
  formCreated = true;
  SetClientSize(540, 390);
  // Refreshes the status of the item the constructor selected, and only when the scan listed
  // drives.
  if (!drives.empty()) cboDrivesChange(cboDrives);
  comboPainter = std::make_unique<TNComboBox>(TNComboBoxParts{*cboDrives, *app::Component<TImage>(*this, "Image5"),
                                                              *app::Component<TImage>(*this, "Image6"),
                                                              *app::Component<TImage>(*this, "Image7")});
  comboPainter->Install();
  comboPainter->PaintCombo(0, 0);
  currentTab = 1;
  freeNeedleValue = 0.0;
  healthNeedleValue = 0.0;
  busyState = kIdle;
  AdvScrollBox1->SetVertScrollPosition(0);
  // Any non-empty Run value counts as autostart. It gives pmCancel the check picture (index 1), or
  // none (index -1). It also makes FormActivate minimise the window.
  const bool autostart = !ReadAutostartValue().IsEmpty();
  pmCancel->SetImageIndex(autostart ? 1 : -1);
  autostartPresent = autostart;
}

// Runs on every activation, not just the first.
void TfrmMainForm::FormActivate(TObject*) {
  // A tab chosen before the first activation keeps its page; otherwise the first page shows.
  if (!tabChosenBeforeActivation_) ShowTabPanel(1);
  tabChosenBeforeActivation_ = false;
  // From here on, volume arrivals and removals trigger rescans, and tab clicks are no longer
  // flagged as early.
  deviceChangeBlocked = false;
  if (autostartPresent && Application) Application->Minimize();
  if (languageBase == vcl::kPictureLanguageBase) ApplyPictureCaptions();
}

// Like the destructor, it waits for the workers first.
void TfrmMainForm::FormDestroy(TObject*) {
  destroying_ = true;
  WaitForWorkers();
  // A failure to delete the lock is swallowed so that destruction goes on.
  try {
    app::DeleteDeviceChangeLock();
  } catch (...) {
  }
  delete enumerator;
  enumerator = nullptr;
}

// Each failed step returns "". For example, MS 0x00020005 and LS 0x00030007 give "2.5.3"; the low
// word of LS is not shown.
AnsiString TfrmMainForm::GetFileVersionText() {
  const std::string exe =
      Application ? Application->ExeName().str() : QCoreApplication::applicationFilePath().toStdString();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
  if (size == 0) return "";
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(exe.c_str(), handle, size, block.data())) return "";
  void* value = nullptr;
  UINT length = 0;
  // The root block "\\" holds the fixed info. The length check refuses a block too short to read
  // it.
  if (!VerQueryValueA(block.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return "";
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
  AnsiString text;
  text.sprintf("%u.%u.%u", info->dwFileVersionMS >> 16, info->dwFileVersionMS & 0xFFFF, info->dwFileVersionLS >> 16);
  return text;
}

namespace {

// What locking does for a busy state.
struct LockRow {
  std::int32_t state;
  bool hideClose;        // hide the close label
  bool disableSelector;  // disable the drive selector
  bool lockScan;         // hide the scan label too (a scan keeps it as its stop control)
};
// The kIdle row applies when locking while busyState is still 0. It hides only the scan label,
// leaving the close label and the selector usable.
constexpr std::array<LockRow, 5> kLocks = {{
    {kIdle, false, false, true},  // an unsupported drive is selected
    {kBusyReadScan, true, true, false},
    {kBusyWriteScan, true, true, false},
    {kBusySecureFormat, true, true, true},
    {kBusyFirmwareUpdate, true, true, true},
}};

// A state without a row locks everything.
const LockRow& LockFor(std::int32_t state) {
  // For example, state 7 has no row and gets the secure-format row, which hides and disables
  // everything.
  for (const auto& row : kLocks)
    if (row.state == state) return row;
  return kLocks[3];
}

// Hides or shows the click label and greys or whitens its caption together, so the two always
// agree.
void ShowAction(TLabel* click, TLabel* caption, bool shown) {
  click->SetVisible(shown);
  caption->SetFontColor(shown ? kWhite : kGrey);
}

}  // namespace

// Unlocking first shows every action, then hides them again when the selected drive is not
// supported.
void TfrmMainForm::SetBusyState(bool lock) {
  if (!lock) {
    busyState = kIdle;
    lbClose->SetVisible(true);
    cboDrives->SetEnabled(true);
    ShowAction(lbUpdate, lbUpdateW, true);
    ShowAction(lbFormat, lbFormatW, true);
    ShowAction(lbScan, lbScanW, true);
    // Whatever ends the lock, another maker's drive (or no drive) keeps its actions unreachable.
    if (!SelectedDriveSupported()) {
      ShowAction(lbUpdate, lbUpdateW, false);
      ShowAction(lbFormat, lbFormatW, false);
      ShowAction(lbScan, lbScanW, false);
    }
    if (rescanDeferred_) {
      // A volume came and went while the window was busy: rescan now that nothing holds the list.
      rescanDeferred_ = false;
      // singleShot(0) runs after the current handler has returned. If the window is busy again by
      // then, the rescan is deferred once more. If a scan is running, no rescan runs and the flag
      // stays cleared.
      QTimer::singleShot(0, this, [this] {
        if (busyState != kIdle)
          rescanDeferred_ = true;
        else if (!scanRunning)
          RescanAfterDeviceChange();
      });
    }
    return;
  }
  // Locking reads busyState, which the caller sets first. Update and format are always hidden; the
  // row decides the close label, the selector and scan.
  const LockRow& row = LockFor(busyState);
  if (row.hideClose) lbClose->SetVisible(false);
  if (row.disableSelector) cboDrives->SetEnabled(false);
  ShowAction(lbUpdate, lbUpdateW, false);
  ShowAction(lbFormat, lbFormatW, false);
  if (row.lockScan) ShowAction(lbScan, lbScanW, false);
}

void TfrmMainForm::ShowTabPanel(std::int32_t n) {
  currentTab = n;
  for (int i = 1; i <= 7; ++i)
    if (QWidget* page = FindComponent(AnsiString("plTab") + AnsiString(i))) page->setVisible(i == n);
}

// The shared handler of the tab buttons: Tag t shows page t + 1. For example, Tag 6 fills the
// SMART grid and shows plTab7. A sender that is not a glow button is ignored.
void TfrmMainForm::btnTab1Click(TObject* Sender) {
  auto* button = dynamic_cast<TAdvGlowButton*>(Sender);
  if (!button) return;
  const int tag = button->Tag;
  if (deviceChangeBlocked) tabChosenBeforeActivation_ = true;  // the window has not been activated yet
  // The drive selector is hidden on pages 4 and 5 (Tags 3 and 4).
  cboDrives->SetVisible(tag != 3 && tag != 4);
  if (tag == 6) FillSmartGrid();
  ShowTabPanel(tag + 1);
}

// Close goes through FormClose, which may keep the window open while a worker runs.
void TfrmMainForm::lbCloseClick(TObject*) { Close(); }
// The hover pictures show only while the pointer is over the label.
void TfrmMainForm::lbCloseMouseEnter(TObject*) { imgClose->SetVisible(true); }
void TfrmMainForm::lbCloseMouseLeave(TObject*) { imgClose->SetVisible(false); }

// Minimises the application and then hides it to the tray icon.
void TfrmMainForm::lbMiniClick(TObject*) {
  if (Application) Application->Minimize();
  RzTrayIcon1->MinimizeApp();
}

void TfrmMainForm::lbMiniMouseEnter(TObject*) { imgMini->SetVisible(true); }
void TfrmMainForm::lbMiniMouseLeave(TObject*) { imgMini->SetVisible(false); }

// Brings the application back from the tray.
void TfrmMainForm::Button1Click(TObject*) { RzTrayIcon1->RestoreApp(); }
