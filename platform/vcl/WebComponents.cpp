#include "platform/vcl/WebComponents.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Threads.h"

namespace vcl {
namespace {

struct InternetError {
  DWORD number;
  const char* text;
};
constexpr std::array<InternetError, 6> kInternetErrors = {{
    {ERROR_INTERNET_TIMEOUT, "The operation timed out"},
    {ERROR_INTERNET_INVALID_URL, "The URL is invalid"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name or address could not be resolved"},
    {ERROR_INTERNET_CANNOT_CONNECT, "A connection with the server could not be established"},
    {ERROR_INTERNET_CONNECTION_ABORTED, "The connection with the server was terminated abnormally"},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server response could not be parsed"},
}};

// The Internet error a failed transfer stands for; `reading` when it failed after the request had
// gone out, while its answer was read.
struct TransferFailure {
  DWORD error;
  bool reading;
};
TransferFailure InternetErrorOf(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return {ERROR_INTERNET_INVALID_URL, false};
    case CURLE_UNSUPPORTED_PROTOCOL:  // the scheme is checked before: an answer that is not HTTP
    case CURLE_WEIRD_SERVER_REPLY:
      return {ERROR_HTTP_INVALID_SERVER_RESPONSE, true};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {ERROR_INTERNET_NAME_NOT_RESOLVED, false};
    case CURLE_COULDNT_CONNECT:
      return {ERROR_INTERNET_CANNOT_CONNECT, false};
    case CURLE_OPERATION_TIMEDOUT:
      return {ERROR_INTERNET_TIMEOUT, false};
    case CURLE_SEND_ERROR:
      return {ERROR_INTERNET_CONNECTION_ABORTED, false};
    default:
      // Cut, malformed or refused by the component's own limits.
      return {ERROR_INTERNET_CONNECTION_ABORTED, true};
  }
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// One request's handle with what both components share: the address and the agent, HTTP/1.1 over
// http or https only, no redirect followed by the library, `buffer` bytes handed on at a time, and
// the system's proxy. The library reads http_proxy and https_proxy itself (only the lower-case
// http_proxy, as everywhere on this platform): a plain-HTTP request goes to an HTTP proxy as a
// proxied request in absolute form, an HTTPS one through CONNECT; the hosts reached directly are
// NoProxyHosts(). The proxy's answer to CONNECT is not taken for the server's head.
EasyHandle NewRequest(const std::string& url, const AnsiString& agent, long buffer) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  EasyHandle easy(curl_easy_init());
  if (!easy) return easy;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, buffer);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, NoProxyHosts().c_str());
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  return easy;
}

// Raises `mark` to `value` (one thread writes it).
void RaiseHighWater(std::atomic<qint64>& mark, qint64 value) {
  if (value > mark.load(std::memory_order_relaxed)) mark.store(value, std::memory_order_relaxed);
}

}  // namespace

std::string NoProxyHosts() {
  // As the library reads it when it is given no list: no_proxy, else NO_PROXY.
  const char* named = std::getenv("no_proxy");
  if (named == nullptr) named = std::getenv("NO_PROXY");
  const std::string hosts = named != nullptr ? named : "";
  if (hosts == "*") return hosts;  // every host directly (only a lone "*" means that)
  return hosts + (hosts.empty() ? "" : ",") + "localhost,127.0.0.0/8,::1";
}

const char* InternetErrorText(DWORD error) {
  for (const auto& e : kInternetErrors)
    if (e.number == error) return e.text;
  return "";
}

// A request run on a thread of its own through a multi handle, so that Stop from another thread
// wakes it at once; its end is reported on the thread of a receiving object.
class WebTransfer {
 public:
  WebTransfer() : multi_(curl_multi_init()) {}
  ~WebTransfer() {
    Stop();
    Join();
    curl_multi_cleanup(multi_);
  }
  WebTransfer(const WebTransfer&) = delete;
  WebTransfer& operator=(const WebTransfer&) = delete;

  // Runs `job` on the transfer's thread; `ended` runs afterwards on `receiver`'s thread (never once
  // the receiver is gone).
  void Start(QObject* receiver, std::function<void()> job, std::function<void()> ended) {
    thread_ = std::thread([receiver, job = std::move(job), ended = std::move(ended)] {
      NameCurrentThread("WebTransfer");
      job();
      QMetaObject::invokeMethod(receiver, ended, Qt::QueuedConnection);
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Any thread: the transfer ends at once (CURLE_ABORTED_BY_CALLBACK) and no other starts.
  void Stop() {
    stopped_ = true;
    curl_multi_wakeup(multi_);
  }
  bool Stopped() const { return stopped_; }

  // Transfer thread: drives `easy` to its end. `overdue`, asked at least every 100 ms, ends it as
  // timed out when it holds.
  CURLcode Perform(CURL* easy, const std::function<bool()>& overdue) {
    if (!multi_ || curl_multi_add_handle(multi_, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_FAILED_INIT;
    for (bool ended = false; !ended;) {
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) break;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        result = message->data.result;
        ended = true;
      }
      if (ended || running == 0) break;
      if (stopped_) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      if (overdue && overdue()) {
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(multi_, easy);
    return result;
  }

 private:
  CURLM* multi_;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
};

// What a download's thread shares with the GUI thread: the item's settings, the figures the
// dialog shows, and how the transfer ended (read once the thread has stopped).
struct CopyTransfer {
  using Clock = std::chrono::steady_clock;
  std::string url;
  AnsiString agent;
  qint64 maxFileSize = 0;
  int timeoutMs = 0;
  QSaveFile* file = nullptr;
  std::atomic<qint64>* held = nullptr;
  std::atomic<qint64> received{0};
  std::atomic<qint64> total{-1};
  // The answer being read (transfer thread).
  CURL* easy = nullptr;
  long status = 0;
  bool redirect = false;
  std::string location;       // a redirect's Location
  std::vector<char> pending;  // body bytes not yet written to the file
  Clock::time_point lastData;
  // How it ended: None for a whole body.
  TWebCopyResult failure = TWebCopyResult::None;
  AnsiString error;

  void Fail(TWebCopyResult result, const AnsiString& reason) {
    if (failure != TWebCopyResult::None) return;
    failure = result;
    error = reason;
  }
  AnsiString TooLarge() const { return AnsiString("the file is larger than ") + AnsiString(std::to_string(maxFileSize)) + " bytes"; }
  void Arrived(std::size_t size) {
    lastData = Clock::now();
    RaiseHighWater(*held, static_cast<qint64>(size));
  }
  // True when the answer says where its body ends: a Content-Length or a chunked body.
  bool Framed() const {
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) return true;
    curl_header* field = nullptr;
    for (std::size_t i = 0; curl_easy_header(easy, "Transfer-Encoding", i, CURLH_HEADER, -1, &field) == CURLHE_OK; ++i) {
      if (QByteArray(field->value).toLower().contains("chunked")) return true;
      if (i + 1 >= field->amount) break;
    }
    return false;
  }

  // True when every Content-Length of the answer (each field, and each value of a list in one)
  // gives the same number: lengths that disagree leave the body's end unknown.
  bool OneLength() const {
    std::optional<qulonglong> length;
    curl_header* field = nullptr;
    for (std::size_t i = 0; curl_easy_header(easy, "Content-Length", i, CURLH_HEADER, -1, &field) == CURLHE_OK; ++i) {
      for (const QByteArray& part : QByteArray(field->value).split(',')) {
        bool number = false;
        const qulonglong value = part.trimmed().toULongLong(&number);
        if (!number || (length && *length != value)) return false;
        length = value;
      }
      if (i + 1 >= field->amount) break;
    }
    return true;
  }

  // A line of the head; at its end, whether the body is taken: only a 200 answer's body that says
  // where it ends, once. A redirect's body is not read.
  static std::size_t Head(char* data, std::size_t, std::size_t size, void* self) {
    auto& copy = *static_cast<CopyTransfer*>(self);
    copy.Arrived(size);
    const bool blank = (size == 2 && data[0] == '\r' && data[1] == '\n') || (size == 1 && data[0] == '\n');
    if (!blank) return size;
    curl_easy_getinfo(copy.easy, CURLINFO_RESPONSE_CODE, &copy.status);
    if (copy.status >= 100 && copy.status < 200) return size;  // an interim answer; the real one follows
    if (copy.status == 301 || copy.status == 302 || copy.status == 303 || copy.status == 307 || copy.status == 308) {
      curl_header* location = nullptr;
      if (curl_easy_header(copy.easy, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK) copy.location = location->value;
      copy.redirect = true;
      return CURL_WRITEFUNC_ERROR;
    }
    if (copy.status != 200) {
      copy.Fail(TWebCopyResult::Failed, AnsiString("HTTP status ") + AnsiString(static_cast<int>(copy.status)));
      return CURL_WRITEFUNC_ERROR;
    }
    if (!copy.OneLength()) {
      copy.Fail(TWebCopyResult::Failed, "the answer announced lengths that disagree");
      return CURL_WRITEFUNC_ERROR;
    }
    // A body that only ends with the connection may have been cut anywhere.
    if (!copy.Framed()) {
      copy.Fail(TWebCopyResult::Failed, "the answer did not say where its body ends");
      return CURL_WRITEFUNC_ERROR;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(copy.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    copy.total = length;
    return size;
  }

  // A block of the body, written to the file as it arrives.
  static std::size_t Body(char* data, std::size_t, std::size_t size, void* self) {
    auto& copy = *static_cast<CopyTransfer*>(self);
    copy.Arrived(size);
    const auto n = static_cast<qint64>(size);
    if (copy.received + n > copy.maxFileSize) {
      copy.Fail(TWebCopyResult::Failed, copy.TooLarge());
      return CURL_WRITEFUNC_ERROR;
    }
    // The library hands the body on in small blocks; the file is written a receive buffer at a time.
    if (copy.pending.size() + size > static_cast<std::size_t>(TWebCopy::kReadBuffer) && !copy.Flush()) return CURL_WRITEFUNC_ERROR;
    copy.pending.insert(copy.pending.end(), data, data + size);
    RaiseHighWater(*copy.held, static_cast<qint64>(copy.pending.size()));
    copy.received += n;
    return size;
  }

  // Writes what waits for the file; false (and the item failed) when the file does not take it.
  bool Flush() {
    const auto n = static_cast<qint64>(pending.size());
    if (n > 0 && file->write(pending.data(), n) != n) {
      Fail(TWebCopyResult::WriteFailed, FromQString(file->errorString()));
      return false;
    }
    pending.clear();
    return true;
  }

  // Transfer thread: fetches the item, following redirects on the same host (five at most).
  void Run(WebTransfer& transfer) {
    pending.reserve(static_cast<std::size_t>(TWebCopy::kReadBuffer));
    QUrl current(QString::fromStdString(url));
    for (int redirects = 0;; ++redirects) {
      EasyHandle request = NewRequest(current.toString(QUrl::FullyEncoded).toStdString(), agent, TWebCopy::kReadBuffer);
      if (!request) return Fail(TWebCopyResult::Failed, InternetErrorText(ERROR_INTERNET_CANNOT_CONNECT));
      easy = request.get();
      redirect = false;
      location.clear();
      status = 0;
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CopyTransfer::Head);
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CopyTransfer::Body);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
      curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxFileSize));
      lastData = Clock::now();
      const auto idleLimit = std::chrono::milliseconds(timeoutMs);
      const CURLcode result = transfer.Perform(easy, [&] { return timeoutMs > 0 && Clock::now() - lastData > idleLimit; });
      if (transfer.Stopped() || failure != TWebCopyResult::None) return;
      if (redirect) {
        const QUrl next = current.resolved(QUrl(QString::fromStdString(location)));
        const int port = current.scheme() == "https" ? 443 : 80;
        const bool sameOrigin = next.isValid() && next.scheme() == current.scheme() &&
                                next.host().compare(current.host(), Qt::CaseInsensitive) == 0 && next.port(port) == current.port(port);
        if (!sameOrigin || location.empty() || redirects >= 5) return Fail(TWebCopyResult::Failed, AnsiString("HTTP status ") + AnsiString(static_cast<int>(status)));
        current = next;
        continue;
      }
      if (result == CURLE_FILESIZE_EXCEEDED) return Fail(TWebCopyResult::Failed, TooLarge());
      if (result != CURLE_OK) return Fail(TWebCopyResult::Failed, InternetErrorText(InternetErrorOf(result).error));
      if (received == 0) return Fail(TWebCopyResult::Failed, "the answer held no bytes");
      Flush();
      return;
    }
  }
};

}  // namespace vcl

namespace {

// The update query's answer, kept up to its limit.
struct QueryAnswer {
  std::string body;
  qint64 limit = 0;
  qint64 heldHighWater = 0;

  static std::size_t Take(char* data, std::size_t, std::size_t size, void* self) {
    auto& answer = *static_cast<QueryAnswer*>(self);
    const auto total = static_cast<qint64>(answer.body.size() + size);
    answer.heldHighWater = std::max(answer.heldHighWater, total);
    if (total > answer.limit) return CURL_WRITEFUNC_ERROR;
    answer.body.append(data, size);
    return size;
  }
};

}  // namespace

bool TWebPost::Execute() {
  Response = "";
  LastError = 0;
  heldHighWater_ = 0;
  // The answer is read through a small buffer and kept no further than its limit.
  constexpr long kReadBuffer = 16 * 1024;
  const std::string host = Server.str().find(':') != std::string::npos ? "[" + Server.str() + "]" : Server.str();
  const std::string url = "http://" + host + (Port != 0 ? ":" + std::to_string(Port) : "") + Action.str();
  QueryAnswer answer;
  answer.limit = MaxAnswer;
  CURLcode result = CURLE_FAILED_INIT;
  bool headArrived = false;
  if (vcl::EasyHandle request = vcl::NewRequest(url, Agent, kReadBuffer)) {
    CURL* easy = request.get();
    // An empty form body: the library sends "Content-Type: application/x-www-form-urlencoded".
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &QueryAnswer::Take);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
    if (Timeout > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(Timeout));
    vcl::WebTransfer transfer;
    QEventLoop loop;
    bool ended = false;
    transfer.Start(&loop, [&] { result = transfer.Perform(easy, nullptr); }, [&] {
      ended = true;
      loop.quit();
    });
    QTimer synchronise;  // worker threads' synchronised calls run while the answer is awaited
    QObject::connect(&synchronise, &QTimer::timeout, [] { vcl::CheckSynchronize(); });
    synchronise.start(10);
    if (!ended) loop.exec();
    // The loop also ends when the program quits: the transfer stops then, not at its time-out.
    if (!ended) transfer.Stop();
    transfer.Join();
    // The answer's head arrived: what failed after it failed while reading.
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    headArrived = status != 0;
  }
  heldHighWater_ = answer.heldHighWater;
  if (result == CURLE_OK) {
    Response = AnsiString(answer.body);
    return true;
  }
  const vcl::TransferFailure failure = vcl::InternetErrorOf(result);
  LastError = failure.error;
  // A failure while reading the answer has no error box.
  if (failure.reading || headArrived) return false;
  vcl::DialogRequest box;
  box.source = vcl::DialogSource::MessageBox;
  box.title = "Error";
  box.content = vcl::InternetErrorText(LastError);
  box.icon = vcl::DialogIcon::Error;
  box.buttons = {{"OK", 1}};
  box.defaultResult = 1;
  box.owner = Owner;
  vcl::ShowDialog(box);
  return false;
}

TWebCopy::TWebCopy(QObject* owner) : QObject(owner), refresh_(new QTimer(this)) {
  // The dialog's figures follow the transfer ten times a second.
  refresh_->setInterval(100);
  connect(refresh_, &QTimer::timeout, this, [this] {
    if (copy_) UpdateDialog(copy_->received, copy_->total);
  });
}

TWebCopy::~TWebCopy() {
  transfer_.reset();  // stops the transfer and waits for its thread
  if (file_) file_->cancelWriting();
  delete dialog_;
}

qint64 TWebCopy::HeldBytesHighWater() const { return heldHighWater_; }

bool TWebCopy::ThreadExecute() {
  if (running_) return false;
  running_ = true;
  cancelled_ = false;
  lastResult_ = TWebCopyResult::None;
  lastError_ = "";
  heldHighWater_ = 0;
  item_ = 0;
  if (ShowDialog) CreateDialog();
  // The first item starts from the message loop.
  QTimer::singleShot(0, this, [this] { StartItem(); });
  return true;
}

void TWebCopy::StartItem() {
  if (cancelled_) return Finish(TWebCopyResult::Cancelled, "");
  if (item_ >= Items.size()) return Finish(TWebCopyResult::Done, "");
  const TWebCopyItem& item = Items[item_];
  const QUrl url(QString::fromStdString(item.URL.str()));
  if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https"))
    return Finish(TWebCopyResult::Failed, vcl::InternetErrorText(ERROR_INTERNET_INVALID_URL));
  const QString path = QDir(QString::fromStdString(item.TargetDir.str())).filePath(QString::fromStdString(item.TargetFilename.str()));
  // The file gets its name only at the end: a name its folder cannot hold is refused before any
  // byte is fetched.
  const long nameMax = ::pathconf(item.TargetDir.c_str(), _PC_NAME_MAX);
  if (nameMax > 0 && item.TargetFilename.str().size() > static_cast<std::size_t>(nameMax))
    return Finish(TWebCopyResult::WriteFailed, std::strerror(ENAMETOOLONG));
  file_ = std::make_unique<QSaveFile>(path);
  if (!file_->open(QIODevice::WriteOnly)) {
    const AnsiString error = vcl::FromQString(file_->errorString());
    file_.reset();
    return Finish(TWebCopyResult::WriteFailed, error);
  }
  if (fileLabel_)
    fileLabel_->setText(vcl::ToQString(Texts.DlgFileLabel + " " + item.TargetFilename +
                                       (ShowServer ? " " + Texts.DlgFromServerLabel + " " + AnsiString(url.host().toStdString()) : "")));
  startedMs_ = QDateTime::currentMSecsSinceEpoch();
  copy_ = std::make_unique<vcl::CopyTransfer>();
  copy_->url = item.URL.str();
  copy_->agent = Agent;
  copy_->maxFileSize = MaxFileSize;
  copy_->timeoutMs = Timeout;
  copy_->file = file_.get();
  copy_->held = &heldHighWater_;
  // The file is written on the transfer's thread only until its end is reported here.
  transfer_ = std::make_unique<vcl::WebTransfer>();
  transfer_->Start(this, [copy = copy_.get(), transfer = transfer_.get()] { copy->Run(*transfer); }, [this] { EndItem(); });
  if (dialog_) refresh_->start();
}

void TWebCopy::EndItem() {
  if (!transfer_) return;
  transfer_->Join();
  transfer_.reset();
  refresh_->stop();
  const std::unique_ptr<vcl::CopyTransfer> copy = std::move(copy_);
  if (cancelled_ || copy->failure != TWebCopyResult::None) {
    // The part written so far is removed.
    file_->cancelWriting();
    file_.reset();
    if (cancelled_) return Finish(TWebCopyResult::Cancelled, "");
    return Finish(copy->failure, copy->error);
  }
  UpdateDialog(copy->received, copy->total);
  if (!file_->commit()) {
    const AnsiString commitError = vcl::FromQString(file_->errorString());
    file_.reset();
    return Finish(TWebCopyResult::WriteFailed, commitError);
  }
  file_.reset();
  ++item_;
  StartItem();
}

void TWebCopy::Cancel() {
  if (!running_ || cancelled_) return;
  cancelled_ = true;
  if (OnCopyCancel) OnCopyCancel(this);
  // The copy ends as soon as the transfer's thread has stopped (EndItem).
  if (transfer_) transfer_->Stop();
}

void TWebCopy::Finish(TWebCopyResult result, const AnsiString& error) {
  running_ = false;
  lastResult_ = result;
  lastError_ = error;
  refresh_->stop();
  if (dialog_) {
    dialog_->hide();
    dialog_->deleteLater();
    dialog_ = nullptr;
    fileLabel_ = progressLabel_ = rateLabel_ = timeLabel_ = nullptr;
    bar_ = nullptr;
  }
  if (OnCopyDone) OnCopyDone(this);
}

void TWebCopy::CreateDialog() {
  // Over the owner's window, centred on it.
  auto* owner = qobject_cast<QWidget*>(parent());
  auto* dialog = new QDialog(owner ? owner->window() : nullptr, Qt::Dialog | (AlwaysOnTop ? Qt::WindowStaysOnTopHint : Qt::Widget));
  vcl::CentreOnOwner(dialog, owner);
  dialog->setObjectName("WebCopyDialog");
  dialog->setWindowTitle(vcl::ToQString(Texts.DlgCaption));
  auto* grid = new QGridLayout(dialog);
  auto* heading = new QLabel(vcl::ToQString(Texts.DlgDwnload), dialog);
  heading->setObjectName("lbHeading");
  fileLabel_ = new QLabel(dialog);
  fileLabel_->setObjectName("lbFile");
  fileLabel_->setTextFormat(Qt::PlainText);  // the file's name as it stands
  progressLabel_ = new QLabel(dialog);
  progressLabel_->setObjectName("lbProgress");
  bar_ = new QProgressBar(dialog);
  bar_->setObjectName("pbProgress");
  bar_->setRange(0, 100);
  bar_->setValue(0);
  rateLabel_ = new QLabel(dialog);
  rateLabel_->setObjectName("lbRate");
  timeLabel_ = new QLabel(dialog);
  timeLabel_->setObjectName("lbTimeLeft");
  auto* cancel = new QPushButton(vcl::ToQString(Texts.DlgCancel), dialog);
  cancel->setObjectName("btnCancel");
  connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });
  grid->addWidget(heading, 0, 0, 1, 2);
  grid->addWidget(fileLabel_, 1, 0, 1, 2);
  grid->addWidget(new QLabel(vcl::ToQString(Texts.DlgProgressLabel), dialog), 2, 0);
  grid->addWidget(progressLabel_, 2, 1);
  grid->addWidget(bar_, 3, 0, 1, 2);
  grid->addWidget(new QLabel(vcl::ToQString(Texts.DlgRateLabel), dialog), 4, 0);
  grid->addWidget(rateLabel_, 4, 1);
  grid->addWidget(new QLabel(vcl::ToQString(Texts.DlgTimeLabel), dialog), 5, 0);
  grid->addWidget(timeLabel_, 5, 1);
  grid->addWidget(cancel, 6, 1, Qt::AlignRight);
  dialog->setMinimumWidth(380);
  // Closing the dialog by its frame is a cancel as well.
  connect(dialog, &QDialog::rejected, this, [this] { Cancel(); });
  dialog_ = dialog;
  UpdateDialog(0, -1);
  dialog->show();
}

void TWebCopy::UpdateDialog(qint64 received, qint64 total) {
  if (!dialog_) return;
  const qint64 elapsedMs = std::max<qint64>(1, QDateTime::currentMSecsSinceEpoch() - startedMs_);
  const double rate = static_cast<double>(received) * 1000.0 / static_cast<double>(elapsedMs);  // bytes per second
  QString progress = QString("%1 KB").arg(received / 1024);
  if (total > 0) {
    progress += " " + vcl::ToQString(Texts.DlgFileOfLabel) + QString(" %1 KB").arg(total / 1024);
    bar_->setValue(static_cast<int>(received * 100 / total));
  }
  progressLabel_->setText(progress);
  rateLabel_->setText(QString("%1 KB/s").arg(rate / 1024.0, 0, 'f', 1));
  if (total > 0 && rate > 0.0) {
    const qint64 left = static_cast<qint64>(static_cast<double>(total - received) / rate);
    timeLabel_->setText(QString("%1:%2").arg(left / 60).arg(left % 60, 2, 10, QChar('0')));
  } else {
    timeLabel_->setText("-");
  }
}
