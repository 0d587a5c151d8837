// The companion program's only form (unit fmSorvanta_check): a small dialog that scans the drives,
// counts the supported ones, checks the Internet connection and shows one message in the user's
// language with one button, which opens the registration page on the invitation to register.
// Its controls come from the form definition resources/forms/CheckForm.json.
#pragma once
#include <cstdint>
#include <vector>

#include "device/DiskDevice.h"
#include "device/Records.h"
#include "discovery/DiskEnumerator.h"
#include "discovery/HardDrive.h"
#include "platform/vcl/AnsiString.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

// The messages the dialog shows.
constexpr int kCheckMessageRegister = 28;   // invitation to register online
constexpr int kCheckMessageNoNetwork = 31;  // check the network connection
constexpr int kCheckMessageNoDrive = 32;    // no supported drive found

class TMainForm : public TForm {
 public:
  // Builds the form from its definition, scans the drives (entry 0 of the list selected when there
  // are any), then creates the device.
  explicit TMainForm(QWidget* owner);
  ~TMainForm() override;

  // OnCreate: the language of the user, then the registration query, the connection test and the
  // message.
  void FormCreate(TObject* Sender);
  // Fills `drives`, `supportedCount` and ComboBox1.
  void ScanDrives();
  // Chooses the string table and the registration address for a language identifier.
  void SelectLanguage(std::uint16_t languageId);
  // The serial number of drive `index` as its identification reads it now (untrimmed); "" when it
  // does not answer.
  AnsiString GetDriveSerialNumber(std::int32_t index);
  // Message 32 without a supported drive; otherwise the serial numbers are added to the address
  // and message 28 (with the Register button) or, without a configured connection, message 31.
  void PrepareRegistration();
  // Shows message n; the button reads "Register" (message 29) when `registerFlag` is set, else
  // "OK", and is centred over its picture.
  void ShowCheckMessage(int n, int registerFlag);
  // Opens the registration page when the button registers, then closes the dialog.
  void lbGOClick(TObject* Sender);
  void lbGOMouseEnter(TObject* Sender);
  void lbGOMouseLeave(TObject* Sender);

  DiskEnumerator* enumerator = nullptr;
  DiskDevice* device = nullptr;
  std::vector<HARD_DRIVE> drives;
  std::vector<MESSAGE_REPLY> deviceReplies;
  AnsiString registrationUrl;
  std::int32_t supportedCount = 0;
  std::uint16_t languageBase = 30000;

  TImage* Image1;
  TLabel* lbMsg;
  TImage* Image2;
  TImage* imgHighlight;
  TLabel* lbOK;
  TLabel* lbGO;
  TLabel* lbLink;
  TImage* imgS28;
  TImage* imgS31;
  TImage* imgS32;
  TComboBox* ComboBox1;
};

// The program's form while it runs.
extern TMainForm* MainForm;

// The program: the application object, the form and the message loop until the form closes. An
// exception that reaches it is shown in the application's exception box. Returns the exit code.
int CheckWinMain();
