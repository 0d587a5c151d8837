// The program's settings: values the machine keeps for the program, each with its default.
#pragma once
#include <string>

namespace win32 {

// The user password the secure erase sets before it erases a drive.
inline constexpr const char* kSecureErasePasswordSetting = "secureErasePassword";
// The maker's web host (registration pages, firmware-update service and downloads): a host name
// or address, followed by ":" and a port when it is not port 80.
inline constexpr const char* kMakerHostSetting = "makerHost";

// The setting's text as the machine keeps it; its default when the machine keeps none or keeps
// a blank text; "" for a name without a default.
std::string ReadSetting(const std::string& name);

}  // namespace win32
