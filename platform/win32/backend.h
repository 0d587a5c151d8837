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
  // GetFileAttributesA (volumes.h).
  virtual DWORD FileAttributes(const std::string& path);
  // MoveFileA (volumes.h).
  virtual BOOL MoveFile(const std::string& from, const std::string& to);
  // The Windows directory. The default: "C:\Windows".

  // --- device tree (Configuration Manager, SetupAPI) ---
  // Devices are named by DEVINST handles (never 0). Each call returns a CONFIGRET: CR_SUCCESS or the
  // failure Windows gives. The defaults describe a machine whose device tree cannot be reached.
  enum class DevNodeRelation { Child, Sibling, Parent };
  struct DeviceResource {
    DWORD type = 0;      // ResType_Mem 1, ResType_IO 2, ResType_DMA 3, ResType_IRQ 4
    ULONGLONG base = 0;  // first port or address; the IRQ or DMA channel number
    ULONGLONG end = 0;   // last port or address (inclusive)
    DWORD flags = 0;     // the descriptor's flags (fIOD_*, fMD_*, fIRQD_*)
  };
  // CR_SUCCESS when the machine of this name ("" for the local one) can be reached.
  virtual DWORD ConnectMachine(const std::string& machineName);
  // The device with this instance id (case-insensitive); "" is the root.
  virtual DWORD LocateDevNode(const std::string& deviceId, DWORD* devInst);
  // First child, next sibling or parent; CR_NO_SUCH_DEVNODE when there is none.
  virtual DWORD RelatedDevNode(DWORD devInst, DevNodeRelation relation, DWORD* related);
  virtual DWORD DevNodeId(DWORD devInst, std::string* id);
  virtual DWORD DevNodeStatus(DWORD devInst, DWORD* status, DWORD* problem);
  // A registry property by CM_DRP_* number: its REG_* type and its bytes (CR_NO_SUCH_VALUE: absent).
  virtual DWORD DevNodeProperty(DWORD devInst, DWORD property, DWORD* type, std::string* bytes);
  virtual DWORD ReenumerateDevNode(DWORD devInst);
  // CR_SUCCESS when the device has a log configuration of this kind, else CR_NO_MORE_LOG_CONF.
  virtual DWORD DevNodeLogConf(DWORD devInst, DWORD kind);
  // The index-th resource of that configuration; CR_NO_MORE_RES_DES past the last.
  virtual DWORD DevNodeResource(DWORD devInst, DWORD kind, DWORD index, DeviceResource* resource);
  // 0 when the class image list can be built, else the error SetupDiGetClassImageList sets.
  virtual DWORD ClassImageListError();
  // The image index of a device class named by its braced lower-case GUID text; false when none.
  virtual bool ClassImageIndex(const std::string& classGuid, int* index);

  // --- USB host controllers and hubs ---
  // Host controllers ("\\.\HCDn") and hubs ("\\.\" + hub name) are opened through CreateFile;
  // their requests go to the opened object.

  // --- Windows version, registry and system information ---

  // --- settings of the program ---
  // The text of a setting the machine keeps for the program (settings.h names them), or nothing
  // when it keeps none. The default keeps none.
  virtual std::optional<std::string> Setting(const std::string& name);

  // --- named kernel objects ---
  // The named mutex `name`: a new one (*existed false) when none of that name exists, or a handle's
  // object for the existing one (*existed true). nullptr after SetLastError when it cannot be made.
  // The default keeps names within this process (a win32::MutexObject per name).
  virtual std::shared_ptr<KernelObject> OpenNamedMutex(const std::string& name, bool* existed);

  // --- where Windows paths live on the host ---
  // The host path of a Windows path, or "" when the path names nothing the machine has. The
  // default knows only paths from the root of the current drive ("\name"), which live in the
  // current-drive folder (SetCurrentDriveFolder).
  virtual std::string HostPathFor(const std::string& windowsPath);

  struct WindowsVersion {
    DWORD major = 0, minor = 0, build = 0, platformId = 0;
    std::string csd;  // service-pack text
    WORD servicePackMajor = 0, servicePackMinor = 0, suiteMask = 0;
    BYTE productType = 0;
    bool extendedInfo = true;  // false: GetVersionExA refuses OSVERSIONINFOEXA (before NT4 SP6)
  };
  struct FileVersionResource {
    std::string fileVersion;  // the "FileVersion" string, such as "5.1.2700.2180"
    WORD language = 0x0409;
    WORD codePage = 0x04B0;
  };
  // False when the machine gives no version answers (the default).
  virtual bool QueryVersion(WindowsVersion* version);
  // GetProductInfo's type; false when there is none (the default).
  virtual bool QueryProductInfo(DWORD* productType);
  // PROCESSOR_ARCHITECTURE_* of the machine; the default is x86 (0).
  virtual WORD ProcessorArchitecture();
  // GetSystemMetrics by index; 0 by default.
  virtual int SystemMetric(int index);
  // False when there is none (the default).
  virtual bool ComputerName(std::string* name);
  virtual bool WindowsDirectory(std::string* directory);
  // The version resource of a file by its path (case-insensitive); false for none (the default).
  virtual bool FileVersion(const std::string& path, FileVersionResource* resource);
  // Registry keys by full path ("HKEY_LOCAL_MACHINE\SOFTWARE\..."), case-insensitive. A value comes
  // as its REG_* type and bytes (texts with their terminating zero). The default store is empty.
  virtual bool RegistryKeyExists(const std::string& key);
  virtual bool RegistryValue(const std::string& key, const std::string& name, DWORD* type, std::string* bytes);
  // Writes / deletes a value of an existing key; a Win32 error code (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND
  // for an absent value or key). The default store keeps no writes: ERROR_ACCESS_DENIED.
  virtual DWORD SetRegistryValue(const std::string& key, const std::string& name, DWORD type, const std::string& bytes);
  virtual DWORD DeleteRegistryValue(const std::string& key, const std::string& name);
  // The user's default language identifier (GetUserDefaultLangID); false when the machine does not
  // name one (the default).
  virtual bool UserDefaultLanguage(WORD* languageId);
  // The machine's Internet connection as InternetGetConnectedState describes it: its
  // INTERNET_CONNECTION_* flags, and true when a connection is configured. The default has none.
  virtual bool InternetConnection(DWORD* flags);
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
