// The Windows version probe: the version's name, edition, service pack, build and architecture as
// text, and the version code the ATA command layer compares (below 6: before Windows XP SP2).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class OS {
 public:
  // Version codes.
  static constexpr std::int32_t kWindows95 = 0;
  static constexpr std::int32_t kWindows98 = 1;
  static constexpr std::int32_t kWindowsMe = 2;
  static constexpr std::int32_t kWindowsNT = 3;
  static constexpr std::int32_t kWindows2000 = 4;
  static constexpr std::int32_t kWindowsXP = 5;
  static constexpr std::int32_t kWindowsXPSP2 = 6;
  static constexpr std::int32_t kWindowsXPSP3 = 7;
  static constexpr std::int32_t kWindowsServer2003 = 8;
  static constexpr std::int32_t kWindowsVista = 9;
  static constexpr std::int32_t kWindowsServer2008 = 10;
  static constexpr std::int32_t kWindows7 = 11;
  static constexpr std::int32_t kWindows8 = 13;
  static constexpr std::int32_t kWindowsLater = 99;

  // Reads the version answers of the running Windows. On Windows 9x only the full text and the
  // code are written; on a platform that is neither 9x nor NT nothing is.
  void GetVersionText(std::string& fullText, std::string& shortText, std::int32_t& code, std::string& architecture);
  // True when GetNativeSystemInfo exists in kernel32.dll and reports an x64 processor.
  bool Is64BitX64();
  // True when GetNativeSystemInfo exists in kernel32.dll and reports an Itanium processor.
  bool IsItanium();
  // Copies the file's "FileVersion" text (first translation of its version resource) into
  // `buffer` of `bufferSize` bytes, cut to fit. Returns 0 when there is none, otherwise the text's
  // leading decimal number times 100, truncated.
  int GetFileVersionText(const char* path, char* buffer, std::size_t bufferSize);

 private:
  // GetNativeSystemInfo's processor architecture, or -1 when kernel32.dll does not export it.
  int NativeArchitecture();
  std::string Edition(const struct OSVERSIONINFOEXA& info, bool extended);
  std::string MediaCenterOrTabletEdition();
};
