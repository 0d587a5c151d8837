// The single instance's door: the first instance of the program listens on a local socket named
// after the program in the machine's folder (so that each machine, and each test's machine, has its
// own); a second start knocks, the first runs its knock handler on the GUI thread and answers, and
// the knock returns only then, as a synchronous message between processes would.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace app {

class InstanceDoor {
 public:
  // Listens for knocks at the door of `program` in `folder`; a door left behind by an ended
  // process is replaced. Each knock runs `onKnock`, then answers. Needs the Qt application object.
  InstanceDoor(const std::filesystem::path& folder, const std::string& program, std::function<void()> onKnock);
  ~InstanceDoor();
  InstanceDoor(const InstanceDoor&) = delete;
  InstanceDoor& operator=(const InstanceDoor&) = delete;
  bool Listening() const;

  // Knocks at the door of `program` in `folder` and waits for the answer. False when there is no
  // door (the running instance is not listening yet) or no answer comes within a minute.
  static bool Knock(const std::filesystem::path& folder, const std::string& program);
  // The local socket's name: its path in the folder, or a name derived from that path when the
  // path is too long for a socket address.
  static std::string SocketName(const std::filesystem::path& folder, const std::string& program);

 private:
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> onKnock_;
};

}  // namespace app
