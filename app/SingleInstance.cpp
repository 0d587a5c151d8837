/*
 * Lets a second start hand control to the first over a local socket. The first instance's
 * InstanceDoor listens on the name SocketName builds from folder and program. Knock connects to
 * that same name, sends one line and blocks until the listener has run its handler and written a
 * one-line reply. Both sides must pass the same folder and program, or the knock finds no door.
 */
#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

namespace app {
namespace {

// Each message is a single line, so either side can wait for canReadLine before it reads.
constexpr const char* kKnock = "restore\n";
constexpr const char* kAnswer = "done\n";
constexpr int kConnectLimitMs = 5000;
// The answer waits for the whole handler, so this limit is longer than the one for connecting or
// writing.
constexpr int kAnswerLimitMs = 60000;
// sockaddr_un holds 108 bytes with the terminating zero.
constexpr std::size_t kLongestSocketPath = 100;

}  // namespace

std::string InstanceDoor::SocketName(const std::filesystem::path& folder, const std::string& program) {
  const std::string path = (std::filesystem::absolute(folder) / (program + ".instance")).string();
  // Example: for program "Sorvanta", a path over 100 characters becomes "Sorvanta-" plus 16 hex
  // digits of its SHA-1. That is 25 characters, however deep the folder is.
  if (path.size() <= kLongestSocketPath) return path;
  const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(path), QCryptographicHash::Sha1).toHex();
  return program + "-" + hash.left(16).toStdString();
}

InstanceDoor::InstanceDoor(const std::filesystem::path& folder, const std::string& program,
                           std::function<void()> onKnock)
    : server_(std::make_unique<QLocalServer>()), onKnock_(std::move(onKnock)) {
  const QString name = QString::fromStdString(SocketName(folder, program));
  // Only the holder of the program's mutex opens a door, so a socket file found here was left by an
  // instance that has ended.
  QLocalServer::removeServer(name);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->listen(name);
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    // Drains every pending connection, as one signal may stand for several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        // readyRead can come before the whole line; the handler returns and runs again when more
        // data arrives.
        if (!socket->canReadLine()) return;
        if (socket->readLine() == kKnock && onKnock_) onKnock_();
        // Any first line gets the answer, but only the knock line runs the handler, and the answer
        // is written only after it returns.
        socket->write(kAnswer);
        socket->flush();
        socket->disconnectFromServer();
      });
    }
  });
}

InstanceDoor::~InstanceDoor() {
  if (server_) server_->close();
}

bool InstanceDoor::Listening() const { return server_ && server_->isListening(); }

bool InstanceDoor::Knock(const std::filesystem::path& folder, const std::string& program) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(SocketName(folder, program)));
  if (!socket.waitForConnected(kConnectLimitMs)) return false;
  socket.write(kKnock);
  if (!socket.waitForBytesWritten(kConnectLimitMs)) return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(kAnswerLimitMs)) return false;
  return socket.readLine() == kAnswer;
}

}  // namespace app
