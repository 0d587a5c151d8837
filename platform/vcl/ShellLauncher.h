// What ShellExecuteA does in a running program on this platform (platform/win32/shell.h).
#pragma once
#include <string>

namespace vcl {

// Installs the program's shell service. "open" (or no verb) of a program named by its bare file
// name ("Sorvanta_check.exe") starts the program of that name in `programFolder`, with or without
// its ".exe", without arguments and without waiting; when it is not there the request is written to
// standard error and fails with SE_ERR_FNF. Any other target (a web address, a folder, a document)
// goes to the desktop's handler for it; SE_ERR_NOASSOC when there is none.
void RouteShellExecute(const std::string& programFolder);

// The host path of the program that "open" of `file` would start from `programFolder`, or "" when
// `file` is not a bare program name or no such program is there.
std::string ProgramBesideUs(const std::string& programFolder, const std::string& file);

}  // namespace vcl
