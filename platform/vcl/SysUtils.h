// The class library's free helpers the system uses.
#pragma once
#include <cstdint>

#include "platform/vcl/AnsiString.h"

AnsiString IntToStr(int value);
AnsiString IntToStr(std::int64_t value);
AnsiString IntToHex(std::int64_t value, int digits);

// Randomize re-seeds the random source from the clock; RandomRange(a, b) returns a value in
// [a, b). The source is per thread.
void Randomize();
int RandomRange(int from, int to);

// True when the path names an existing file (not a folder) of the machine.
bool FileExists(const AnsiString& path);
