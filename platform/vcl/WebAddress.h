// The maker's web addresses: its host, the escaping of values put into an address, and the
// serial-number query of the registration page that both programs open.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

// The maker's host as the machine keeps it (setting "makerHost"): a host name or address, with
// ":" and a port when it is not port 80.
std::string MakerHost();

// `text` with every byte but the unreserved characters (letters, digits, "-", ".", "_", "~")
// written as "%XX", so that a value cannot end or extend the part of the address it is put in.
std::string UrlEncode(std::string_view text);

// The registration page's query for the serial numbers of the supported drives, in list order:
// "sn=" + the first, then "&sn=" + each further one, each trimmed of surrounding blanks and
// escaped; blank serial numbers are skipped. "" when none is left.
std::string RegistrationQuery(const std::vector<std::string>& serials);

}  // namespace vcl
