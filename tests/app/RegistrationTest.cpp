// The registration page: the address the shell receives for the supported drives' serial numbers.
#include <gtest/gtest.h>

#include "platform/vcl/WebAddress.h"
#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

// Adds to the window fixture a way to press the register label and collect the address handed to
// the shell.
class Registration : public MainWindowTest {
 protected:
  // The address of the one shell request the click makes.
  std::string ClickRegister() {
    // Counting requests before the click ignores any shell requests made while the window started.
    // The early empty return avoids reading back() when no request was added.
    const std::size_t before = shell.Requests().size();
    form->lbRegisterClick(form->lbRegister);
    const auto requests = shell.Requests();
    EXPECT_EQ(requests.size(), before + 1);
    if (requests.size() != before + 1) return "";
    EXPECT_EQ(requests.back().operation, "open");
    return requests.back().file;
  }
};

TEST_F(Registration, DemoMachineSendsBothSupportedDrivesInListOrder) {
  Start(DemoMachine());
  ShowAndActivate();
  EXPECT_EQ(ClickRegister(),
            "http://www.vantrel.example/en/registration.asp?sn=VQX4800000001234&sn=ZS2560000000ABCD");
}

TEST_F(Registration, SerialNumbersAreTrimmedAndEscapedAndTheHostIsTheMachinesSetting) {
  json m = DemoMachine();
  m["settings"]["makerHost"] = "reg.vantrel.test:8080";
  m["windows"]["languageId"] = 0x0411;  // Japanese
  m["disks"][0]["drive"]["serial"] = "A1B2&x=2#";  // padded with blanks to 20 characters
  m["disks"][1]["drive"]["serial"] = "B2C3 4/..";
  Start(m);
  ShowAndActivate();
  // The padding blanks are trimmed and reserved characters are percent-escaped: & becomes %26, =
  // %3D, # %23, a space %20 and / %2F, while dots stay as they are.
  EXPECT_EQ(ClickRegister(), "http://reg.vantrel.test:8080/jp/registration.asp?sn=A1B2%26x%3D2%23&sn=B2C3%204%2F..");
}

TEST_F(Registration, WithoutSupportedDrivesTheAddressEndsWithTheQuestionMark) {
  Start(DemoMachineWithoutSupportedDrives());
  ShowAndActivate();
  // With no serials the query is empty, but the question mark is still appended.
  EXPECT_EQ(ClickRegister(), "http://www.vantrel.example/en/registration.asp?");
}

TEST(RegistrationQuery, JoinsTrimmedEscapedSerialsAndSkipsBlankOnes) {
  EXPECT_EQ(vcl::RegistrationQuery({"A1", "B2"}), "sn=A1&sn=B2");
  EXPECT_EQ(vcl::RegistrationQuery({" A1 ", "", "   ", "B2\t"}), "sn=A1&sn=B2");
  EXPECT_EQ(vcl::RegistrationQuery({"  ", ""}), "");
  // Because of the escaping, a serial cannot add an sn field of its own.
  EXPECT_EQ(vcl::RegistrationQuery({"A&sn=evil", "x y+z%"}), "sn=A%26sn%3Devil&sn=x%20y%2Bz%25");
}

}  // namespace
