// What both programs' drive lists share: the maker's supported lines and a drive's selector entry.
#pragma once
#include "discovery/HardDrive.h"
#include "platform/vcl/AnsiString.h"

namespace app {

// A drive of the supported lines: its IDENTIFY model begins with "VANTREL QX" or "Zelvo" (exact case).
bool IsSupportedModel(const HARD_DRIVE& drive);

// The drive's list entry: its summary line followed, when its drive roots give any letters, by
// " [" + the first two characters of each root + "]" ("C:D:").
AnsiString DriveEntryText(const HARD_DRIVE& drive);

}  // namespace app
