/*
 * Builds the dialog from its form definition and fills `drives` and the combo box when
 * constructed, then on OnCreate picks the language's string table, adds the supported drives'
 * serial numbers to the registration address and shows one message. The members carry state
 * between the steps, so their order matters. ScanDrives must run before PrepareRegistration, which
 * reads `drives` and `supportedCount`. SelectLanguage must run before PrepareRegistration, because
 * it assigns `registrationUrl`, which the query is then appended to, and it sets `languageBase`,
 * from which every message is looked up. The button's Tag, set by ShowCheckMessage, decides in
 * lbGOClick whether the address is opened.
 */
#include "check/CheckForm.h"

#include <memory>
#include <string>

#include "app/DriveCall.h"
#include "app/DriveScan.h"
#include "app/FormReader.h"
#include "device/ErrorTable.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Localisation.h"
#include "platform/vcl/StringTables.h"
#include "platform/vcl/WebAddress.h"
#include "platform/win32/internet.h"
#include "platform/win32/shell.h"

// Filled in through Application->CreateForm and set back to null by CheckWinMain once the
// application object is gone.
TMainForm* MainForm = nullptr;

namespace {

// The companion's drive event log: the main program's log beside it stays as the main program wrote it.
constexpr const char* kEventLogName = "CheckEventLog.log";

}  // namespace

TMainForm::TMainForm(QWidget* owner) : TForm(owner, "MainForm") {
  // 1.
  app::ReadForm(*this, app::FormDefinition("CheckForm"),
                {{"lbGOClick", [this](TObject* s) { lbGOClick(s); }},
                 {"lbGOMouseEnter", [this](TObject* s) { lbGOMouseEnter(s); }},
                 {"lbGOMouseLeave", [this](TObject* s) { lbGOMouseLeave(s); }}});
  using app::Component;
  Image1 = Component<TImage>(*this, "Image1");
  lbMsg = Component<TLabel>(*this, "lbMsg");
  Image2 = Component<TImage>(*this, "Image2");
  imgHighlight = Component<TImage>(*this, "imgHighlight");
  lbOK = Component<TLabel>(*this, "lbOK");
  lbGO = Component<TLabel>(*this, "lbGO");
  lbLink = Component<TLabel>(*this, "lbLink");
  imgS28 = Component<TImage>(*this, "imgS28");
  imgS31 = Component<TImage>(*this, "imgS31");
  imgS32 = Component<TImage>(*this, "imgS32");
  ComboBox1 = Component<TComboBox>(*this, "ComboBox1");
  lbLink->SetCaption("http://" + AnsiString(vcl::MakerHost()));
  // Assigned after every component has been looked up, because FormCreate uses lbMsg, lbOK and
  // Image2.
  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  // 2.
  enumerator = new DiskEnumerator(kEventLogName);
  // Needs the enumerator created just above and ComboBox1 already looked up.
  ScanDrives();
  if (!drives.empty()) ComboBox1->SetItemIndex(0);
  // 3.
  device = new DiskDevice();
}

// Both pointers are owned by the form; deleting a null one does nothing.
TMainForm::~TMainForm() {
  delete device;
  delete enumerator;
}

void TMainForm::FormCreate(TObject*) {
  SelectLanguage(GetUserDefaultLangID());
  PrepareRegistration();
}

void TMainForm::ScanDrives() {
  // 1.
  enumerator->ClearRecognitionFilter();
  // The filter is cleared first so that every recognised drive is listed.
  enumerator->Enumerate(drives);
  // 2, 3.
  supportedCount = 0;
  // The combo box gets one entry per drive in the same order, so an item index is also an index
  // into `drives`.
  ComboBox1->Items().Clear();
  for (const HARD_DRIVE& drive : drives) {
    if (app::IsSupportedModel(drive)) ++supportedCount;
    ComboBox1->Items().Add(app::DriveEntryText(drive));
  }
}

// Message n is string languageBase + n; with the default base 30000, message 28 is string 30028.
void TMainForm::SelectLanguage(std::uint16_t languageId) {
  const vcl::LanguageChoice choice = vcl::ChooseLanguage(languageId);
  languageBase = choice.base;
  registrationUrl = vcl::RegistrationAddress(choice.folder);
}

AnsiString TMainForm::GetDriveSerialNumber(std::int32_t index) {
  // An index of -1 or one past the end returns "" without sending anything.
  if (index < 0 || index >= static_cast<std::int32_t>(drives.size()) || !device) return "";
  HARD_DRIVE& drive = drives[static_cast<std::size_t>(index)];
  // 1, 2.
  app::DriveCall call(drive);
  const std::uint8_t result = device->Identify(call.path, deviceReplies, call.address, 0, 0, 0, drive.identify);
  // The returned registers are stored in the drive's record whatever the result was.
  call.StoreRegisters(drive);
  // 3.
  if (result != kResultPass || drive.identify.valid != 1) return "";
  return drive.identify.serialNumber;
}

void TMainForm::PrepareRegistration() {
  // 1.
  if (supportedCount == 0) {
    // The button keeps flag 0 and reads OK, so a click only closes the dialog.
    ShowCheckMessage(kCheckMessageNoDrive, 0);
    return;
  }
  // 2. The same query as the main program's registration page: trimmed, escaped, joined by "&".
  std::vector<std::string> serials;
  // A supported drive that does not answer still adds an empty entry to the query.
  for (std::size_t i = 0; i < drives.size(); ++i)
    if (app::IsSupportedModel(drives[i])) serials.push_back(GetDriveSerialNumber(static_cast<std::int32_t>(i)).str());
  registrationUrl += vcl::RegistrationQuery(serials);
  // 3.
  DWORD flags = 0;
  // Only the function's result is used; `flags` is not read.
  if (InternetGetConnectedState(&flags, 0))
    ShowCheckMessage(kCheckMessageRegister, 1);
  else
    ShowCheckMessage(kCheckMessageNoNetwork, 0);
}

void TMainForm::ShowCheckMessage(int n, int registerFlag) {
  // 1.
  lbMsg->SetCaption(LoadStr(languageBase + n));
  // 2.
  lbOK->Tag = registerFlag;
  // A Tag of 1 is what makes lbGOClick open the address.
  lbOK->SetCaption(registerFlag ? LoadStr(languageBase + 29) : AnsiString("OK"));
  // 3. Centred over the button picture with the width of the new caption.
  lbOK->SetLeft(Image2->Left() + (Image2->Width() - lbOK->Width()) / 2);
}

void TMainForm::lbGOClick(TObject*) {
  // Tag is set on lbOK, but the click arrives on lbGO.
  if (lbOK->Tag > 0) ShellExecuteA(nullptr, "open", registrationUrl.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  Close();
}

void TMainForm::lbGOMouseEnter(TObject*) { imgHighlight->SetVisible(true); }
void TMainForm::lbGOMouseLeave(TObject*) { imgHighlight->SetVisible(false); }

// The catch handlers check Application because the exception may come from constructing the
// application object itself.
int CheckWinMain() {
  std::unique_ptr<TApplication> application;
  try {
    application = std::make_unique<TApplication>();
    Application->Title = "Sorvanta";
    Application->Initialize();
    Application->CreateForm(MainForm);
    Application->Run();
  } catch (const Exception& e) {
    if (Application) Application->ShowException(e);
  } catch (...) {
    if (Application) Application->ShowException(Exception(""));
  }
  application.reset();
  // Cleared so that the global no longer refers to the form once the application object has gone.
  MainForm = nullptr;
  // Returns 0 even when an exception was shown.
  return 0;
}
