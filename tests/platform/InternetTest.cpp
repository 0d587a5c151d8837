// InternetGetConnectedState answered from the machine's "windows"."internet".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/win32/errors.h"
#include "platform/win32/internet.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

// Puts "windows" major 6 and minor 1 in every description; a null kind leaves out the "internet"
// key altogether, so the first case tests an absent key rather than an empty text.
json WithInternet(const char* kind) {
  json m = {{"windows", {{"major", 6}, {"minor", 1}}}};
  if (kind) m["windows"]["internet"] = kind;
  return m;
}

TEST(InternetGetConnectedState, AnswersFromTheMachinesConnection) {
  struct Case {
    const char* kind;
    BOOL connected;
    DWORD flags;
  };
  const Case cases[] = {
      {nullptr, FALSE, 0},
      {"none", FALSE, 0},
      {"offline", FALSE, INTERNET_CONNECTION_OFFLINE},
      {"lan", TRUE, INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED},
      {"modem", TRUE, INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_CONFIGURED},
      {"proxy", TRUE, INTERNET_CONNECTION_PROXY | INTERNET_CONNECTION_CONFIGURED},
      {"configured", TRUE, INTERNET_CONNECTION_CONFIGURED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind ? c.kind : "(absent)");
    TempMachine m(WithInternet(c.kind));
    // Starts from a value that no case expects, so the comparison below shows that the call wrote
    // the flags, including 0.
    DWORD flags = 0xFFFF;
    EXPECT_EQ(InternetGetConnectedState(&flags, 0), c.connected);
    EXPECT_EQ(flags, c.flags);
    // A null flags pointer must give the same answer as the call that fills them.
    EXPECT_EQ(InternetGetConnectedState(nullptr, 0), c.connected);
  }
}

TEST(InternetGetConnectedState, RefusesAReservedValueAndAnUnknownConnection) {
  TempMachine m(WithInternet("lan"));
  DWORD flags = 0;
  // Cleared first, so the ERROR_INVALID_PARAMETER checked next can only come from the call with
  // the reserved value 1.
  SetLastError(0);
  EXPECT_EQ(InternetGetConnectedState(&flags, 1), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // An unknown kind is refused with a throw when the machine is built, not when the call is made.
  EXPECT_ANY_THROW(TempMachine(WithInternet("wifi")));
}

}  // namespace
