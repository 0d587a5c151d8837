// The rules of the firmware-update check that decide what the update service's answer may do:
// where the package is saved, under which name, and from which address it is fetched.
#pragma once
#include <string>

#include "platform/vcl/AnsiString.h"

namespace app {

// The folder "download" beside the program whose folder is `programFolder` (given without a final
// separator, except for a root, which keeps it).
std::string DownloadFolder(const std::string& programFolder);
// The download folder beside the running program.
std::string DownloadFolder();

// The package's file name for a version text from the answer: the version as a plain name (path
// separators, the drive colon, the characters a file name cannot hold and control characters
// become "_", ".." becomes ".", leading dots go) followed by ".rar".
std::string PackageFileName(const std::string& version);

// True when `address` is an http or https address on the maker's host `makerHost` ("name" or
// "name:port"; without a port, the scheme's own port).
bool IsMakerAddress(const std::string& address, const std::string& makerHost);

// The update query's request target for a firmware name (escaped).
std::string UpdateQueryTarget(const AnsiString& firmwareName);

}  // namespace app
