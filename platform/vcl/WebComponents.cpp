#include "platform/vcl/WebComponents.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <array>

#include "platform/vcl/Dialogs.h"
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

// The Internet error a failed reply stands for.
DWORD InternetErrorOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::HostNotFoundError:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
      return ERROR_INTERNET_TIMEOUT;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case QNetworkReply::ProtocolUnknownError:
      return ERROR_INTERNET_INVALID_URL;
    default:
      return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

// The system's proxy for a request; no proxy for this machine's own addresses.
void UseSystemProxy(QNetworkAccessManager& manager, const QUrl& url) {
  const QString host = url.host();
  QHostAddress address;
  if (host.compare("localhost", Qt::CaseInsensitive) == 0 || (address.setAddress(host) && address.isLoopback())) {
    manager.setProxy(QNetworkProxy::NoProxy);
    return;
  }
  const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
  manager.setProxy(proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first());
}

// Redirects stay on the host the request went to.
QNetworkRequest MakeRequest(const QUrl& url, const AnsiString& agent) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(agent.c_str()));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  return request;
}

AnsiString FromBytes(const QByteArray& bytes) { return AnsiString(std::string(bytes.constData(), bytes.size())); }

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
  QString target = "http://" + QString::fromStdString(Server.str());
  if (Port != 0) target += ":" + QString::number(Port);
  const QUrl url = QUrl::fromEncoded(QByteArray((target.toStdString() + Action.str()).c_str()), QUrl::StrictMode);

  QNetworkAccessManager manager;
  bool sent = url.isValid() && !url.host().isEmpty();
  if (sent) {
    vcl::UseSystemProxy(manager, url);
    QNetworkRequest request = vcl::MakeRequest(url, Agent);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    QNetworkReply* reply = manager.post(request, QByteArray());
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
      timedOut = true;
      reply->abort();
    });
    QTimer synchronise;  // worker threads' synchronised calls run while the answer is awaited
    QObject::connect(&synchronise, &QTimer::timeout, [] { vcl::CheckSynchronize(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(Timeout);
    synchronise.start(10);
    if (!reply->isFinished()) loop.exec();
    const QNetworkReply::NetworkError error = reply->error();
    // An HTTP error status still brings an answer; anything below HTTP does not.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!timedOut && (error == QNetworkReply::NoError || (answered && error >= QNetworkReply::ContentAccessDenied))) {
      Response = vcl::FromBytes(reply->readAll());
    } else {
      sent = false;
      LastError = timedOut ? ERROR_INTERNET_TIMEOUT : vcl::InternetErrorOf(error);
    }
    reply->deleteLater();
  } else {
    LastError = ERROR_INTERNET_INVALID_URL;
  }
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

TWebCopy::TWebCopy(QObject* owner) : QObject(owner), manager_(new QNetworkAccessManager(this)) {}

TWebCopy::~TWebCopy() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
  if (file_) file_->cancelWriting();
  delete dialog_;
}

bool TWebCopy::ThreadExecute() {
  if (running_) return false;
  running_ = true;
  cancelled_ = false;
  lastResult_ = TWebCopyResult::None;
  lastError_ = "";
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
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https"))
    return Finish(TWebCopyResult::Failed, vcl::InternetErrorText(ERROR_INTERNET_INVALID_URL));
  const QString path = QDir(QString::fromStdString(item.TargetDir.str())).filePath(QString::fromStdString(item.TargetFilename.str()));
  file_ = std::make_unique<QSaveFile>(path);
  if (!file_->open(QIODevice::WriteOnly)) {
    const AnsiString error = vcl::FromQString(file_->errorString());
    file_.reset();
    return Finish(TWebCopyResult::Failed, error);
  }
  if (fileLabel_)
    fileLabel_->setText(vcl::ToQString(Texts.DlgFileLabel + " " + item.TargetFilename +
                                       (ShowServer ? " " + Texts.DlgFromServerLabel + " " + AnsiString(url.host().toStdString()) : "")));
  vcl::UseSystemProxy(*manager_, url);
  QNetworkRequest request = vcl::MakeRequest(url, Agent);
  request.setTransferTimeout(Timeout);
  startedMs_ = QDateTime::currentMSecsSinceEpoch();
  received_ = 0;
  reply_ = manager_->get(request);
  connect(reply_, &QNetworkReply::readyRead, this, [this] { OnData(); });
  connect(reply_, &QNetworkReply::finished, this, [this] { OnFinished(); });
}

void TWebCopy::OnData() {
  if (!reply_ || !file_) return;
  const QByteArray data = reply_->readAll();
  if (file_->write(data) != data.size()) {
    lastError_ = vcl::FromQString(file_->errorString());
    reply_->abort();
    return;
  }
  // The progress follows the data written (the reply's own progress signal is throttled).
  received_ += data.size();
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  UpdateDialog(received_, length.isValid() ? length.toLongLong() : -1);
}

void TWebCopy::OnFinished() {
  QNetworkReply* reply = reply_;
  if (!reply) return;
  reply->deleteLater();
  reply_ = nullptr;
  if (reply->error() == QNetworkReply::NoError) {
    const QByteArray rest = reply->readAll();
    if (file_ && file_->write(rest) != rest.size()) lastError_ = vcl::FromQString(file_->errorString());
  }
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (cancelled_ || !file_) {
    if (file_) file_->cancelWriting();
    file_.reset();
    return Finish(TWebCopyResult::Cancelled, "");
  }
  AnsiString error = lastError_;
  if (error.IsEmpty() && reply->error() != QNetworkReply::NoError)
    error = reply->error() == QNetworkReply::OperationCanceledError ? vcl::InternetErrorText(ERROR_INTERNET_TIMEOUT)
                                                                     : vcl::FromQString(reply->errorString());
  if (error.IsEmpty() && (status < 200 || status > 299)) error = AnsiString("HTTP status ") + AnsiString(status);
  if (error.IsEmpty() && !file_->commit()) error = vcl::FromQString(file_->errorString());
  if (!error.IsEmpty()) {
    file_->cancelWriting();
    file_.reset();
    return Finish(TWebCopyResult::Failed, error);
  }
  file_.reset();
  ++item_;
  StartItem();
}

void TWebCopy::Cancel() {
  if (!running_ || cancelled_) return;
  cancelled_ = true;
  if (OnCopyCancel) OnCopyCancel(this);
  if (reply_) reply_->abort();  // OnFinished removes the part written so far
}

void TWebCopy::Finish(TWebCopyResult result, const AnsiString& error) {
  running_ = false;
  lastResult_ = result;
  lastError_ = error;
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
