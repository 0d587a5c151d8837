// The two web components of the windows: TWebPost sends one HTTP POST and waits for the whole
// answer while the GUI thread's messages are served; TWebCopy downloads files over HTTP in the
// background with its own progress dialog and reports cancel and completion on the GUI thread.
// Both run on libcurl, each request on a thread of its own, with the system's proxy as this
// platform states it (http_proxy, https_proxy and no_proxy, to whose list the name localhost and
// the loopback addresses are added). Neither keeps more than a bounded part of an answer in
// memory: the answer of TWebPost has a size limit, and TWebCopy writes what arrives to the file
// through a fixed buffer.
#pragma once
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/AnsiString.h"
#include "platform/vcl/Graphics.h"
#include "platform/win32/types.h"

class QSaveFile;
class QTimer;

namespace vcl {
class WebTransfer;
struct CopyTransfer;
}
class QLabel;
class QProgressBar;
class QPushButton;

// The system's texts of the Internet errors the components report.
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;

namespace vcl {
// The English system text of an Internet error above; "" for another number.
const char* InternetErrorText(DWORD error);
// The hosts reached without a proxy, as libcurl's no-proxy list: what no_proxy (or NO_PROXY) names,
// plus localhost, 127.0.0.0/8 and ::1 (a lone "*" stays alone: every host directly). The library
// matches the list against the host as the address writes it (a name by itself or its domain, an
// address literal by its range), never against what a name resolves to: another name of this
// machine goes through the proxy.
std::string NoProxyHosts();
}  // namespace vcl

class TWebPost {
 public:
  AnsiString Agent = "WebPost";  // the user-agent text
  AnsiString Server;             // host name or address
  int Port = 0;                  // 0: port 80
  AnsiString Action;             // request target, sent as given (the caller escapes it)
  int Timeout = 30000;           // milliseconds the whole request may take
  QWidget* Owner = nullptr;      // window of the error box
  // The longest answer body taken (an answer of the update service is one short line); a longer
  // one ends the request as a failure while reading.
  static constexpr qint64 kDefaultMaxAnswer = 64 * 1024;
  qint64 MaxAnswer = kDefaultMaxAnswer;

  // Sends the POST (empty body, "Content-Type: application/x-www-form-urlencoded") and waits for
  // the whole answer, serving the GUI thread's messages. True when an answer came, whatever its
  // HTTP status, with its body in Response (a redirect is such an answer: it is not followed).
  // False when the request could not be sent or no answer began in time: the component then shows
  // its error box with the system's text (LastError holds the error number). A failure while the
  // answer is read fails without the box: an answer that is not HTTP, longer than MaxAnswer, cut
  // short or malformed, one whose head came and whose body did not in time. The program's quit
  // stops the wait at once, also without the box.
  bool Execute();

  AnsiString Response;
  DWORD LastError = 0;
  // The most answer bytes the component held at once during the last Execute.
  qint64 HeldBytesHighWater() const { return heldHighWater_; }

 private:
  qint64 heldHighWater_ = 0;
};

// How the last copy of a TWebCopy ended: Failed for the transfer (no answer, an HTTP status other
// than 200, a body that did not arrive whole, was empty or passed the size limit), WriteFailed when the file
// could not be named, created, written or given its name.
enum class TWebCopyResult { None, Done, Failed, Cancelled, WriteFailed };

struct TWebCopyItem {
  AnsiString URL;
  AnsiString TargetDir;
  AnsiString TargetFilename;
};

// The texts of the progress dialog.
struct TWebCopyTexts {
  AnsiString DlgCaption = "Downloading";
  AnsiString DlgDwnload = "Downloading";
  AnsiString DlgCopying = "Copying";
  AnsiString DlgUpload = "Uploading";
  AnsiString DlgFileLabel = "File :";
  AnsiString DlgFileOfLabel = "of";
  AnsiString DlgFromServerLabel = "from";
  AnsiString DlgToServerLabel = "to";
  AnsiString DlgProgressLabel = "Progress :";
  AnsiString DlgRateLabel = "Transfer rate :";
  AnsiString DlgTimeLabel = "Estimated time left :";
  AnsiString DlgCompleted = "completed";
  AnsiString DlgCancel = "Cancel";
  AnsiString DlgClose = "Close";
  AnsiString DlgOpenFile = "Open file";
  AnsiString DlgOpenFolder = "Open folder";
};

class TWebCopy : public QObject {
 public:
  // `owner` (the main window, when it is a widget) is the window the progress dialog opens over.
  explicit TWebCopy(QObject* owner = nullptr);
  ~TWebCopy() override;

  std::vector<TWebCopyItem> Items;
  TWebCopyTexts Texts;
  AnsiString Agent = "WebCopy";
  bool ShowDialog = true;
  bool AlwaysOnTop = true;
  bool ShowServer = false;
  bool ShowOpenFile = false;
  bool ShowOpenFolder = false;
  int Timeout = 30000;  // milliseconds a transfer may go without data
  // The largest file taken; a longer body (announced or arriving) fails the item.
  static constexpr qint64 kDefaultMaxFileSize = qint64{2} * 1024 * 1024 * 1024;
  qint64 MaxFileSize = kDefaultMaxFileSize;
  // The transfer's receive buffer, and the most body bytes waiting to be written to the file.
  static constexpr qint64 kReadBuffer = 64 * 1024;
  int Tag = 0;
  TNotifyEvent OnCopyCancel;  // the dialog's Cancel button, before the copy stops
  TNotifyEvent OnCopyDone;    // after the copy ended in any way and the dialog closed

  // Starts copying the items one after the other and returns. Each item is written as it arrives
  // under a temporary name in its folder and gets its own name only once it arrived whole and is
  // not empty: an HTTP 200 answer with all the bytes its Content-Length announced (one length,
  // however often it is announced), or a chunked body up to its closing chunk, and at least one
  // byte. A failed or cancelled item leaves no file behind. Redirects are followed on the same
  // host (scheme, host and port; up to five); another host is never contacted. False (and nothing
  // started) while a copy runs.
  bool ThreadExecute();
  bool Busy() const { return running_; }
  // What the dialog's Cancel button does: the transfer stops at once, its part file goes, and the
  // copy ends (OnCopyDone) as soon as the transfer's thread has stopped.
  void Cancel();

  TWebCopyResult LastResult() const { return lastResult_; }
  AnsiString LastErrorText() const { return lastError_; }
  // The progress dialog while a copy runs with it, else null.
  QDialog* ProgressDialog() const { return dialog_; }
  // The most bytes of answers the component held in memory at once (the body bytes waiting for the
  // file, or a line of the head) since the last ThreadExecute.
  qint64 HeldBytesHighWater() const;

 private:
  void StartItem();
  // The current item's transfer ended (GUI thread).
  void EndItem();
  void Finish(TWebCopyResult result, const AnsiString& error);
  void UpdateDialog(qint64 received, qint64 total);
  void CreateDialog();

  std::unique_ptr<vcl::WebTransfer> transfer_;
  std::unique_ptr<vcl::CopyTransfer> copy_;
  QTimer* refresh_ = nullptr;
  std::atomic<qint64> heldHighWater_{0};
  std::unique_ptr<QSaveFile> file_;
  QPointer<QDialog> dialog_;
  QLabel* fileLabel_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QLabel* rateLabel_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QProgressBar* bar_ = nullptr;
  std::size_t item_ = 0;
  bool running_ = false;
  bool cancelled_ = false;
  qint64 startedMs_ = 0;
  TWebCopyResult lastResult_ = TWebCopyResult::None;
  AnsiString lastError_;
};
