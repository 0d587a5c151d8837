/*
 * Checks how OS turns a machine description's version answers into a version code, a full text, a
 * short text and an architecture name, and how it reads file version texts. Each case builds a
 * description with the small json helpers, installs it with TempMachine for the case's life and
 * calls GetVersionText on a fresh OS. The outputs are pre-filled, so a value the code does not
 * write shows up as its seed. The table covers 9x, NT and later versions, registry product types,
 * suite masks, product info, metrics, missing kernel32 procedures and Media Center shell versions.
 */
#include <gtest/gtest.h>

#include <string>

#include "discovery/OS.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::TempMachine;

namespace {

// One table row: a machine description and the four outputs GetVersionText must produce for it.
struct VersionCase {
  const char* name;
  json description;  // "windows" and any other sections
  std::int32_t code;
  const char* full;
  const char* shortText;     // nullptr: left as it was
  const char* architecture;  // nullptr: left as it was
};

// Builds the windows section of the NT-family rows: platform id 2 plus the version numbers,
// service-pack text, product type and suite mask. The suite mask defaults to 0, so only the rows
// that need one pass it.
json Nt(int major, int minor, int build, const char* csd, int productType, int suite = 0) {
  return {{"windows",
           {{"platformId", 2},
            {"major", major},
            {"minor", minor},
            {"build", build},
            {"csd", csd},
            {"productType", productType},
            {"suiteMask", suite}}}};
}

// Takes d by value, overwrites or adds keys inside its windows section from windows, and adds
// top-level sections such as registry, metrics or modules from other. A later key replaces one Nt
// already set, which is how rows turn off extendedVersionInfo or add productInfo.
json With(json d, const json& windows, const json& other = json::object()) {
  for (const auto& [k, v] : windows.items()) d["windows"][k] = v;
  for (const auto& [k, v] : other.items()) d[k] = v;
  return d;
}

// Builds the windows section of the 9x rows with platform id 1 and major 4, and packs major and
// minor into the build word as well. For example Nine(10, 1998) gives build (4 << 24) | (10 << 16)
// | 1998 = 0x040A07CE, yet the row expects "Build 1998", so only the low part of the build is
// printed.
json Nine(int minor, int build) {
  return {
      {"windows", {{"platformId", 1}, {"major", 4}, {"minor", minor}, {"build", (4 << 24) | (minor << 16) | build}}}};
}

// Registry answer used by the NT 3.51 row: ProductType WinNT with extendedVersionInfo false yields
// "Workstation", while the NT4 row's lanmanNT yields "Server".
const json kProductOptions = {
    {"registry",
     {{"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions", {{"ProductType", "WinNT"}}}}}};

std::vector<VersionCase> VersionCases() {
  // Rows expecting x64 set processorArchitecture 9, the Itanium row sets 6 and expects IA64, and
  // rows without the field expect x86.
  const json x64 = {{"processorArchitecture", 9}};
  // Rows to note. The 9x rows expect the short text and architecture to stay untouched. Builds
  // 1111, 1212 and 1214 under minor 0 pick the OSR names, and 2000 and 2222 under minor 10 pick
  // SP1 and SE. An empty edition still leaves its separating space, giving two spaces as in
  // "Windows 8  [". Versions 6.2 servers, 6.3 and 10.0 all get code 99. When kernel32 lacks
  // GetProductInfo and GetNativeSystemInfo, the edition goes empty and the architecture falls back
  // to x86 despite value 9. Metric 87 picks a Media Center name from the ehshell.exe version, and
  // without that file Professional shows; metric 86 alone gives Tablet PC.
  return {
      {"Windows 95", Nine(0, 950), 0, "Windows 95 [4.0 Build 950]", nullptr, nullptr},
      {"Windows 95 OSR2", Nine(0, 1111), 0, "Windows 95 OSR2 [4.0 Build 1111]", nullptr, nullptr},
      {"Windows 95 OSR2.1", Nine(0, 1212), 0, "Windows 95 OSR2.1 [4.0 Build 1212]", nullptr, nullptr},
      {"Windows 95 OSR2.5", Nine(0, 1214), 0, "Windows 95 OSR2.5 [4.0 Build 1214]", nullptr, nullptr},
      {"Windows 98", Nine(10, 1998), 1, "Windows 98 [4.10 Build 1998]", nullptr, nullptr},
      {"Windows 98 SP1", Nine(10, 2000), 1, "Windows 98 SP1 [4.10 Build 2000]", nullptr, nullptr},
      {"Windows 98 SE", Nine(10, 2222), 1, "Windows 98 SE [4.10 Build 2222]", nullptr, nullptr},
      {"Windows Me", Nine(90, 3000), 2, "Windows Me [4.90 Build 3000]", nullptr, nullptr},
      {"another 9x", Nine(20, 100), 1, "Windows 9x [4.20 Build 100]", nullptr, nullptr},
      {"NT 3.51 from the registry",
       With(Nt(3, 51, 1057, "Service Pack 5", 1), {{"extendedVersionInfo", false}}, kProductOptions), 3,
       "Windows NT3.51 Workstation SP5 [3.51 Build 1057] (x86)", "Windows NT3.51 Workstation SP5 [3.51 Build 1057]",
       "x86"},
      {"NT4 server from the registry",
       With(Nt(4, 0, 1381, "Service Pack 3", 1), {{"extendedVersionInfo", false}},
            {{"registry",
              {{"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
                {{"ProductType", "lanmanNT"}}}}}}),
       3, "Windows NT4 Server SP3 [4.0 Build 1381] (x86)", "Windows NT4 Server SP3 [4.0 Build 1381]", "x86"},
      {"NT4 SP6 with the extended structure", Nt(4, 0, 1381, "Service Pack 6", 1), 3,
       "Windows NT4  SP6 [4.0 Build 1381] (x86)", "Windows NT4  SP6 [4.0 Build 1381]", "x86"},
      {"Windows 2000 Professional", Nt(5, 0, 2195, "Service Pack 4", 1), 4,
       "Windows 2000 Professional SP4 [5.0 Build 2195] (x86)", "Windows 2000 Professional SP4 [5.0 Build 2195]", "x86"},
      {"Windows 2000 DataCenter", Nt(5, 0, 2195, "", 3, 0x82), 4,
       "Windows 2000 DataCenter Server [5.0 Build 2195] (x86)", "Windows 2000 DataCenter Server [5.0 Build 2195]",
       "x86"},
      {"Windows 2000 Advanced Server", Nt(5, 0, 2195, "", 3, 0x2), 4,
       "Windows 2000 Advanced Server [5.0 Build 2195] (x86)", "Windows 2000 Advanced Server [5.0 Build 2195]", "x86"},
      {"Windows XP SP1", Nt(5, 1, 2600, "Service Pack 1", 1), 5, "Windows XP Professional SP1 [5.1 Build 2600] (x86)",
       "Windows XP Professional SP1 [5.1 Build 2600]", "x86"},
      {"Windows XP SP2", Nt(5, 1, 2600, "Service Pack 2", 1), 6, "Windows XP Professional SP2 [5.1 Build 2600] (x86)",
       "Windows XP Professional SP2 [5.1 Build 2600]", "x86"},
      {"Windows XP SP3", Nt(5, 1, 2600, "Service Pack 3", 1), 7, "Windows XP Professional SP3 [5.1 Build 2600] (x86)",
       "Windows XP Professional SP3 [5.1 Build 2600]", "x86"},
      {"Windows XP Home", Nt(5, 1, 2600, "", 1, 0x300), 5, "Windows XP Home Edition [5.1 Build 2600] (x86)",
       "Windows XP Home Edition [5.1 Build 2600]", "x86"},
      {"Windows XP x64", With(Nt(5, 2, 3790, "Service Pack 2", 1), x64), 6,
       "Windows XP Professional SP2 [5.2 Build 3790] (x64)", "Windows XP Professional SP2 [5.2 Build 3790]", "x64"},
      {"Windows Server 2003 R2", With(Nt(5, 2, 3790, "Service Pack 2", 3, 0x2), {{"metrics", {{"89", 1}}}}), 8,
       "Windows Server 2003 R2 Enterprise Edition SP2 [5.2 Build 3790] (x86)",
       "Windows Server 2003 R2 Enterprise Edition SP2 [5.2 Build 3790]", "x86"},
      {"Windows Storage Server 2003", Nt(5, 2, 3790, "", 3, 0x2000), 8,
       "Windows Storage Server 2003  [5.2 Build 3790] (x86)", "Windows Storage Server 2003  [5.2 Build 3790]", "x86"},
      {"Windows Server 2003", Nt(5, 2, 3790, "Service Pack 1", 3), 8, "Windows Server 2003  SP1 [5.2 Build 3790] (x86)",
       "Windows Server 2003  SP1 [5.2 Build 3790]", "x86"},
      {"Windows Vista", With(Nt(6, 0, 6002, "Service Pack 2", 1), {{"productInfo", 3}}), 9,
       "Windows Vista Home Premium Edition SP2 [6.0 Build 6002] (x86)",
       "Windows Vista Home Premium Edition SP2 [6.0 Build 6002]", "x86"},
      {"Windows Server 2008", With(Nt(6, 0, 6001, "Service Pack 1", 3), {{"productInfo", 7}}), 10,
       "Windows Server 2008 Server Standard Edition (full installation) SP1 [6.0 Build 6001] (x86)",
       "Windows Server 2008 Server Standard Edition (full installation) SP1 [6.0 Build 6001]", "x86"},
      {"Windows 7", With(Nt(6, 1, 7601, "Service Pack 1", 1), {{"productInfo", 1}, {"processorArchitecture", 9}}), 11,
       "Windows 7 Ultimate Edition SP1 [6.1 Build 7601] (x64)", "Windows 7 Ultimate Edition SP1 [6.1 Build 7601]",
       "x64"},
      {"Windows Server 2008 R2", With(Nt(6, 1, 7600, "", 3), {{"productInfo", 10}, {"processorArchitecture", 9}}), 10,
       "Windows Server 2008 R2 Enterprise Edition (Full installation) [6.1 Build 7600] (x64)",
       "Windows Server 2008 R2 Enterprise Edition (Full installation) [6.1 Build 7600]", "x64"},
      {"Windows 8", With(Nt(6, 2, 9200, "", 1), {{"productInfo", 0x30}, {"processorArchitecture", 9}}), 13,
       "Windows 8  [6.2 Build 9200] (x64)", "Windows 8  [6.2 Build 9200]", "x64"},
      {"Windows Server 2012", Nt(6, 2, 9200, "", 3), 99, "Windows Server 2012  [6.2 Build 9200] (x86)",
       "Windows Server 2012  [6.2 Build 9200]", "x86"},
      {"version 6.3", With(Nt(6, 3, 9600, "", 1), {{"productInfo", 0xABCDABCD}}), 99,
       "Windows 6.3 Unlicensed [6.3 Build 9600] (x86)", "Windows 6.3 Unlicensed [6.3 Build 9600]", "x86"},
      // 10.0 has minor 0 but is as much a later version as 6.3: code 99, never the IDE path of 3.
      {"version 10.0", With(Nt(10, 0, 19045, "", 1), {{"productInfo", 0x30}, {"processorArchitecture", 9}}), 99,
       "Windows 10.0  [10.0 Build 19045] (x64)", "Windows 10.0  [10.0 Build 19045]", "x64"},
      {"version 10.0 of a server", With(Nt(10, 0, 20348, "", 3), {{"processorArchitecture", 9}}), 99,
       "Windows 10.0  [10.0 Build 20348] (x64)", "Windows 10.0  [10.0 Build 20348]", "x64"},
      {"version 5.3", Nt(5, 3, 1, "", 1), 3, "Windows NT 5.3  [5.3 Build 1] (x86)", "Windows NT 5.3  [5.3 Build 1]",
       "x86"},
      {"version 4.1", Nt(4, 1, 1, "", 1), 3, "Windows NT 4.1  [4.1 Build 1] (x86)", "Windows NT 4.1  [4.1 Build 1]",
       "x86"},
      {"Itanium", With(Nt(5, 2, 3790, "", 3), {{"processorArchitecture", 6}}), 8,
       "Windows Server 2003  [5.2 Build 3790] (IA64)", "Windows Server 2003  [5.2 Build 3790]", "IA64"},
      {"kernel32 without GetProductInfo and GetNativeSystemInfo",
       With(Nt(6, 1, 7601, "Service Pack 1", 1), {{"productInfo", 1}, {"processorArchitecture", 9}},
            {{"modules", {{"missingProcs", {{"kernel32.dll", {"GetProductInfo", "GetNativeSystemInfo"}}}}}}}),
       11, "Windows 7  SP1 [6.1 Build 7601] (x86)", "Windows 7  SP1 [6.1 Build 7601]", "x86"},
      {"Media Center 2005",
       With(Nt(5, 1, 2600, "Service Pack 2", 1),
            {{"metrics", {{"87", 1}, {"86", 1}}},
             {"fileVersions", {{"C:\\WINDOWS\\ehome\\ehshell.exe", "5.1.2700.2180"}}},
             {"directory", "C:\\WINDOWS"}}),
       6, "Windows XP Media Center 2005 SP2 [5.1 Build 2600] (x86)",
       "Windows XP Media Center 2005 SP2 [5.1 Build 2600]", "x86"},
      {"Media Center 2004",
       With(Nt(5, 1, 2600, "Service Pack 1", 1),
            {{"metrics", {{"87", 1}}}, {"fileVersions", {{"C:\\Windows\\ehome\\ehshell.exe", "5.1.2600.2180"}}}}),
       5, "Windows XP Media Center 2004 SP1 [5.1 Build 2600] (x86)",
       "Windows XP Media Center 2004 SP1 [5.1 Build 2600]", "x86"},
      {"Media Center 2002",
       With(Nt(5, 1, 2600, "", 1),
            {{"metrics", {{"87", 1}}}, {"fileVersions", {{"C:\\Windows\\ehome\\ehshell.exe", "5.1.2600.1106"}}}}),
       5, "Windows XP Media Center 2002 [5.1 Build 2600] (x86)", "Windows XP Media Center 2002 [5.1 Build 2600]",
       "x86"},
      {"Media Center without its shell", With(Nt(5, 1, 2600, "", 1), {{"metrics", {{"87", 1}, {"86", 1}}}}), 5,
       "Windows XP Professional [5.1 Build 2600] (x86)", "Windows XP Professional [5.1 Build 2600]", "x86"},
      {"Tablet PC", With(Nt(5, 1, 2600, "Service Pack 2", 1), {{"metrics", {{"86", 1}}}}), 6,
       "Windows XP Tablet PC SP2 [5.1 Build 2600] (x86)", "Windows XP Tablet PC SP2 [5.1 Build 2600]", "x86"},
  };
}

}  // namespace

// SCOPED_TRACE tags every failure with the row's name. The TempMachine lives only for one
// iteration, so each OS reads nothing but its own row's description.
TEST(OSVersion, CodesAndTexts) {
  for (const auto& c : VersionCases()) {
    SCOPED_TRACE(c.name);
    TempMachine m(c.description);
    OS os;
    // Seeds that rows with a null shortText or architecture expect to find unchanged.
    std::string full = "keep", shortText = "keep", architecture = "keep";
    std::int32_t code = -1;
    os.GetVersionText(full, shortText, code, architecture);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(full, c.full);
    EXPECT_EQ(shortText, c.shortText ? c.shortText : "keep");
    EXPECT_EQ(architecture, c.architecture ? c.architecture : "keep");
  }
}

// The built-in demo description must come out as kWindows7, and the code must be at least 6, the
// range the test's name ties to the ATA pass-through path.
TEST(OSVersion, DemoMachineTakesTheAtaPassThroughPath) {
  TempMachine m(json::parse(machine::Machine::DemoDescription()));
  OS os;
  std::string full, shortText, architecture;
  std::int32_t code = -1;
  os.GetVersionText(full, shortText, code, architecture);
  EXPECT_EQ(code, OS::kWindows7);
  EXPECT_GE(code, 6);
  // rfind with position 0 matches only at the start, so this is a prefix check.
  EXPECT_EQ(full.rfind("Windows 7 ", 0), 0u);
}

// With no version answers at all, GetVersionText leaves the code at -1 and both texts at their
// seeds; the architecture is not checked here.
TEST(OSVersion, NoVersionAnswersWriteNothing) {
  TempMachine m(json::object());
  OS os;
  std::string full = "keep", shortText = "keep", architecture = "keep";
  std::int32_t code = -1;
  os.GetVersionText(full, shortText, code, architecture);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(full, "keep");
  EXPECT_EQ(shortText, "keep");
}

// File versions can be given as an object with version and language or as a plain string. The
// first path is stored in a different letter case from the one the test asks for.
TEST(OSVersion, FileVersionTextFitsTheCallersBuffer) {
  TempMachine m(
      json{{"windows",
            {{"fileVersions",
              {{"C:\\Program Files\\tool.exe", {{"version", "12.5.0.1 (a long build comment)"}, {"language", 0x0407}}},
               {"C:\\odd.exe", "no number"}}}}}});
  OS os;
  char small[8];
  // The lookup matches despite the different case. An 8-byte buffer receives 7 characters plus the
  // terminator, "12.5.0.", while the returned number 1250 still comes from the whole version.
  EXPECT_EQ(os.GetFileVersionText("c:\\program files\\TOOL.exe", small, sizeof small), 1250);
  EXPECT_STREQ(small, "12.5.0.");
  char big[64];
  // With room to spare the whole text is copied, build comment included, and the number is the
  // same as for the cut copy.
  EXPECT_EQ(os.GetFileVersionText("C:\\Program Files\\tool.exe", big, sizeof big), 1250);
  EXPECT_STREQ(big, "12.5.0.1 (a long build comment)");
  // Both an unknown file and a version text without a leading number give 0.
  EXPECT_EQ(os.GetFileVersionText("C:\\missing.exe", big, sizeof big), 0);
  EXPECT_EQ(os.GetFileVersionText("C:\\odd.exe", big, sizeof big), 0);
}
