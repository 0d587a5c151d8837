// The running program's own file: GetModuleFileNameA for the executable, and the folder tests put
// the executable in, so that files "beside the program" land in a folder of their own.
#pragma once
#include <string>

#include "platform/win32/types.h"

// The full host path of the running executable when `module` is null (this build loads no module
// from a file; any other module fails with ERROR_MOD_NOT_FOUND). Copies at most size - 1
// characters and a terminating zero. Returns the number of characters copied without the zero;
// size after SetLastError(ERROR_INSUFFICIENT_BUFFER) when the path was cut; 0 after SetLastError
// on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

namespace win32 {
// Places the executable in `hostFolder` (its own file name kept) for GetModuleFileNameA; ""
// restores the executable's real folder.
void SetProgramFolder(const std::string& hostFolder);
}  // namespace win32
