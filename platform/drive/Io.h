// The drive's sectors: a sparse image file in the machine's folder. The file is created on the
// first write; sectors never written (and everything past the file's end) read as zeros.
#pragma once
#include <fcntl.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace drive {

// The files a machine keeps in its folder (images, state files, lock files) are opened with
// O_NOFOLLOW: a symbolic link in their place is refused (ELOOP), never followed out of the folder.
constexpr int kNoLink = O_NOFOLLOW | O_CLOEXEC;

// A state file's whole text. False when it does not exist (errno ENOENT) or cannot be read.
bool ReadStateFile(const std::filesystem::path& file, std::string& text);
// Replaces a state file's text. False when the host refuses.
bool WriteStateFile(const std::filesystem::path& file, const std::string& text);

class SectorStore {
 public:
  explicit SectorStore(std::filesystem::path image);
  ~SectorStore();
  SectorStore(const SectorStore&) = delete;
  SectorStore& operator=(const SectorStore&) = delete;

  // Reads `bytes` bytes from byte offset `offset` into `dest`. False when the image cannot be read.
  bool Read(std::uint64_t offset, std::uint8_t* dest, std::uint32_t bytes);
  // Writes `bytes` bytes at byte offset `offset`, creating the image (and its folder) on first use.
  // False when the host refuses the write.
  bool Write(std::uint64_t offset, const std::uint8_t* src, std::uint32_t bytes);
  // Every sector reads as zeros again: the image is cut to nothing. False when the host refuses.
  bool Clear();
  const std::filesystem::path& Image() const { return image_; }

 private:
  bool Open(bool create);

  std::filesystem::path image_;
  int fd_ = -1;
};

}  // namespace drive
