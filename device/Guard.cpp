#include "device/Guard.h"

#include <exception>

#include "platform/vcl/Exception.h"
#include "platform/win32/win32.h"

AnsiString SystemErrorLine() {
  const DWORD n = GetLastError();
  char* message = nullptr;
  AnsiString text;
  if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, n, 0x0400,
                     reinterpret_cast<LPSTR>(&message), 0, nullptr) &&
      message) {
    text = message;
    text.SetLength(text.Length() >= 2 ? text.Length() - 2 : 0);  // the system text ends with CR LF
  }
  if (message) LocalFree(message);
  return "Error Code : <" + AnsiString(static_cast<unsigned>(n)) + "> -- " + text;
}

AnsiString AppendExceptionLines(ReplyList& replies, const AnsiString& prefix, bool singleOutVcl) {
  // The system text is taken first: building the lines must not disturb the last error.
  const AnsiString system = SystemErrorLine();
  if (singleOutVcl) {
    try {
      throw;
    } catch (const Exception& e) {
      replies.push_back({prefix + " VCL Exception Error : " + e.ClassName() + " - " + e.Message(), clRed});
    } catch (...) {
    }
  }
  replies.push_back({prefix + " Exception Error : " + system, clRed});
  return system;
}
