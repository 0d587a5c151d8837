#include "diagnostics/TestLogFile.h"

#include "platform/win32/win32.h"

namespace diagnostics {

bool TestLogFile::Open(const AnsiString& path) {
  Close();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = h;
  return true;
}

bool TestLogFile::IsOpen() const { return handle_ != nullptr; }

void TestLogFile::WriteLine(const AnsiString& line) {
  if (!IsOpen()) return;
  const AnsiString text = line + "\r\n";
  DWORD written = 0;
  WriteFile(handle_, text.data(), static_cast<DWORD>(text.Length()), &written, nullptr);
  FlushFileBuffers(handle_);
}

void TestLogFile::Close() {
  if (!IsOpen()) return;
  FlushFileBuffers(handle_);
  CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace diagnostics
