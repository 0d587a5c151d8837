// Named kernel objects of the machine: a named mutex is a lock file in the machine's folder, so
// that every process using the folder (and only those) shares the name.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "platform/drive/Io.h"
#include "platform/machine/Machine.h"
#include "platform/win32/errors.h"
#include "platform/win32/mutex.h"

namespace machine {
namespace {

// Holds the lock file's descriptor while it exists; the creating handle's object holds the lock.
class FileMutex : public win32::MutexObject {
 public:
  explicit FileMutex(int fd) : fd_(fd) {}
  ~FileMutex() override {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor gives the lock up
  }

 private:
  int fd_;
};

// A name as a file name: letters, digits, '-' and '_' stay, everything else ('\', ':' of
// "Global\...") becomes '_'.
std::string LockFileName(const std::string& name) {
  std::string file;
  for (unsigned char c : name) file += (std::isalnum(c) || c == '-' || c == '_') ? static_cast<char>(c) : '_';
  return file + ".mutex";
}

}  // namespace

std::shared_ptr<win32::KernelObject> Machine::OpenNamedMutex(const std::string& name, bool* existed) {
  const std::string path = (folder_ / LockFileName(name)).string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | drive::kNoLink, 0600);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    *existed = false;
    return std::make_shared<FileMutex>(fd);
  }
  const int error = errno;
  ::close(fd);
  if (error != EWOULDBLOCK) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Another holder has the lock: this handle stands for the existing mutex without holding it.
  *existed = true;
  return std::make_shared<FileMutex>(-1);
}

}  // namespace machine
