// ShellExecuteA through one replaceable service. The program installs a service that opens web
// pages and folders and starts programs; tests install a recorder. Until one is installed the
// request goes to standard error and fails with "file not found".
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/types.h"

constexpr INT SW_HIDE = 0;
constexpr INT SW_SHOWNORMAL = 1;

// ShellExecuteA's error results (a result above 32 is success).
constexpr INT SE_ERR_FNF = 2;
constexpr INT SE_ERR_PNF = 3;
constexpr INT SE_ERR_ACCESSDENIED = 5;
constexpr INT SE_ERR_NOASSOC = 31;

// Opens `file` (a program, a document, a folder or a web address) with the verb `operation`
// ("open"; null means the default verb). Returns a value above 32 on success, else one of the
// SE_ERR_* values, as an HINSTANCE.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand);

namespace win32 {

struct ShellRequest {
  std::string operation;  // "" for a null verb
  std::string file;
  std::string parameters;
  std::string directory;
  INT showCommand = SW_SHOWNORMAL;
};

// Carries out a request; returns ShellExecuteA's result as a number (above 32 on success).
using ShellService = std::function<INT(const ShellRequest& request)>;

// Replaces the service; an empty function restores the standard-error one. Returns the previous.
ShellService SetShellService(ShellService service);

// ShellExecuteA's result value as a number.
INT ShellResult(HINSTANCE result);

// For tests: records every request for its lifetime and answers each with `result`.
class ScopedShellRecorder {
 public:
  explicit ScopedShellRecorder(INT result = 42);
  ~ScopedShellRecorder();
  ScopedShellRecorder(const ScopedShellRecorder&) = delete;
  ScopedShellRecorder& operator=(const ScopedShellRecorder&) = delete;
  // A copy of the requests so far, oldest first.
  std::vector<ShellRequest> Requests() const;

 private:
  INT result_;
  mutable std::mutex mutex_;
  std::vector<ShellRequest> requests_;
  ShellService previous_;
};

}  // namespace win32
