// The main window (unit MainForm): a borderless, picture-shaped 540 x 390 window with the drive
// selector at the top, seven tab pages with their tab buttons at the bottom, a close and a minimise
// label and the version label. Its controls come from the form definition
// resources/forms/MainForm.json; this class binds the ones its code uses and carries the handlers.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/FormReader.h"
#include "app/DiskAccessThread.h"
#include "app/SecureEraseThread.h"
#include "device/DiskDevice.h"
#include "device/AtaAddressing.h"
#include "device/Records.h"
#include "device/SmartAttribute.h"
#include "discovery/DiskEnumerator.h"
#include "discovery/HardDrive.h"
#include "platform/vcl/AnsiString.h"
#include "platform/vcl/CircularProgress.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/FormShape.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/GlowButton.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TrayIcon.h"
#include "platform/vcl/WebComponents.h"
#include "platform/win32/messages.h"

class TArabMsg;
class TNComboBox;

// Message box kinds of TfrmMainForm::ShowMessageBox.
constexpr std::uint8_t kBoxInformation = 1;
constexpr std::uint8_t kBoxQuestion = 2;
constexpr std::uint8_t kBoxError = 3;

// Busy states: what long operation locks the window.
constexpr std::int32_t kIdle = 0;
constexpr std::int32_t kBusyReadScan = 1;
constexpr std::int32_t kBusyWriteScan = 2;
constexpr std::int32_t kBusySecureFormat = 3;
constexpr std::int32_t kBusyFirmwareUpdate = 4;

// WM_USER+100 with wParam and lParam 119: the activation message a second start sends.
constexpr UINT kActivationMessage = WM_USER + 100;
constexpr WPARAM kActivationValue = 119;

class TfrmMainForm : public TForm {
 public:
  // Builds the window from its definition, scans the drives (a machine without a disk: message 33
  // and the application told to terminate; disks without a supported one: the companion program
  // started), creates the device, hooks the window procedure, applies the language and enables the
  // tray icon.
  explicit TfrmMainForm(QWidget* owner);
  ~TfrmMainForm() override;

  // --- life cycle, drive list and device changes ---
  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  // Rebuilds the drive list and the selector's items; the number of listed drives, 0 at once when
  // a scan runs already.
  std::int32_t ScanDrives();
  // The hooked window procedure: rescans on a volume's arrival or removal once the window has been
  // activated, then passes every message on to the saved procedure.
  void MainWindowProc(TMessage& Message);
  // major.minor.release of the executable's file version; "" when it has none.
  AnsiString GetFileVersionText();
  // Applies busyState (set by the caller) to the close label, the selector and the action labels;
  // unlocking sets busyState to 0 itself.
  void SetBusyState(bool lock);
  void ShowTabPanel(std::int32_t n);
  void btnTab1Click(TObject* Sender);
  void lbCloseClick(TObject* Sender);
  void lbCloseMouseEnter(TObject* Sender);
  void lbCloseMouseLeave(TObject* Sender);
  void lbMiniClick(TObject* Sender);
  void lbMiniMouseEnter(TObject* Sender);
  void lbMiniMouseLeave(TObject* Sender);
  // The hidden restore button's click (a second start clicks it): the application back from the tray.
  void Button1Click(TObject* Sender);

  // --- localisation and message boxes ---
  // Chooses the string table and the registration address for a language identifier.
  void SelectLanguage(std::uint16_t languageId);
  // Writes the localized captions, hints, tray-menu captions and grid header; sizes the SMART grid's
  // columns; arranges the labels whose size depends on the language.
  void ApplyLanguage();
  void ArrangeLanguageLayout();
  // The scan caption's layout for the language: a fixed word-wrapped box, or automatic size at
  // `top` centred over the button picture.
  void ArrangeScanCaption(int top);
  // The only message box of the window: kind 1 information, 2 question, 3 error. True only when a
  // question was answered with its first button ("Yes", or `first` when given).
  bool ShowMessageBox(const AnsiString& text, std::int32_t number, const AnsiString& second, const AnsiString& first,
                      std::uint8_t kind);
  // Shows the caption pictures of the picture language in place of the texts.
  void ApplyPictureCaptions();
  // Text n of the chosen table.
  AnsiString Message(int n) const;

  // --- drive status tab ---
  // The selector's OnChange: locks the action labels for a drive that is not supported, refreshes
  // the drive status and, on the SMART page, the grid.
  void cboDrivesChange(TObject* Sender);
  // Reads and shows the selected drive's status (the drive status tab).
  void RefreshDriveStatus();
  // Fills the SMART grid for the selected drive (the SMART details tab).
  void FillSmartGrid();
  // OnTimer of tmrLife: the periodic refresh (skipped while a refresh is already running).
  void tmrLifeTimer(TObject* Sender);
  // OnTimer of tmrFree / tmrARS: one 10 ms step of the free-space / health needle.
  void tmrFreeTimer(TObject* Sender);
  void tmrARSTimer(TObject* Sender);
  // Draws the needle for value 0..100 on a transparent 172 x 172 picture; a negative value hides it.
  void DrawGaugeNeedle(TImage* picture, std::int32_t value);
  // The digit displays; a negative value (below 0 for the link speed) hides the display, so does a
  // leading digit above 9.
  void ShowCapacity(std::int32_t gigabytes);
  void ShowFreeSpace(std::int32_t gigabytes);
  void ShowHealth(std::int32_t percent);
  void ShowSataSpeed(double gigabitsPerSecond);
  void ShowPowerOnHours(std::int32_t hours);
  // OnDrawCell of StringGrid1: grey stripes, the dark header and flagged rows in red.
  void StringGrid1DrawCell(TObject* Sender, int ACol, int ARow, const QRect& Rect);
  // OnClick of StringGrid1: repaints the grid; reads nothing from the drive.
  void StringGrid1Click(TObject* Sender);

  // --- secure format tab ---
  // OnClick of lbFormat: the frozen-security check with its replug question, the confirmation,
  // then the erase of the chosen drive on a SecureEraseThread.
  void lbFormatClick(TObject* Sender);
  void lbFormatMouseEnter(TObject* Sender);
  void lbFormatMouseLeave(TObject* Sender);
  // Reads the IDENTIFY data of the drive the format was started for (found again by its serial
  // number and model) into its record; false when it is gone or the read fails.
  bool ReidentifyDrive();
  // The erase thread's termination handler: the selector refilled and reselected, message 16 or 17,
  // the window unlocked.
  void SecureFormatDone(TObject* Sender);

  // --- diagnostic scan tab ---
  // OnClick of lbScan: starts the scan (read pass, then write pass) or, while it runs, stops it.
  void lbScanClick(TObject* Sender);
  void lbScanMouseEnter(TObject* Sender);
  void lbScanMouseLeave(TObject* Sender);
  // Every 450 ms while a pass runs: the running pass's ring follows the progress on every third tick.
  void tmrScanTimer(TObject* Sender);
  // Fill the records for the pass and start its DiskAccess on the selected drive.
  void StartReadScan();
  void StartWriteScan();
  // The passes' completion callbacks (GUI thread, after the pass's thread has run).
  void ReadScanDone();
  void WriteScanDone();

  // --- tray icon and autostart ---
  // The autostart value "Sorvanta" under the current user's Run key; "" when it or the key is absent
  // (or when the value is not a text).
  AnsiString ReadAutostartValue();
  // Writes the value and reads it back: true when it reads back exactly. False when the Run key
  // cannot be opened; a refused write raises the registry's exception.
  bool WriteAutostartValue(const AnsiString& path);
  // True when the value was deleted.
  bool DeleteAutostartValue();
  // The tray menu: autostart on / off by the item's picture (the executable's path, quoted);
  // close. The firmware-update item is FWUpdate1Click below.
  void pmCancelClick(TObject* Sender);
  void CloseSorvanta1Click(TObject* Sender);

  // --- drive selector painting ---
  // Draws `text` centred on the emptied selector (the banners "SCAN DEVICES ..." and "SECURE
  // FORMAT ..."); the selector's next fill removes it.
  void DrawSelectorBanner(const AnsiString& text);

  // A drive is of the supported lines when its model begins with "VANTREL QX" or "Zelvo".
  static bool IsSupportedDrive(const HARD_DRIVE& drive);

  // --- firmware update tab and registration page ---
  // The Go button: busy state 4, then the check.
  void lbUpdateClick(TObject* Sender);
  void lbUpdateMouseEnter(TObject* Sender);
  void lbUpdateMouseLeave(TObject* Sender);
  // The selected supported drive's firmware name; "" for none, another maker's drive or a failed read.
  AnsiString GetFirmwareName();
  // Asks the update service, then the user, and starts the download; unlocks the window unless a
  // download runs (its end unlocks it).
  void CheckFirmwareUpdate();
  // The text between the first `key` of `text` and the first `marker` that begins after the key's
  // first character; "" without either.
  static AnsiString ExtractTaggedValue(const AnsiString& text, const AnsiString& key, const AnsiString& marker);
  void WebCopy1CopyCancel(TObject* Sender);
  // The download's end: message 51 after a cancel, the error message after a failure, otherwise
  // the download folder opened; then the window unlocked.
  void WebCopy1CopyDone(TObject* Sender);
  // The tray menu's firmware-update item: the companion program when no supported drive is listed,
  // otherwise the check of the selected drive while the window is idle (nothing while it is busy or
  // while another maker's drive is selected).
  void FWUpdate1Click(TObject* Sender);
  // Starts the companion program Sorvanta_check from the program's folder, without waiting.
  void StartCompanion();
  // Opens the registration page with the supported drives' serial numbers.
  void lbRegisterClick(TObject* Sender);
  void lbRegisterMouseEnter(TObject* Sender);
  void lbRegisterMouseLeave(TObject* Sender);
  // The serial number the scan found for drive `index` of the list, once the drive answers an
  // identification; "" otherwise.
  AnsiString GetDriveSerialNumber(std::int32_t index);

  // --- members (5.102) ---
  DiskEnumerator* enumerator = nullptr;
  DiskDevice* device = nullptr;
  std::vector<HARD_DRIVE> drives;
  std::vector<MESSAGE_REPLY> deviceReplies;
  TWndMethod savedWindowProc;
  std::unique_ptr<TNComboBox> comboPainter;  // created by FormCreate
  bool formCreated = false;
  bool scanRunning = false;
  bool deviceChangeBlocked = true;
  std::int32_t supportedCount = 0;
  std::int32_t currentTab = 1;
  AnsiString registrationUrl;
  std::uint16_t languageBase = 30000;
  bool autostartPresent = false;
  std::int32_t busyState = kIdle;
  TArabMsg* pictureBox = nullptr;

  // --- members of the drive status tab ---
  HARD_DRIVE* selectedDrive = nullptr;  // the drives entry of the selector's item
  double freeNeedleValue = 0.0;
  double freeNeedleStep = 1.0;
  double freeNeedleTarget = 0.0;
  double healthNeedleValue = 0.0;
  double healthNeedleStep = 1.0;
  double healthNeedleTarget = 0.0;
  double sataSpeed = 0.0;
  std::vector<SMART_ATTRIBUTE_DATA> smartRows;

  // --- members of the SMART details tab ---
  // Flag i is 1 when SMART list entry i (grid row i + 1) is below its threshold. As many flags as
  // the SMART list can hold rows.
  static constexpr std::size_t kSmartFlagCount = 30;
  // A SMART cell's text starts this far from the cell's left edge.
  static constexpr int kSmartCellTextLeft = 6;
  std::array<std::int32_t, kSmartFlagCount> smartRowFlags{};

  // --- members of the secure format tab ---
  std::int32_t formatItemIndex = 0;
  std::uint8_t formatResult = 0;
  SecureFormatParams formatParams;
  SecureEraseThread* formatThread = nullptr;  // frees itself; only valid while formatRunning

  // --- members of the diagnostic scan tab ---
  PARAM_LIST scanParams;
  REPLY_LIST scanReply;
  CRITICAL_SECTION scanBufferLock;
  CRITICAL_SECTION scanReplyLock;
  DiskAccess* scanThread = nullptr;  // frees itself; only valid while a pass runs
  std::int32_t scanTicks = 0;

  // --- components (from the form definition) ---
  TRzFormShape* RzFormShape1;
  TLabel* lbClose;
  TImage* imgClose;
  TLabel* lbMini;
  TImage* imgMini;
  TLabel* lbVersion;
  TComboBox* cboDrives;
  TButton* Button1;
  TAdvPanel* plTab1;
  TAdvPanel* plTab2;
  TAdvPanel* plTab3;
  TAdvPanel* plTab4;
  TAdvPanel* plTab5;
  TAdvPanel* plTab6;
  TAdvPanel* plTab7;
  TAdvGlowButton* btnTab1;
  TAdvGlowButton* btnTab2;
  TAdvGlowButton* btnTab3;
  TAdvGlowButton* btnTab4;
  TAdvGlowButton* btnTab5;
  TAdvGlowButton* btnTab6;
  TAdvGlowButton* btnTab7;
  // drive status page
  TLabel* Label2;
  TLabel* Label3;
  TLabel* Label4;
  TLabel* Label6;
  TLabel* Label7;
  TLabel* Label11;
  TImage* Image1;
  TImage* imgFree;
  TImage* imgARS;
  TImage* imgFree1;
  TImage* imgFree2;
  TImage* imgFree3;
  TImage* imgLife1;
  TImage* imgLife2;
  TImage* imgLife3;
  TImage* imgCap1;
  TImage* imgCap2;
  TImage* imgCap3;
  TImage* imgCap4;
  TImage* imgSata1;
  TImage* imgDot;
  TImage* imgSata2;
  TImage* imgHours1;
  TImage* imgHours2;
  TImage* imgHours3;
  TImage* imgHours4;
  TImage* imgHours5;
  TImage* imgTemp1;
  TImage* imgTemp2;
  TTimer* tmrFree;
  TTimer* tmrARS;
  TTimer* tmrLife;
  // secure format page
  TLabel* lbFormatInfo;
  TImage* imgT2;
  TImage* imgT2h;
  TLabel* lbFormatW;
  TLabel* lbFormat;
  // firmware update page
  TLabel* lbUpdateInfo;
  TImage* imgT3h;
  TLabel* lbUpdateW;
  TLabel* lbUpdate;
  // information page
  TAdvScrollBox* AdvScrollBox1;
  TLabel* lbBackground;
  TLabel* lbInfo1;
  TLabel* lbInfo2;
  TLabel* lbInfo3;
  TLabel* lbInfo4;
  TLabel* lbInfo5;
  TLabel* lbInfo6;
  // registration page
  TLabel* lbRegister1;
  TLabel* lbRegister2;
  TLabel* lbRegister3;
  TLabel* lbRegisterInfo;
  TImage* imgT5h;
  TLabel* lbRegisterW;
  TLabel* lbRegister;
  // diagnostic scan page
  TLabel* lbDiagnosticInfo;
  TImage* imgT6h;
  TAdvCircularProgress* pgRead;
  TAdvCircularProgress* pgWrite;
  TLabel* lbRScanW;
  TLabel* lbWScanW;
  TLabel* lbScanW;
  TLabel* lbScan;
  TLabel* lbRRet;
  TLabel* lbWRet;
  TTimer* tmrScan;
  // SMART details page
  TImage* Image12;
  TLabel* lbSmartInfo;
  TStringGrid* StringGrid1;
  // non-visual components
  TImageList ImageList2;
  TPopupMenu* PopupMenu1;
  TMenuItem* pmCancel;
  TMenuItem* FWUpdate1;
  TMenuItem* CloseSorvanta1;
  TRzTrayIcon* RzTrayIcon1;
  TAdvTaskDialog tdQuestion;
  TAdvTaskDialog tdInfo;
  TAdvTaskDialog tdError;
  TWebPost WebPost1;
  TWebCopy* WebCopy1 = nullptr;

 private:
  // Binds the components the code uses; every one must be in the definition.
  void BindComponents();
  // The event handlers by the names the form definition uses.
  app::HandlerTable Handlers();
  // Creates the tray icon, its menu and their pictures.
  void CreateTray();
  // Steps 1 to 6 of a device-change rescan, under the device-change lock.
  void RescanAfterDeviceChange();
  // Binds the firmware-update and registration pages' handlers and the web components.
  void BindWebComponents();

  // A volume broadcast that came while the window was busy: the rescan runs when it is unlocked.
  bool rescanDeferred_ = false;
  // A tab button was clicked before the window's first activation: the activation keeps its page.
  bool tabChosenBeforeActivation_ = false;

  // --- the selector's items and banner ---
  // One item per entry of `drives`: display name and " [C:D:]".
  void FillSelectorItems();

  // --- worker threads and closing ---
  // OnClose: while a worker thread holds the drive and the device the window stays open; it closes
  // once the worker has ended.
  void FormClose(TObject* Sender, TCloseAction& Action);
  // True while a worker thread uses `device` and a drive record.
  bool WorkerRunning() const;
  // Serves the GUI thread until every worker has ended (before the window frees what they use).
  void WaitForWorkers();
  // Called by a worker's completion: the close asked for meanwhile goes ahead.
  void CloseIfPending();
  bool closePending_ = false;
  bool destroying_ = false;

  // --- diagnostic scan tab ---
  void BindScanComponents();
  // Fills scanParams with the pass's set, resets scanReply with its completion and starts the thread.
  void StartScanPass(bool writePass);
  // The end of a scan: the caption back to message 49 and the click label shown.
  void EndScan();
  // The scan caption with message n, laid out.
  void SetScanCaption(int n);
  // A pass holds the device: its thread has not run its completion yet, or the read pass waits
  // for the GUI thread's own device calls to return (scanStartPending_).
  bool scanPassRunning_ = false;
  HARD_DRIVE scanDrive_;          // the record the passes test (a copy: rescans cannot free it)
  bool scanCancelled_ = false;    // the user cancelled the running scan: no further pass starts

  // --- one user of the device at a time ---
  // The GUI thread's synchronous device calls (the status refresh, the SMART fill, the registration's
  // identification) serve the message queue in their waits, where a click may start a scan. A scan
  // started while one of them is under way waits for it: its read pass starts once the last of them
  // has returned, so the test thread and the GUI thread never use `device` at the same time.
  class DeviceUse {
   public:
    explicit DeviceUse(TfrmMainForm& form);
    ~DeviceUse();
    DeviceUse(const DeviceUse&) = delete;
    DeviceUse& operator=(const DeviceUse&) = delete;

   private:
    TfrmMainForm& form_;
  };
  int deviceUsers_ = 0;            // GUI device call sequences under way
  bool scanStartPending_ = false;  // a scan's read pass waits for them
  // Starts the read pass that waited for the GUI's device calls; a close asked for meanwhile ends
  // the scan instead.
  void StartPendingScan();
  // The end of a scan whose read pass never started: "User Cancel" under the read ring.
  void EndScanBeforeReadPass();

  // --- secure format tab ---
  void BindFormatComponents();
  // The drive the format was started for, by its serial number and model; null when it is gone.
  HARD_DRIVE* FormatDriveRecord();
  // Refusals before any security command: the system's drive, a volume that cannot be locked.
  bool HoldsSystemVolume(const HARD_DRIVE& drive) const;
  bool LockFormatVolumes(const HARD_DRIVE& drive);
  void ReleaseFormatVolumes();
  // Error box with message n.
  void ShowFormatError(int n);
  bool formatRunning_ = false;
  AnsiString formatSerial_;           // identity of the chosen drive
  AnsiString formatModel_;
  HARD_DRIVE formatDrive_;            // the record the thread erases (a copy: rescans cannot free it)
  std::vector<HANDLE> formatVolumes_;  // volume handles holding their lock during the erase

  // --- drive status and SMART details tabs ---
  // Binds the two tabs' components and their timer and grid handlers.
  void BindStatusComponents();
  // The selected drive's record (null without a selected item); looked up afresh before every
  // device call, as a rescan during a call's waits may rebuild `drives`.
  HARD_DRIVE* SelectedDriveRecord();
  // True when the selector's item is a drive of the supported lines: the only drives the window's
  // actions (secure format, diagnostic scan, firmware update) may touch.
  bool SelectedDriveSupported();
  // One refresh pass; false when the selected drive went away in the middle.
  bool RefreshDriveStatusOnce();
  // Clears the displays that only a supported drive fills.
  void ClearDriveSpecificDisplays();
  // Puts the digit source prefix + digit's picture into each target; false (targets hidden) when
  // a digit has no source.
  bool ShowDigits(const std::vector<TImage*>& targets, const std::vector<int>& digits, const char* prefix,
                  bool makeVisible);
  // One step of a needle (value moves by step towards target, drawn, timer re-armed until there).
  void NeedleTick(TTimer* timer, TImage* picture, double& value, double step, double target);

  bool refreshRunning_ = false;      // a refresh is in its device calls or its warning box
  bool refreshAgain_ = false;        // the selector changed meanwhile: refresh once more after it
  bool healthWarningOpen_ = false;   // the low-health message box is open
};
