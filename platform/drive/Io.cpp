#include "platform/drive/Io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace drive {

bool ReadStateFile(const std::filesystem::path& file, std::string& text) {
  const int fd = ::open(file.c_str(), O_RDONLY | kNoLink);
  if (fd < 0) return false;
  text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return n == 0;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteStateFile(const std::filesystem::path& file, const std::string& text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kNoLink, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == text.size();
}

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
  fd_ = ::open(image_.c_str(), O_RDWR | kNoLink | (create ? O_CREAT : 0), 0644);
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
  const int fd = ::open(image_.c_str(), O_WRONLY | kNoLink);
  if (fd < 0) return errno == ENOENT;  // never written: already empty
  const bool cut = ::ftruncate(fd, 0) == 0;
  ::close(fd);
  return cut;
}

}  // namespace drive
