/*
 * Reads and writes the host files behind the drive: a state file's whole text, and the sector
 * image behind SectorStore. Read and Write open the image lazily through Open, pick a descriptor
 * through For, and loop pread or pwrite until every byte has moved, retrying EINTR. A direct
 * transfer the host refuses with EINVAL carries on through the buffered descriptor, via Refused.
 * The shared BufferedFallback prints its notice once. Clear truncates the image so every sector
 * reads as zeros again.
 */
#include "platform/drive/Io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace drive {
namespace {

// Direct transfers of the image move whole sectors from and to sector-aligned buffers; anything
// else (a transfer a short-data fault cut) goes buffered.
constexpr std::uint32_t kDirectAlignment = 512;

// One notice shared by every SectorStore in the program, so the fallback line appears at most once
// per run however many stores fall back.
BufferedFallback rawImages("FILE_FLAG_NO_BUFFERING disk handles");

}  // namespace

void BufferedFallback::Say(const char* why) {
  // Only the first call runs the lambda; any later reason is dropped, so the line names the first
  // cause only.
  std::call_once(said_, [this, why] {
    std::fprintf(stderr, "simulated machine: %s; %s are read and written buffered\n", why, files_);
  });
}

bool ReadStateFile(const std::filesystem::path& file, std::string& text) {
  const int fd = ::open(file.c_str(), O_RDONLY | kNoLink);
  if (fd < 0) return false;
  text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close may overwrite errno, so the read's error is restored; n == 0 is end of file and
      // returns true, a read error returns false.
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
    // A zero-byte write or an error other than EINTR ends the loop, and the short count then makes
    // the result false even when close succeeds.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == text.size();
}

SectorStore::SectorStore(std::filesystem::path image) : image_(std::move(image)) {}

SectorStore::~SectorStore() {
  if (fd_ >= 0) ::close(fd_);
  if (directFd_ >= 0) ::close(directFd_);
}

bool SectorStore::Open(bool create) {
  if (fd_ >= 0) return true;
  if (create) {
    std::error_code ec;
    // A failure to create the folder is ignored here; the open below reports it.
    std::filesystem::create_directories(image_.parent_path(), ec);
  }
  fd_ = ::open(image_.c_str(), O_RDWR | kNoLink | (create ? O_CREAT : 0), 0644);
  return fd_ >= 0;
}

int SectorStore::For(bool direct, std::uint64_t offset, const void* data, std::uint32_t bytes) {
  // Offset, length and buffer address must all be multiples of 512: 4096 bytes at offset 1024 from
  // an aligned buffer go direct, while 1000 bytes go buffered.
  if (!direct || noDirectIo_ || offset % kDirectAlignment != 0 || bytes % kDirectAlignment != 0 ||
      reinterpret_cast<std::uintptr_t>(data) % kDirectAlignment != 0)
    return fd_;
  if (directFd_ < 0) {
    // A second descriptor of the same file: the host keeps the two coherent, as its direct
    // transfers write back and drop the cached pages they cover.
    directFd_ = ::open(image_.c_str(), O_RDWR | O_DIRECT | kNoLink);
    if (directFd_ < 0) {
      // Only EINVAL turns direct I/O off for the rest of this store's life; any other open failure
      // falls back for this transfer alone, and the next direct transfer tries again.
      if (DirectIoRefused(directFd_, errno)) {
        noDirectIo_ = true;
        rawImages.Say("the host file system refuses direct I/O");
      }
      return fd_;
    }
  }
  return directFd_;
}

int SectorStore::Refused() {
  rawImages.Say("a direct transfer was refused by the host");
  return fd_;
}

bool SectorStore::Read(std::uint64_t offset, std::uint8_t* dest, std::uint32_t bytes, bool direct) {
  if (bytes == 0) return true;
  if (!Open(false)) {
    // ENOENT means the image was never created, so the whole range reads as zeros; any other open
    // error fails the read.
    if (errno != ENOENT) return false;
    std::memset(dest, 0, bytes);  // nothing written yet
    return true;
  }
  int fd = For(direct, offset, dest, bytes);
  std::uint32_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(fd, dest + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // The remaining bytes go on buffered from the same offset; later transfers still try the
      // direct descriptor first.
      if (errno == EINVAL && fd != fd_) {
        fd = Refused();
        continue;
      }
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

bool SectorStore::Write(std::uint64_t offset, const std::uint8_t* src, std::uint32_t bytes, bool direct) {
  if (bytes == 0) return true;
  if (!Open(true)) return false;
  int fd = For(direct, offset, src, bytes);
  std::uint32_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pwrite(fd, src + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL && fd != fd_) {
        fd = Refused();
        continue;
      }
      return false;
    }
    // A write that moves nothing would repeat forever, so it counts as a failure.
    if (n == 0) return false;
    done += static_cast<std::uint32_t>(n);
  }
  return true;
}

bool SectorStore::Clear() {
  // With the image already open, truncating through fd_ keeps both descriptors valid for later
  // transfers.
  if (fd_ >= 0) return ::ftruncate(fd_, 0) == 0;
  const int fd = ::open(image_.c_str(), O_WRONLY | kNoLink);
  if (fd < 0) return errno == ENOENT;  // never written: already empty
  const bool cut = ::ftruncate(fd, 0) == 0;
  ::close(fd);
  return cut;
}

}  // namespace drive
