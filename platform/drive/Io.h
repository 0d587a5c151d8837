// The drive's sectors: a sparse image file in the machine's folder. The file is created on the
// first write; sectors never written (and everything past the file's end) read as zeros.
#pragma once
#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace drive {

// The files a machine keeps in its folder (images, state files, lock files) are opened with
// O_NOFOLLOW: a symbolic link in their place is refused (ELOOP), never followed out of the folder.
constexpr int kNoLink = O_NOFOLLOW | O_CLOEXEC;

// A state file's whole text. False when it does not exist (errno ENOENT) or cannot be read.
bool ReadStateFile(const std::filesystem::path& file, std::string& text);
// Replaces a state file's text. False when the host refuses.
bool WriteStateFile(const std::filesystem::path& file, const std::string& text);

// Direct I/O on the host (O_DIRECT) goes through the page cache where the host refuses it: a file
// system without direct I/O, or a transfer aligned more finely than the host's own blocks. Each
// kind of file that falls back says so once per run, one line on stderr.
class BufferedFallback {
 public:
  // `files` names what then goes buffered ("FILE_FLAG_NO_BUFFERING files").
  constexpr explicit BufferedFallback(const char* files) : files_(files) {}
  void Say(const char* why);

 private:
  const char* files_;
  std::once_flag said_;
};

// True when open(2) with O_DIRECT failed because the host's file system does not do direct I/O.
inline bool DirectIoRefused(int fd, int error) { return fd < 0 && error == EINVAL; }

class SectorStore {
 public:
  explicit SectorStore(std::filesystem::path image);
  ~SectorStore();
  SectorStore(const SectorStore&) = delete;
  SectorStore& operator=(const SectorStore&) = delete;

  // Reads `bytes` bytes from byte offset `offset` into `dest`. False when the image cannot be read.
  // `direct`: the host moves whole, sector-aligned transfers with direct I/O, bypassing its page
  // cache, where it allows that (see BufferedFallback); the bytes are the same either way.
  bool Read(std::uint64_t offset, std::uint8_t* dest, std::uint32_t bytes, bool direct = false);
  // Writes `bytes` bytes at byte offset `offset`, creating the image (and its folder) on first use.
  // False when the host refuses the write. `direct` as for Read.
  bool Write(std::uint64_t offset, const std::uint8_t* src, std::uint32_t bytes, bool direct = false);
  // Every sector reads as zeros again: the image is cut to nothing. False when the host refuses.
  bool Clear();
  const std::filesystem::path& Image() const { return image_; }

 private:
  bool Open(bool create);
  // The descriptor a transfer goes through: the image's O_DIRECT one for a direct, whole-sector
  // transfer where the host takes it, else the buffered one. Open() came first.
  int For(bool direct, std::uint64_t offset, const void* data, std::uint32_t bytes);
  // A direct transfer the host refused goes on buffered: fd_ then, once said.
  int Refused();

  std::filesystem::path image_;
  int fd_ = -1;        // buffered
  int directFd_ = -1;  // O_DIRECT, opened on the first direct transfer
  bool noDirectIo_ = false;  // the host's file system refused O_DIRECT
};

}  // namespace drive
