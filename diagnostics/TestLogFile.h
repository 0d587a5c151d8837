// The test log file of a drive test: an 8-bit text file opened for writing (shared for reading and
// writing, created when missing, cut to zero length), one line per call, each line ending with
// CR LF and flushed at once. The file is closed by Close or when the object goes.
#pragma once
#include "platform/vcl/AnsiString.h"
#include "platform/win32/types.h"

namespace diagnostics {

class TestLogFile {
 public:
  TestLogFile() = default;
  ~TestLogFile() { Close(); }
  TestLogFile(const TestLogFile&) = delete;
  TestLogFile& operator=(const TestLogFile&) = delete;

  // Opens (recreating) the file; false when it cannot be opened.
  bool Open(const AnsiString& path);
  bool IsOpen() const;
  // Writes the line and its CR LF; a failed write is not reported.
  void WriteLine(const AnsiString& line);
  void Close();

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace diagnostics
