// The one seam between the Win32-shaped functions and what answers them. The simulated machine
// (platform/machine) is the default backend; a test may install its own.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace win32 {

class KernelObject;

class Backend {
 public:
  virtual ~Backend() = default;

  // Modules and their exports, by case-insensitive name. The default answers every look-up.
  virtual bool ModuleExists(const std::string& module) { return !module.empty(); }
  virtual bool ProcExists(const std::string& module, const std::string& proc) {
    return !module.empty() && !proc.empty();
  }

  // Opens a device path or file. On failure returns nullptr after SetLastError. The default knows
  // no path (ERROR_FILE_NOT_FOUND).
  virtual std::shared_ptr<KernelObject> CreateFile(const std::string& path, DWORD access, DWORD share,
                                                   DWORD disposition, DWORD flags);

  // --- volumes, logical drives and files ---
  // (Files on a volume and volume handles "\\.\X:" are opened through CreateFile above.)

  // Roots of the logical drives ("C:\"), in the order Windows lists them. The default has none.
  virtual std::vector<std::string> LogicalDriveRoots();
  // GetDriveTypeA's answer for a root ("C:\" or "C:"). The default: DRIVE_NO_ROOT_DIR.
  virtual UINT DriveType(const std::string& root);
  // Free bytes for the caller, total bytes and total free bytes of the volume holding `directory`.
  // FALSE after SetLastError; the default knows no volume (ERROR_PATH_NOT_FOUND).
  virtual BOOL DiskFreeSpace(const std::string& directory, ULONGLONG* freeToCaller, ULONGLONG* total,
                             ULONGLONG* totalFree);
  // Deletes a file. FALSE after SetLastError; the default knows no file (ERROR_FILE_NOT_FOUND).
  virtual BOOL DeleteFile(const std::string& path);
  // The Windows directory. The default: "C:\Windows".
  virtual std::string WindowsDirectory();

  // --- device tree (Configuration Manager, SetupAPI) ---

  // --- USB host controllers and hubs ---

  // --- Windows version, registry and system information ---

  // --- settings of the program ---
  // The text of a setting the machine keeps for the program (settings.h names them), or nothing
  // when it keeps none. The default keeps none.
  virtual std::optional<std::string> Setting(const std::string& name);

  // --- where Windows paths live on the host ---
  // The host path of a Windows path, or "" when the path names nothing the machine has. The
  // default knows only paths from the root of the current drive ("\name"), which live in the
  // current-drive folder (SetCurrentDriveFolder).
  virtual std::string HostPathFor(const std::string& windowsPath);
};

// Installs the backend answering every call; nullptr restores the default (a machine with every
// module and nothing else). The caller keeps it alive while installed.
void InstallBackend(Backend* backend);
// The host folder standing for the root of the process's current drive (default: the working
// directory). Tests point it at a temporary folder.
void SetCurrentDriveFolder(const std::string& hostFolder);
std::string CurrentDriveFolder();
Backend& CurrentBackend();

}  // namespace win32
