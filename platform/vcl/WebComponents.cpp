#include "platform/vcl/WebComponents.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkProxyFactory>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/HttpAnswerReader.h"
#include "platform/vcl/Threads.h"

namespace vcl {
namespace {

struct InternetError {
  DWORD number;
  const char* text;
};
constexpr std::array<InternetError, 5> kInternetErrors = {{
    {ERROR_INTERNET_TIMEOUT, "The operation timed out"},
    {ERROR_INTERNET_INVALID_URL, "The URL is invalid"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name or address could not be resolved"},
    {ERROR_INTERNET_CANNOT_CONNECT, "A connection with the server could not be established"},
    {ERROR_INTERNET_CONNECTION_ABORTED, "The connection with the server was terminated abnormally"},
}};

// The Internet error a failed connection stands for (`requested`: the request had gone out).
DWORD InternetErrorOf(QAbstractSocket::SocketError error, bool requested) {
  switch (error) {
    case QAbstractSocket::HostNotFoundError:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case QAbstractSocket::SocketTimeoutError:
      return ERROR_INTERNET_TIMEOUT;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::NetworkError:
      return requested ? ERROR_INTERNET_CONNECTION_ABORTED : ERROR_INTERNET_CANNOT_CONNECT;
    default:
      return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

}  // namespace

// The system's proxy for a request; no proxy for this machine's own addresses.
QNetworkProxy SystemProxy(const QUrl& url) {
  const QString host = url.host();
  QHostAddress address;
  if (host.compare("localhost", Qt::CaseInsensitive) == 0 || (address.setAddress(host) && address.isLoopback()))
    return QNetworkProxy(QNetworkProxy::NoProxy);
  const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
  return proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
}

namespace {

AnsiString FromBytes(const QByteArray& bytes) { return AnsiString(std::string(bytes.constData(), bytes.size())); }

// The head of an HTTP/1.1 request: `method` and the path (at least "/"), Host (bracketed for an
// IPv6 address, with its port unless it is the scheme's own), the agent, `fields` (each ending in
// CRLF) and "Connection: close".
QByteArray RequestHead(const char* method, const QUrl& url, const AnsiString& agent, const QByteArray& fields) {
  QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (target.isEmpty()) target = "/";
  const int defaultPort = url.scheme() == "https" ? 443 : 80;
  QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
  if (host.contains(':')) host = "[" + host + "]";
  if (url.port(defaultPort) != defaultPort) host += ":" + QByteArray::number(url.port());
  return QByteArray(method) + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: " +
         QByteArray(agent.c_str()) + "\r\n" + fields + "Connection: close\r\n\r\n";
}

}  // namespace

const char* InternetErrorText(DWORD error) {
  for (const auto& e : kInternetErrors)
    if (e.number == error) return e.text;
  return "";
}

}  // namespace vcl

bool TWebPost::Execute() {
  Response = "";
  LastError = 0;
  heldHighWater_ = 0;
  QString target = "http://" + QString::fromStdString(Server.str());
  if (Port != 0) target += ":" + QString::number(Port);
  const QUrl url = QUrl::fromEncoded(QByteArray((target.toStdString() + Action.str()).c_str()), QUrl::StrictMode);

  bool sent = url.isValid() && !url.host().isEmpty();
  bool readFailed = false;  // the request went out but its answer could not be read whole
  if (sent) {
    // The answer is read as it arrives through a small buffer and kept no further than its limit.
    constexpr qint64 kReadBuffer = 16 * 1024;
    QTcpSocket socket;
    socket.setReadBufferSize(kReadBuffer);
    socket.setProxy(vcl::SystemProxy(url));
    vcl::HttpAnswerReader answer;
    QByteArray body;
    std::vector<char> buffer(static_cast<std::size_t>(kReadBuffer));
    bool requested = false;
    bool timedOut = false;
    QEventLoop loop;
    const auto sink = [&](const char* data, std::size_t size) {
      if (body.size() + static_cast<qint64>(size) > MaxAnswer) {
        answer.Fail("the answer is longer than its limit");
        return false;
      }
      body.append(data, static_cast<qsizetype>(size));
      return true;
    };
    const auto read = [&] {
      using State = vcl::HttpAnswerReader::State;
      while (answer.GetState() == State::Head || answer.GetState() == State::Body) {
        const qint64 n = socket.read(buffer.data(), kReadBuffer);
        if (n <= 0) break;
        heldHighWater_ = std::max(heldHighWater_, body.size() + n + socket.bytesAvailable() + static_cast<qint64>(answer.HeldBytes()));
        answer.Feed(buffer.data(), static_cast<std::size_t>(n), sink);
      }
      if (answer.GetState() == State::Done || answer.GetState() == State::Failed) loop.quit();
    };
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
      socket.write(vcl::RequestHead(
          "POST", url, Agent, "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n"));
      requested = true;
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, read);
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
      read();
      answer.End();
      loop.quit();
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
      if (error == QAbstractSocket::RemoteHostClosedError) return;  // the end of the answer, read on disconnection
      LastError = vcl::InternetErrorOf(error, requested);
      loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
      timedOut = true;
      loop.quit();
    });
    QTimer synchronise;  // worker threads' synchronised calls run while the answer is awaited
    QObject::connect(&synchronise, &QTimer::timeout, [] { vcl::CheckSynchronize(); });
    deadline.start(Timeout);
    synchronise.start(10);
    socket.connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    if (LastError == 0) loop.exec();
    socket.disconnect(&loop);
    socket.abort();
    if (answer.GetState() == vcl::HttpAnswerReader::State::Done) {
      LastError = 0;
      Response = vcl::FromBytes(body);
    } else {
      sent = false;
      if (timedOut) {
        LastError = ERROR_INTERNET_TIMEOUT;
      } else if (LastError == 0 || answer.GetState() == vcl::HttpAnswerReader::State::Failed) {
        // The answer began but was cut, malformed or too long: a failure while reading.
        LastError = ERROR_INTERNET_CONNECTION_ABORTED;
        readFailed = true;
      }
    }
  } else {
    LastError = ERROR_INTERNET_INVALID_URL;
  }
  // A failure while reading the answer has no error box.
  if (readFailed) return false;
  if (sent) return true;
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

TWebCopy::TWebCopy(QObject* owner) : QObject(owner), idle_(new QTimer(this)), refresh_(new QTimer(this)) {
  idle_->setSingleShot(true);
  connect(idle_, &QTimer::timeout, this,
          [this] { EndItem(TWebCopyResult::Failed, vcl::InternetErrorText(ERROR_INTERNET_TIMEOUT)); });
  refresh_->setSingleShot(true);
  connect(refresh_, &QTimer::timeout, this, [this] { RefreshDialog(); });
}

TWebCopy::~TWebCopy() {
  DropSocket();
  if (file_) file_->cancelWriting();
  delete dialog_;
}

bool TWebCopy::ThreadExecute() {
  if (running_) return false;
  running_ = true;
  cancelled_ = false;
  lastResult_ = TWebCopyResult::None;
  lastError_ = "";
  heldHighWater_ = 0;
  item_ = 0;
  if (ShowDialog) CreateDialog();
  // The first item starts from the message loop, as a thread of its own would.
  QTimer::singleShot(0, this, [this] { StartItem(); });
  return true;
}

void TWebCopy::StartItem() {
  if (cancelled_) return Finish(TWebCopyResult::Cancelled, "");
  if (item_ >= Items.size()) return Finish(TWebCopyResult::Done, "");
  const TWebCopyItem& item = Items[item_];
  const QUrl url(QString::fromStdString(item.URL.str()));
  const bool secure = url.scheme() == "https";
  if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && !secure) ||
      (secure && !QSslSocket::supportsSsl()))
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
  redirects_ = 0;
  Connect(url);
}

void TWebCopy::Connect(const QUrl& url) {
  DropSocket();
  url_ = std::make_unique<QUrl>(url);
  answer_ = std::make_unique<vcl::HttpAnswerReader>();
  received_ = 0;
  writeError_ = "";
  if (buffer_.empty()) buffer_.resize(static_cast<std::size_t>(kReadBuffer));
  const bool secure = url.scheme() == "https";
  QTcpSocket* socket = secure ? new QSslSocket(this) : new QTcpSocket(this);
  socket_ = socket;
  // The socket stops reading from the network while its buffer is full.
  socket->setReadBufferSize(kReadBuffer);
  socket->setProxy(vcl::SystemProxy(url));
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
    if (socket == socket_) OnData();
  });
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
    if (socket == socket_) OnClosed();
  });
  connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] {
    if (socket == socket_) OnSocketError();
  });
  const quint16 port = static_cast<quint16>(url.port(secure ? 443 : 80));
  idle_->start(Timeout);
  if (secure) {
    auto* ssl = static_cast<QSslSocket*>(socket);
    connect(ssl, &QSslSocket::encrypted, this, [this, socket] {
      if (socket == socket_) SendRequest();
    });
    ssl->connectToHostEncrypted(url.host(), port);
  } else {
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
      if (socket == socket_) SendRequest();
    });
    socket->connectToHost(url.host(), port);
  }
}

void TWebCopy::SendRequest() {
  socket_->write(vcl::RequestHead("GET", *url_, Agent, "Accept: */*\r\n"));
}

void TWebCopy::OnData() {
  if (!socket_ || !answer_) return;
  idle_->start(Timeout);
  using State = vcl::HttpAnswerReader::State;
  const auto sink = [this](const char* data, std::size_t size) {
    // Only a 200 answer's body is the file; another answer's body is read past.
    if (answer_->Status() != 200) return true;
    if (received_ + static_cast<qint64>(size) > MaxFileSize) {
      answer_->Fail("the file is larger than " + std::to_string(MaxFileSize) + " bytes");
      return false;
    }
    if (file_->write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) {
      writeError_ = vcl::FromQString(file_->errorString());
      answer_->Fail(writeError_.str());
      return false;
    }
    received_ += static_cast<qint64>(size);
    return true;
  };
  while (socket_ && answer_->GetState() != State::Done && answer_->GetState() != State::Failed) {
    const qint64 n = socket_->read(buffer_.data(), kReadBuffer);
    if (n <= 0) break;
    heldHighWater_ = std::max(heldHighWater_, n + socket_->bytesAvailable() + static_cast<qint64>(answer_->HeldBytes()));
    answer_->Feed(buffer_.data(), static_cast<std::size_t>(n), sink);
    heldHighWater_ = std::max(heldHighWater_, static_cast<qint64>(answer_->HeldBytes()));
    CheckAnswer();
  }
}

void TWebCopy::CheckAnswer() {
  using State = vcl::HttpAnswerReader::State;
  const State state = answer_->GetState();
  if (state == State::Failed)
    return EndItem(writeError_.IsEmpty() ? TWebCopyResult::Failed : TWebCopyResult::WriteFailed, answer_->Error());
  if (state == State::Head) return;
  const int status = answer_->Status();
  if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
    // A redirect is followed on the same host only, and not forever.
    const QUrl next = url_->resolved(QUrl(QString::fromStdString(answer_->Header("location"))));
    const int port = url_->scheme() == "https" ? 443 : 80;
    const bool sameOrigin = next.isValid() && next.scheme() == url_->scheme() &&
                            next.host().compare(url_->host(), Qt::CaseInsensitive) == 0 && next.port(port) == url_->port(port);
    if (!sameOrigin || answer_->Header("location").empty() || ++redirects_ > 5)
      return EndItem(TWebCopyResult::Failed, AnsiString("HTTP status ") + AnsiString(status));
    return Connect(next);
  }
  if (status != 200) return EndItem(TWebCopyResult::Failed, AnsiString("HTTP status ") + AnsiString(status));
  if (answer_->ContentLength() > MaxFileSize)
    return EndItem(TWebCopyResult::Failed, AnsiString("the file is larger than ") + AnsiString(std::to_string(MaxFileSize)) + " bytes");
  UpdateDialog(received_, answer_->ContentLength());
  if (state == State::Done) EndItem(TWebCopyResult::None, "");
}

void TWebCopy::OnClosed() {
  // What the connection still holds comes first.
  OnData();
  if (!socket_ || !answer_) return;
  answer_->End();
  CheckAnswer();
}

void TWebCopy::OnSocketError() {
  if (!socket_) return;
  if (socket_->error() == QAbstractSocket::RemoteHostClosedError) return OnClosed();
  const DWORD error = vcl::InternetErrorOf(socket_->error(), socket_->state() == QAbstractSocket::ConnectedState);
  EndItem(TWebCopyResult::Failed, vcl::InternetErrorText(error));
}

void TWebCopy::DropSocket() {
  idle_->stop();
  if (QTcpSocket* socket = socket_) {
    socket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

void TWebCopy::EndItem(TWebCopyResult failure, const AnsiString& error) {
  if (!socket_ && !answer_) return;
  DropSocket();
  const bool whole = failure == TWebCopyResult::None && answer_ && answer_->Status() == 200 &&
                     (answer_->GetFraming() == vcl::HttpAnswerReader::Framing::Length ||
                      answer_->GetFraming() == vcl::HttpAnswerReader::Framing::Chunked);
  if (failure == TWebCopyResult::None && !whole) {
    // A body that only ended with the connection may have been cut anywhere.
    failure = TWebCopyResult::Failed;
  }
  const AnsiString reason =
      error.IsEmpty() && failure == TWebCopyResult::Failed ? AnsiString("the answer did not say where its body ends") : error;
  answer_.reset();
  if (cancelled_) {
    if (file_) file_->cancelWriting();
    file_.reset();
    return Finish(TWebCopyResult::Cancelled, "");
  }
  if (failure != TWebCopyResult::None) {
    file_->cancelWriting();
    file_.reset();
    return Finish(failure, reason);
  }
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
  // The part written so far is removed.
  if (socket_) EndItem(TWebCopyResult::Cancelled, "");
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
  auto* dialog = new QDialog(nullptr, Qt::Dialog | (AlwaysOnTop ? Qt::WindowStaysOnTopHint : Qt::Widget));
  dialog->setObjectName("WebCopyDialog");
  dialog->setWindowTitle(vcl::ToQString(Texts.DlgCaption));
  auto* grid = new QGridLayout(dialog);
  auto* heading = new QLabel(vcl::ToQString(Texts.DlgDwnload), dialog);
  heading->setObjectName("lbHeading");
  fileLabel_ = new QLabel(dialog);
  fileLabel_->setObjectName("lbFile");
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

void TWebCopy::RefreshDialog() {
  shownMs_ = 0;
  UpdateDialog(received_, total_);
}

void TWebCopy::UpdateDialog(qint64 received, qint64 total) {
  total_ = total;
  if (!dialog_) return;
  // The labels follow at most ten times a second; the last figures are shown when the data pause.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now - shownMs_ < 100) {
    if (!refresh_->isActive()) refresh_->start(100);
    return;
  }
  shownMs_ = now;
  refresh_->stop();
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
