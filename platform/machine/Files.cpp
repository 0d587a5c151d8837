// Files on a logical drive: real files in the volume's host folder behind a file object that
// answers as Windows does (access rights, sharing, dispositions, the no-buffering alignment, the
// volume's free space).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <system_error>

#include "platform/drive/Io.h"
#include "platform/machine/Volumes.h"
#include "platform/win32/clock.h"
#include "platform/win32/errors.h"
#include "platform/win32/volumes.h"

namespace machine {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kDeleteAccess = 0x00010000;  // DELETE
constexpr DWORD kGenericAll = 0x10000000;
constexpr DWORD kReadData = 0x0001;          // FILE_READ_DATA
constexpr DWORD kWriteData = 0x0002 | 0x0004;  // FILE_WRITE_DATA, FILE_APPEND_DATA

bool CanRead(DWORD access) { return access & (GENERIC_READ | kGenericAll | kReadData); }
bool CanWrite(DWORD access) { return access & (GENERIC_WRITE | kGenericAll | kWriteData); }

// Windows lets a new handle open a file only when every handle already open shares what the new
// one asks for, and the new one shares what every open one has.
bool Compatible(DWORD access, DWORD share, const OpenFile& open) {
  if (CanRead(access) && !(open.share & FILE_SHARE_READ)) return false;
  if (CanWrite(access) && !(open.share & FILE_SHARE_WRITE)) return false;
  if ((access & kDeleteAccess) && !(open.share & FILE_SHARE_DELETE)) return false;
  if (CanRead(open.access) && !(share & FILE_SHARE_READ)) return false;
  if (CanWrite(open.access) && !(share & FILE_SHARE_WRITE)) return false;
  if ((open.access & kDeleteAccess) && !(share & FILE_SHARE_DELETE)) return false;
  return true;
}

// Whether a handle open on the file `key` keeps it from being deleted or renamed (a handle that
// does not share delete). Under the volume's mutex.
bool HeldAgainstDelete(const Volume& volume, const std::string& key) {
  if (auto it = volume.openFiles.find(key); it != volume.openFiles.end())
    for (const auto& open : it->second)
      if (!Compatible(kDeleteAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, open)) return true;
  return false;
}

DWORD ErrorOfErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EIO: return ERROR_IO_DEVICE;
    case ELOOP: return ERROR_ACCESS_DENIED;  // a link where the file was
    default: return ERROR_ACCESS_DENIED;  // EACCES, EPERM, EROFS, EISDIR and the like
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Takes a volume's file fault for this call when it hits.
bool Injected(FileFault& fault, FileFault& hit) {
  if (!fault.Hit()) return false;
  hit = fault;
  return true;
}

drive::BufferedFallback volumeFiles("FILE_FLAG_NO_BUFFERING files");

// open(2), without O_DIRECT where the host file system refuses it.
int OpenHost(const std::string& path, int oflags) {
  int fd = ::open(path.c_str(), oflags, 0644);
  if ((oflags & O_DIRECT) && drive::DirectIoRefused(fd, errno)) {
    fd = ::open(path.c_str(), oflags & ~O_DIRECT, 0644);
    if (fd >= 0) volumeFiles.Say("the host file system refuses direct I/O");
  }
  return fd;
}

class FileObject : public win32::KernelObject {
 public:
  FileObject(std::shared_ptr<Volume> volume, int fd, std::string key, std::uint64_t id, DWORD access, DWORD flags)
      : volume_(std::move(volume)), fd_(fd), key_(std::move(key)), id_(id), access_(access), flags_(flags) {}

  ~FileObject() override {
    ::close(fd_);
    std::lock_guard<std::mutex> lock(volume_->mutex);
    auto it = volume_->openFiles.find(key_);
    if (it == volume_->openFiles.end()) return;
    std::erase_if(it->second, [this](const OpenFile& o) { return o.id == id_; });
    if (it->second.empty()) volume_->openFiles.erase(it);
  }

  BOOL ReadFile(void* buffer, DWORD toRead, DWORD* read) override {
    *read = 0;
    if (!CanRead(access_)) return Fail(ERROR_ACCESS_DENIED);
    if (!Aligned(position_) || !Aligned(toRead) || !AlignedBuffer(buffer)) return Fail(ERROR_INVALID_PARAMETER);
    if (toRead && !buffer) return Fail(ERROR_INVALID_PARAMETER);
    if (FileFault f; Injected(volume_->readFault, f)) {
      if (f.error) return Fail(f.error);
      toRead = static_cast<DWORD>(std::min<std::int64_t>(toRead, f.amount));
    }
    const LONGLONG arrived = win32::CurrentClock().Now();
    auto* p = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < toRead) {
      const ssize_t n = ::pread(fd_, p + done, toRead - done, position_ + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL && LeaveDirectIo()) continue;
      if (n < 0) return Fail(ERROR_READ_FAULT);
      if (n == 0) break;  // end of file: a short read, not an error
      done += static_cast<DWORD>(n);
    }
    position_ += done;
    *read = done;
    TakeDriveTime(arrived, done);
    return TRUE;
  }

  BOOL WriteFile(const void* buffer, DWORD toWrite, DWORD* written) override {
    *written = 0;
    if (!CanWrite(access_)) return Fail(ERROR_ACCESS_DENIED);
    if (!Aligned(position_) || !Aligned(toWrite) || !AlignedBuffer(buffer)) return Fail(ERROR_INVALID_PARAMETER);
    if (toWrite && !buffer) return Fail(ERROR_INVALID_PARAMETER);
    if (FileFault f; Injected(volume_->writeFault, f)) {
      if (f.error) return Fail(f.error);
      toWrite = static_cast<DWORD>(std::min<std::int64_t>(toWrite, f.amount));  // a short write, reported as done
    }
    if (toWrite == 0) return TRUE;
    const LONGLONG arrived = win32::CurrentClock().Now();
    const LONGLONG end = position_ + static_cast<LONGLONG>(toWrite);
    DWORD done = 0;
    if (end <= SizeNow()) {
      done = Put(buffer, toWrite);  // inside the file: the volume's free space does not change
    } else {
      std::lock_guard<std::mutex> lock(volume_->mutex);
      const LONGLONG before = SizeNow();
      if (before < 0) return Fail(ERROR_WRITE_FAULT);
      if (!HasRoom(end - before)) return Fail(ERROR_DISK_FULL);
      done = Put(buffer, toWrite);
      Grew(before);
    }
    position_ += done;
    *written = done;
    TakeDriveTime(arrived, done);
    if (done < toWrite) return Fail(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    return TRUE;
  }

  BOOL SetFilePointerEx(LONGLONG distance, LONGLONG* newPosition, DWORD method) override {
    if (FileFault f; Injected(volume_->seekFault, f)) {
      if (f.error) return Fail(f.error);
      distance += f.amount;  // lands elsewhere
    }
    LONGLONG base = 0;
    if (method == FILE_BEGIN) {
      base = 0;
    } else if (method == FILE_CURRENT) {
      base = position_;
    } else if (method == FILE_END) {
      base = SizeNow();
      if (base < 0) return Fail(ERROR_INVALID_HANDLE);
    } else {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    if ((distance > 0 && base > std::numeric_limits<LONGLONG>::max() - distance) ||
        (distance < 0 && base + distance < 0))
      return Fail(distance < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
    position_ = base + distance;
    *newPosition = position_;
    return TRUE;
  }

  BOOL SetEndOfFile() override {
    if (!CanWrite(access_)) return Fail(ERROR_ACCESS_DENIED);
    std::lock_guard<std::mutex> lock(volume_->mutex);
    const LONGLONG before = SizeNow();
    if (before < 0) return Fail(ERROR_WRITE_FAULT);
    if (!HasRoom(position_ - before)) return Fail(ERROR_DISK_FULL);
    if (::ftruncate(fd_, position_) != 0) return Fail(ErrorOfErrno(errno));
    Grew(before);
    return TRUE;
  }

  // The host's page cache already holds what other handles read, so there is nothing to push.
  BOOL FlushFileBuffers() override {
    if (!CanWrite(access_)) return Fail(ERROR_ACCESS_DENIED);
    if (FileFault f; Injected(volume_->flushFault, f)) return Fail(f.error ? f.error : ERROR_WRITE_FAULT);
    return TRUE;
  }

  BOOL GetFileSizeEx(LONGLONG* size) override {
    const LONGLONG s = SizeNow();
    if (s < 0) return Fail(ERROR_INVALID_HANDLE);
    *size = s;
    return TRUE;
  }

 private:
  // Without buffering, offsets, lengths and buffer addresses must be whole sectors.
  bool Aligned(LONGLONG value) const {
    return !(flags_ & FILE_FLAG_NO_BUFFERING) || value % static_cast<LONGLONG>(volume_->sectorSize) == 0;
  }
  bool AlignedBuffer(const void* buffer) const {
    return !(flags_ & FILE_FLAG_NO_BUFFERING) || reinterpret_cast<std::uintptr_t>(buffer) % volume_->sectorSize == 0;
  }
  // The host refused a direct transfer that Windows would take (its own alignment is coarser than
  // the volume's sector): the handle goes on through the page cache. False when it already does.
  bool LeaveDirectIo() {
    const int fl = ::fcntl(fd_, F_GETFL);
    if (fl < 0 || !(fl & O_DIRECT) || ::fcntl(fd_, F_SETFL, fl & ~O_DIRECT) != 0) return false;
    volumeFiles.Say("a direct transfer was refused by the host");
    return true;
  }
  // A transfer of `bytes` that began at `arrived` ends when the volume's drive would have moved
  // them (after its other work); the wait holds no lock.
  void TakeDriveTime(LONGLONG arrived, DWORD bytes) {
    if (!volume_->drive || !volume_->pace || bytes == 0) return;
    volume_->pace->Spend(win32::CurrentClock(), arrived, volume_->drive->TransferSeconds(bytes));
  }
  LONGLONG SizeNow() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<LONGLONG>(st.st_size) : -1;
  }
  // pwrite at the file position until all is written or the host refuses; the bytes written.
  DWORD Put(const void* buffer, DWORD toWrite) {
    const auto* p = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < toWrite) {
      const ssize_t n = ::pwrite(fd_, p + done, toWrite - done, position_ + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL && LeaveDirectIo()) continue;
      if (n <= 0) break;
      done += static_cast<DWORD>(n);
    }
    return done;
  }
  // Caller holds the volume's mutex.
  bool HasRoom(LONGLONG growth) const {
    if (growth <= 0) return true;
    const auto room = volume_->RoomLocked();
    return !room || static_cast<ULONGLONG>(growth) <= *room;
  }
  void Grew(LONGLONG before) {
    const LONGLONG after = SizeNow();
    if (after >= 0) volume_->grown += after - before;
  }

  std::shared_ptr<Volume> volume_;
  int fd_;
  std::string key_;
  std::uint64_t id_;
  DWORD access_;
  DWORD flags_;
  LONGLONG position_ = 0;
};

}  // namespace

std::shared_ptr<win32::KernelObject> OpenFileOnVolume(const ResolvedPath& path, DWORD access, DWORD share,
                                                      DWORD disposition, DWORD flags) {
  auto fail = [](DWORD error) -> std::shared_ptr<win32::KernelObject> {
    SetLastError(error);
    return nullptr;
  };
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return fail(ERROR_INVALID_PARAMETER);
  if (disposition == TRUNCATE_EXISTING && !CanWrite(access)) return fail(ERROR_INVALID_PARAMETER);
  if (path.root) return fail(ERROR_ACCESS_DENIED);  // a folder cannot be opened as a file

  std::error_code ec;
  const auto status = fs::status(path.host, ec);
  if (fs::is_directory(status)) return fail(ERROR_ACCESS_DENIED);
  if (!fs::is_directory(path.host.parent_path(), ec)) return fail(ERROR_PATH_NOT_FOUND);
  const bool exists = fs::exists(status);
  if (disposition == CREATE_NEW && exists) return fail(ERROR_FILE_EXISTS);
  if ((disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) && !exists)
    return fail(ERROR_FILE_NOT_FOUND);

  Volume& volume = *path.volume;
  std::lock_guard<std::mutex> lock(volume.mutex);
  if (volume.lockedBy) return fail(ERROR_ACCESS_DENIED);  // a locked volume opens no file
  const std::string key = path.host.string();
  if (auto it = volume.openFiles.find(key); it != volume.openFiles.end())
    for (const auto& open : it->second)
      if (!Compatible(access, share, open)) return fail(ERROR_SHARING_VIOLATION);

  int oflags = drive::kNoLink;  // a link in the last part was resolved by ResolvePath, or appeared since
  if (disposition == CREATE_NEW) oflags |= O_CREAT | O_EXCL;
  if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) oflags |= O_CREAT;
  const bool truncate = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  const LONGLONG before = exists ? static_cast<LONGLONG>(fs::file_size(path.host, ec)) : 0;
  // The host file is opened for reading and writing where it can be; the handle's own access
  // rights are checked by the file object.
  // FILE_FLAG_NO_BUFFERING is direct I/O on the host too, where its file system takes it.
  if ((flags & FILE_FLAG_NO_BUFFERING) && volume.directIo) oflags |= O_DIRECT;
  int fd = OpenHost(key, oflags | O_RDWR);
  if (fd < 0 && (errno == EACCES || errno == EROFS) && !CanWrite(access) && !truncate)
    fd = OpenHost(key, oflags | O_RDONLY);
  if (fd < 0) return fail(ErrorOfErrno(errno));
  if (truncate) {
    if (::ftruncate(fd, 0) != 0) {
      const int e = errno;
      ::close(fd);
      return fail(ErrorOfErrno(e));
    }
    volume.grown -= before;
  }
  const std::uint64_t id = volume.nextOpenId++;
  volume.openFiles[key].push_back(OpenFile{id, access, share});
  return std::make_shared<FileObject>(path.volume, fd, key, id, access, flags);
}

BOOL DeleteFileOnVolume(const ResolvedPath& path) {
  if (path.root) return Fail(ERROR_ACCESS_DENIED);
  std::error_code ec;
  const auto status = fs::symlink_status(path.host, ec);
  if (!fs::exists(status))
    return Fail(fs::is_directory(path.host.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  if (fs::is_directory(status)) return Fail(ERROR_ACCESS_DENIED);

  Volume& volume = *path.volume;
  std::lock_guard<std::mutex> lock(volume.mutex);
  if (volume.lockedBy) return Fail(ERROR_ACCESS_DENIED);
  const std::string key = path.host.string();
  if (HeldAgainstDelete(volume, key)) return Fail(ERROR_SHARING_VIOLATION);
  const auto size = fs::is_regular_file(status) ? static_cast<LONGLONG>(fs::file_size(path.host, ec)) : 0;
  if (!fs::remove(path.host, ec)) return Fail(ErrorOfErrno(ec.value()));
  volume.grown -= size;
  return TRUE;
}

BOOL MoveFileOnVolume(const ResolvedPath& from, const ResolvedPath& to) {
  if (from.root || to.root || from.volume != to.volume || from.link) return Fail(ERROR_ACCESS_DENIED);
  if (to.link) return Fail(ERROR_ALREADY_EXISTS);  // a link of the new name is an entry of that name
  std::error_code ec;
  const auto status = fs::symlink_status(from.host, ec);
  if (!fs::exists(status))
    return Fail(fs::is_directory(from.host.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  if (!fs::is_regular_file(status)) return Fail(ERROR_ACCESS_DENIED);
  if (!fs::is_directory(to.host.parent_path(), ec)) return Fail(ERROR_PATH_NOT_FOUND);

  Volume& volume = *from.volume;
  std::lock_guard<std::mutex> lock(volume.mutex);
  if (volume.lockedBy) return Fail(ERROR_ACCESS_DENIED);
  const std::string key = from.host.string();
  if (HeldAgainstDelete(volume, key)) return Fail(ERROR_SHARING_VIOLATION);
  // A hard link and the old name's removal: the new name is never replaced, also not a link of
  // that name (link fails with EEXIST on any existing entry).
  if (::link(from.host.c_str(), to.host.c_str()) != 0)
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorOfErrno(errno));
  ::unlink(from.host.c_str());
  return TRUE;
}

}  // namespace machine
