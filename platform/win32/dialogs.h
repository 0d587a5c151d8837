// MessageBoxA through one replaceable service. Until the windows layer installs its own, the text
// goes to standard error and the answer is IDOK.
#pragma once
#include <functional>
#include <string>

#include "platform/win32/types.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace win32 {
using MessageBoxService =
    std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT type)>;
// nullptr (an empty function) restores the standard-error service.
void SetMessageBoxService(MessageBoxService service);
}  // namespace win32
