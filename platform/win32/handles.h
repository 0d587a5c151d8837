// Kernel objects behind HANDLEs, and the file and device calls that act on them.
#pragma once
#include <memory>
#include <string>

#include "platform/win32/types.h"

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

namespace win32 {

// What a HANDLE stands for. Every call answers as Windows does for an object that does not support
// it: FALSE with ERROR_INVALID_FUNCTION.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                               DWORD* returned);
  virtual BOOL ReadFile(void* buffer, DWORD toRead, DWORD* read);
  virtual BOOL WriteFile(const void* buffer, DWORD toWrite, DWORD* written);
  virtual BOOL SetFilePointerEx(LONGLONG distance, LONGLONG* newPosition, DWORD method);
  virtual BOOL SetEndOfFile();
  virtual BOOL FlushFileBuffers();
  virtual BOOL GetFileSizeEx(LONGLONG* size);
};

// Adds an object to the handle table; the handle keeps it alive until CloseHandle.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle; nullptr (and ERROR_INVALID_HANDLE) for a handle that is not open.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
// Number of open handles (tests check that operations close what they open).
size_t OpenHandleCount();

}  // namespace win32

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned, OVERLAPPED* overlapped);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, OVERLAPPED* overlapped);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
