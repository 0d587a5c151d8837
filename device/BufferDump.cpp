// Buffer dump files and the printer-port report of the end-of-test step.
#include <ctime>
#include <filesystem>
#include <fstream>

#include "device/DiskDevice.h"
#include "platform/vcl/Exception.h"
#include "platform/win32/backend.h"

namespace {

// Writes the read or write buffer to a binary dump file, and produces the printer-port report
// line. The dump path is either the caller's dumpPath or is built from a folder, baseName, buffer
// kind and an optional local time stamp, then mapped to a host path by the win32 backend. The
// parent directory is created one level deep if it is missing. Only the write to the file runs
// under the caller's critical section, which LockGuard enters when the pointer is non-null.
struct LockGuard {
  explicit LockGuard(CRITICAL_SECTION* cs) : cs_(cs) {
    if (cs_) EnterCriticalSection(cs_);
  }
  ~LockGuard() {
    if (cs_) LeaveCriticalSection(cs_);
  }
  CRITICAL_SECTION* cs_;
};

AnsiString DumpTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  // Fourteen digits plus the terminating NUL fit the 16-byte buffer.
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

bool IsDirectory(const AnsiString& windowsPath) {
  const std::string host = win32::CurrentBackend().HostPathFor(windowsPath.str());
  std::error_code ec;
  // A path the backend cannot map comes back empty and counts as not a directory. Filesystem
  // errors land in ec instead of throwing.
  return !host.empty() && std::filesystem::is_directory(host, ec);
}

}  // namespace

std::uint8_t DiskDevice::SaveBuf(CRITICAL_SECTION* lock, ReplyList& replies, std::int32_t buffer,
                                 const AnsiString& dumpPath, std::uint32_t, std::uint32_t count, bool overwrite,
                                 bool timeStamped, const AnsiString& baseName, const AnsiString& preferredFolder,
                                 const AnsiString& folder, bool) {
  // Only 1 selects the write buffer. Any other value dumps the read buffer.
  const bool write = buffer == 1;
  std::ofstream out;
  try {
    AnsiString file;
    if (!dumpPath.Trim().IsEmpty()) {
      file = dumpPath;  // a caller-given path names the dump itself
    } else {
      // The preferred folder is used only when it is non-blank and exists. The folder must end
      // with a separator, because baseName is appended directly. For example, "C:\\Logs\\" with
      // baseName "Disk1" writing the write buffer gives "C:\\Logs\\Disk1\\Disk1_WBuf_<stamp>.bin".
      const AnsiString directory =
          (!preferredFolder.Trim().IsEmpty() && IsDirectory(preferredFolder) ? preferredFolder : folder) +
          baseName + "\\";
      const AnsiString stamp = timeStamped ? "_" + DumpTimeStamp() : AnsiString();
      file = directory + baseName + (write ? "_WBuf" : "_RBuf") + stamp + ".bin";
    }
    const std::string host = win32::CurrentBackend().HostPathFor(file.str());
    if (host.empty()) return kResultSaveBufferOpenFailed;  // a path outside the machine cannot be opened
    const std::filesystem::path hostPath(host);
    std::error_code ec;
    if (hostPath.has_parent_path() && !std::filesystem::exists(hostPath.parent_path(), ec))
      std::filesystem::create_directory(hostPath.parent_path(), ec);  // one level; failure shows at open
    // When overwrite is false, new data is appended after any earlier dump in the same file.
    out.open(hostPath, std::ios::binary | (overwrite ? std::ios::trunc : std::ios::app));
    if (!out.is_open()) return kResultSaveBufferOpenFailed;
  } catch (...) {
    AppendException(replies, "DiskDevice-SaveBuf(R/W Buffer)", true);
    return kResultException;
  }

  LockGuard guard(lock);
  try {
    const std::uint8_t* data = write ? writeBuffer_ : readBuffer_;
    const std::uint32_t capacity = write ? writeCapacity_ : readCapacity_;
    // The byte count is clamped to the buffer's capacity. A zero count or a null buffer still
    // produces the file and returns kResultPass.
    const std::uint32_t n = count < capacity ? count : capacity;
    if (data && n) out.write(reinterpret_cast<const char*>(data), n);
    out.close();
    // A write that failed or fell short leaves the dump incomplete: report it rather than claim
    // the data was saved.
    if (!out) throw EInOutError("the dump file could not be written completely");
    return kResultPass;
  } catch (const Exception&) {
    AppendException(replies, write ? "DiskDevice-SaveBuf(W Buffer)" : "DiskDevice-SaveBuf(R Buffer)", true);
    return kResultSaveWriteBuffer;
  } catch (...) {
    AppendException(replies, write ? "DiskDevice-SaveBuf(W Buffer)" : "DiskDevice-SaveBuf(R Buffer)", true);
    return write ? kResultSaveWriteBuffer : kResultException;
  }
}

// The port is only reported. The replies are cleared first, so the port line is the only one left,
// and the last parameter is ignored.
std::uint8_t DiskDevice::PowerOff(CRITICAL_SECTION* lock, ReplyList& replies, std::uint16_t port, std::uint32_t) {
  LockGuard guard(lock);
  try {
    replies.clear();
    replies.push_back({FormatText("Printer Port : 0x%.4X", static_cast<unsigned>(port)), clWhite});
    return kResultPass;
  } catch (...) {
    replies.push_back({"Power Off Occur Exception", clRed});
    return kResultException;
  }
}
