#include "platform/drive/Io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace drive {

SectorStore::SectorStore(std::filesystem::path image) : image_(std::move(image)) {}

SectorStore::~SectorStore() {
  if (fd_ >= 0) ::close(fd_);
}

bool SectorStore::Open(bool create) {
  if (fd_ >= 0) return true;
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(image_.parent_path(), ec);
  }
  fd_ = ::open(image_.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
  return fd_ >= 0;
}

bool SectorStore::Read(std::uint64_t offset, std::uint8_t* dest, std::uint32_t bytes) {
  if (bytes == 0) return true;
  if (!Open(false)) {
    if (errno != ENOENT) return false;
    std::memset(dest, 0, bytes);  // nothing written yet
    return true;
  }
  std::uint32_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(fd_, dest + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // past the image's end: never written
      std::memset(dest + done, 0, bytes - done);
      break;
    }
    done += static_cast<std::uint32_t>(n);
  }
  return true;
}

bool SectorStore::Write(std::uint64_t offset, const std::uint8_t* src, std::uint32_t bytes) {
  if (bytes == 0) return true;
  if (!Open(true)) return false;
  std::uint32_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pwrite(fd_, src + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::uint32_t>(n);
  }
  return true;
}

bool SectorStore::Clear() {
  if (fd_ >= 0) return ::ftruncate(fd_, 0) == 0;
  std::error_code ec;
  if (!std::filesystem::exists(image_, ec)) return !ec;  // never written: already empty
  std::filesystem::resize_file(image_, 0, ec);
  return !ec;
}

}  // namespace drive
