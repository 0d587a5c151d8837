// The exception convention: an exception never leaves an operation; it becomes red reply lines and
// a result code.
#pragma once
#include <cstdint>
#include <utility>

#include "device/ErrorTable.h"
#include "device/Records.h"

// "Error Code : <n> -- " + the system text of the calling thread's last error, without its line end.
AnsiString SystemErrorLine();

// Call from inside a catch block only. Appends, for a class-library exception in an operation that
// singles them out, prefix + " VCL Exception Error : " + class name + " - " + message; then, for
// every exception, prefix + " Exception Error : " + SystemErrorLine(). All lines red.
// Returns the system error text of the last line.
AnsiString AppendExceptionLines(ReplyList& replies, const AnsiString& prefix, bool singleOutVcl);

// Runs one phase of an operation. Returns true when it finished, false when it threw (the lines
// are appended and *result, when given, becomes failResult).
template <class Work>
bool GuardPhase(ReplyList& replies, const AnsiString& prefix, bool singleOutVcl, Work&& work,
                std::uint8_t* result = nullptr, std::uint8_t failResult = kResultException) {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (...) {
    AppendExceptionLines(replies, prefix, singleOutVcl);
    if (result) *result = failResult;
    return false;
  }
}
