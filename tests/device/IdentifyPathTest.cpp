// DiskDevice::Identify by device path and by handle, against the emulated drive of a small
// simulated machine: the drive's IDENTIFY answer to the record, the result code and the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "platform/machine/Decoders.h"
#include "platform/win32/clock.h"
#include "platform/win32/errors.h"
#include "platform/win32/win32.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;

namespace {

// The path form of Identify opens this drive by name; Machine numbers the emulated machine's only
// disk 0 to match.
constexpr const char* kPath = "\\\\.\\PhysicalDrive0";
// Passed as the addressing's osCode; the handle test sets 5 instead to get the IDE pass-through,
// so this value decides which transport Identify uses.
constexpr std::int32_t kWindows7 = 11;

// A null diskFaults, the default, adds no "faults" key at disk level; only the open-failure test
// uses that level, while command faults travel inside drive itself.
json Machine(const json& drive, const json& diskFaults = nullptr) {
  json disk = {{"number", 0}, {"transport", "ata"}, {"drive", drive}};
  if (!diskFaults.is_null()) disk["faults"] = diskFaults;
  return {{"disks", json::array({disk})}};
}

// Fills the addressing with the caller's register buffers, a 60-second timeout and the kWindows7
// code; the open and handle tests pass null buffers and still expect a normal result.
ATA_ADDRESSING Addressing(std::uint8_t* previousOut, std::uint8_t* registersOut) {
  ATA_ADDRESSING a;
  a.previousRegistersOut = previousOut;
  a.registersOut = registersOut;
  a.timeoutSeconds = 60;
  a.osCode = kWindows7;
  return a;
}

// Keeps only the texts, in order, so whole reply lists compare with one EXPECT_EQ while colours
// are checked separately.
std::vector<std::string> Texts(const ReplyList& replies) {
  std::vector<std::string> t;
  for (const auto& r : replies) t.push_back(r.text.str());
  return t;
}

// The last n lines.
std::vector<std::string> Tail(const ReplyList& replies, std::size_t n) {
  // n is clamped to the list size, so asking for more lines than exist returns every line instead
  // of stepping before begin().
  const auto t = Texts(replies);
  return {t.end() - static_cast<std::ptrdiff_t>(std::min(n, t.size())), t.end()};
}

// A record as an earlier identify left it, to see whether a failure touches it.
IDENTIFY Earlier() {
  // Values no emulated drive here produces, so after a failed Identify the test can prove the
  // record kept serialNumber EARLIER, maxLba48 12345 and capacityGB 6.
  IDENTIFY r;
  r.valid = 1;
  r.serialNumber = "EARLIER";
  r.maxLba48 = 12345;
  r.capacityGB = 6;
  return r;
}

// Each attempt at the IDENTIFY command writes kSend once, which is how the failure cases count
// four attempts; kReturn is the status line of a clean return.
const std::string kSend = "Out : CMD=0xec,  FR=0x00, SC=0x00, SN=0x00, CL=0x00, CH=0x00, DEV=0x00";
const std::string kReturn = " In : STS=0x50, ERR=0x00, SC=0x00, SN=0x00, CL=0x00, CH=0x00, DEV=0x00";
const std::string kMissing = "IOCTL_ATA_PASS_THROUGH_DIRECT - Data Missing - Error Code = F504";

// Right-pads with blanks to n characters, the full width the record keeps for ATA text fields; n
// must be at least s.size(), since the subtraction is unsigned.
std::string Pad(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

}  // namespace

TEST(IdentifyPath, DriveAnswersToRecordResultAndLines) {
  // What a successful case must leave in the record and in the eight field lines; failure cases
  // leave it value-initialised and never read it.
  struct Parsed {
    std::string serial, firmware, model, vendor, product, wwn;
    std::uint64_t lba28, lba48;
    std::uint8_t supports48;
    std::int32_t gigabytes;
    std::uint8_t frozen, solidState;
    std::optional<std::string> checksumLine;  // the direct transport's "Check Sum" line, if any
  };
  struct Case {
    const char* name;
    json drive;
    json faults;  // the drive's "faults"
    std::uint8_t result;
    Parsed parsed = {};  // on success
  };
  const json good = {{"model", "ACME SSD-120 PLUS"}, {"serial", "AB12CD34EF56"}, {"firmware", "FW1.02"},
                     {"sectors", 234441648},          {"wwn", "5001B448B1C2D3E4"}, {"security", {{"frozen", true}}}};
  // Copies the good drive and applies each change, so a case names only what differs; {"wwn",
  // nullptr} leaves the drive without a world wide name and the record then shows sixteen zeros.
  auto with = [&](const json& changes) {  // a null value removes the key
    json d = good;
    for (auto it = changes.begin(); it != changes.end(); ++it)
      if (it->is_null())
        d.erase(it.key());
      else
        d[it.key()] = *it;
    return d;
  };
  // The 17-character model padded to the 40-character width of the model field.
  const std::string model = Pad("ACME SSD-120 PLUS", 40);
  // Capacities follow sectors × 512 / 10^9, truncated: 234441648 gives 120 GB, 268435455 gives 137
  // and 5860533168 gives 3000. The record's world wide name swaps the two bytes of each word
  // relative to the drive's "wwn" text, so 5001 reads 0150. The above-2 TB case keeps 0x0FFFFFFF
  // as its 28-bit count while the 48-bit count carries the full size. Punctuation as the serial's
  // second character empties the serial, while a control byte only becomes '?'.
  const Case cases[] = {
      {"good", good, nullptr, 1, {Pad("AB12CD34EF56", 20), "FW1.02  ", model, "ACME", "SSD-120 PLUS",
       "015048B4C2B1E4D3", 234441648, 234441648, 1, 120, 1, 1, "Check Sum = 00"}},
      {"no signature: no checksum to judge", with({{"noIdentifySignature", true}}), nullptr, 1,
       {Pad("AB12CD34EF56", 20), "FW1.02  ", model, "ACME", "SSD-120 PLUS", "015048B4C2B1E4D3", 234441648,
       234441648, 1, 120, 1, 1, std::nullopt}},
      {"28-bit only", with({{"lba48", false}, {"sectors", 268435455}, {"rotationRate", 7200}}), nullptr, 1,
       {Pad("AB12CD34EF56", 20), "FW1.02  ", model, "ACME", "SSD-120 PLUS", "015048B4C2B1E4D3", 268435455, 0, 0,
       137, 1, 0, "Check Sum = 00"}},
      {"above 2 TB", with({{"sectors", 5860533168ULL}}), nullptr, 1, {Pad("AB12CD34EF56", 20), "FW1.02  ", model,
       "ACME", "SSD-120 PLUS", "015048B4C2B1E4D3", 0x0FFFFFFF, 5860533168ULL, 1, 3000, 1, 1, "Check Sum = 00"}},
      {"blank serial", with({{"serial", ""}, {"wwn", nullptr}}), nullptr, 1, {"", "FW1.02  ", model, "ACME",
       "SSD-120 PLUS", "0000000000000000", 234441648, 234441648, 1, 120, 1, 1, "Check Sum = 00"}},
      {"serial with punctuation second", with({{"serial", "A-B12"}}), nullptr, 1, {"", "FW1.02  ", model, "ACME",
       "SSD-120 PLUS", "015048B4C2B1E4D3", 234441648, 234441648, 1, 120, 1, 1, "Check Sum = 00"}},
      {"serial behind one blank, with a control byte", with({{"serial", " X1Y2\u0001Z"}}), nullptr, 1,
       {Pad(" X1Y2?Z", 20), "FW1.02  ", model, "ACME", "SSD-120 PLUS", "015048B4C2B1E4D3", 234441648, 234441648, 1,
       120, 1, 1, "Check Sum = 00"}},
      {"wrong checksum", with({{"badIdentifyChecksum", true}}), nullptr, 41},
      {"ERR without data", good, {{"error", {{"command", "0xEC"}, {"error", 4}}}}, 41},
      {"no data at all", good, {{"shortData", {{"command", "0xEC"}, {"bytes", 0}}}}, 41},
  };
  // Each case gets a fresh machine, device and virtual clock, so faults with counts never carry
  // into the next case and any waits cost no real time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json drive = c.drive;
    if (!c.faults.is_null()) drive["faults"] = c.faults;
    testing_support::TempMachine m(Machine(drive));
    win32::ScopedVirtualClock virt;
    DiskDevice d;
    std::uint8_t previousOut[8] = {}, registersOut[8] = {};
    // Seeded with an earlier line; texts[0] being kSend afterwards proves Identify emptied the
    // list once the drive opened.
    ReplyList replies{{"line of an earlier operation", clWhite}};
    IDENTIFY record = Earlier();
    // Success returns kResultPass, which the cases expect as 1; each of the three failure cases
    // ends with 41 after its retries.
    const auto result = d.Identify(kPath, replies, Addressing(previousOut, registersOut), 0, 0, 0, record);
    ASSERT_EQ(result, c.result);
    const auto texts = Texts(replies);
    const Parsed& p = c.parsed;
    EXPECT_EQ(texts[0], kSend) << "the list is emptied once the drive is open";
    // A failing case stops after checking the untouched record and the retry trail, since none of
    // the parsed values apply.
    if (c.result != kResultPass) {
      EXPECT_EQ(record.serialNumber, "EARLIER");
      EXPECT_EQ(record.valid, 1);
      EXPECT_EQ(record.maxLba48, 12345u);
      EXPECT_EQ(record.capacityGB, 6);
      EXPECT_EQ(std::count(texts.begin(), texts.end(), kSend), 4) << "four attempts";
      EXPECT_EQ(std::count(texts.begin(), texts.end(), kMissing), 3) << "a red line for each retry";
      EXPECT_EQ(texts.back(), "") << "the last attempt's empty yellow line";
      continue;
    }
    EXPECT_EQ(record.valid, 1);
    EXPECT_EQ(record.serialNumber.str(), p.serial);
    EXPECT_EQ(record.firmwareRevision.str(), p.firmware);
    EXPECT_EQ(record.modelNumber.str(), p.model);
    EXPECT_EQ(record.modelVendor.str(), p.vendor);
    EXPECT_EQ(record.modelProduct.str(), p.product);
    EXPECT_EQ(record.worldWideName.str(), p.wwn);
    EXPECT_EQ(record.maxLba28, p.lba28);
    EXPECT_EQ(record.maxLba48, p.lba48);
    EXPECT_EQ(record.supports48Bit, p.supports48);
    EXPECT_EQ(record.capacityGB, p.gigabytes);
    EXPECT_EQ(record.securityFrozen, p.frozen);
    EXPECT_EQ(record.securitySupported, 1);
    EXPECT_EQ(record.isSolidState, p.solidState);
    EXPECT_EQ(d.GetModelVendor().str(), p.vendor);

    // The success lines in order: the command, the checksum line only when the drive signs its
    // block, the return status, then the eight field lines, whose labels are padded to line up the
    // colons.
    std::vector<std::string> expected = {kSend};
    if (p.checksumLine) expected.push_back(*p.checksumLine);
    expected.push_back(kReturn);
    expected.push_back("Serial Number     : " + p.serial);
    expected.push_back("Firmware Revision : " + p.firmware);
    expected.push_back("Model Number      : " + p.model);
    expected.push_back("  World Wide Name : " + p.wwn);
    expected.push_back(FormatText("  28-bit Command Max Lba : 0x%08I64X", p.lba28).str());
    expected.push_back(p.supports48 ? "48-bit Command Supported : Yes" : "48-bit Command Supported : No");
    expected.push_back(FormatText("  48-bit Command Max Lba : 0x%016I64X", p.lba48).str());
    expected.push_back("                Disk Qty : " + std::to_string(p.gigabytes) + " GB");
    EXPECT_EQ(texts, expected);
    // Only the final eight field lines are checked for aqua; the command and status lines before
    // them are not.
    for (std::size_t i = texts.size() - 8; i < texts.size(); ++i) EXPECT_EQ(replies[i].colour, clAqua);
  }
}

// The drive errors on its first two IDENTIFY commands and passes the third, so twelve retry-trail
// lines come before the eight field lines.
TEST(IdentifyPath, FailingTwiceThenSucceeding) {
  json drive = {{"serial", "S1X2"}, {"faults", {{"error", {{"command", "0xEC"}, {"error", 4}, {"times", 2}}}}}};
  testing_support::TempMachine m(Machine(drive));
  DiskDevice d;
  std::uint8_t previousOut[8] = {}, registersOut[8] = {};
  ReplyList replies;
  IDENTIFY record;
  ASSERT_EQ(d.Identify(kPath, replies, Addressing(previousOut, registersOut), 0, 0, 0, record), 1);
  const std::string errReturn = " In : STS=0x51, ERR=0x04, SC=0x00, SN=0x00, CL=0x00, CH=0x00, DEV=0x00";
  // The first failed attempt logs its return and a yellow retry count; the second also adds the
  // red missing-data line and an empty yellow line before its count; the successful attempt ends
  // with an empty yellow line too.
  const std::vector<std::string> attempts = {
      kSend, errReturn, "Identify Retry Count : 1", kSend, errReturn, kMissing, "",
      "Identify Retry Count : 2", kSend, "Check Sum = 00", kReturn, ""};
  const auto texts = Texts(replies);
  ASSERT_EQ(texts.size(), attempts.size() + 8);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + attempts.size()), attempts);
  const std::int32_t colours[] = {clWhite, clWhite, clYellow, clWhite, clWhite, clRed, clYellow,
                                  clYellow, clWhite, clWhite, clWhite, clYellow};
  for (std::size_t i = 0; i < attempts.size(); ++i) EXPECT_EQ(replies[i].colour, colours[i]) << i;
  EXPECT_EQ(record.valid, 1);
  // The serial keeps its full 20-character width although the drive reported four characters.
  EXPECT_EQ(record.serialNumber.str(), Pad("S1X2", 20));
  // the returned registers of the last command reach the addressing outputs
  EXPECT_EQ(registersOut[6], 0x50);
}

// Opening fails with error 5 every time: four tries with three-second waits between them advance
// the virtual clock by 9 seconds, and Identify returns 10 without sending any command.
TEST(IdentifyPath, ADriveThatCannotBeOpenedIsTriedFourTimesThreeSecondsApart) {
  testing_support::TempMachine m(Machine(json::object(), {{"open", {{"error", 5}}}}));
  win32::ScopedVirtualClock virt;
  const double start = virt.clock.Seconds();
  DiskDevice d;
  // A failed open keeps earlier lines, so the list ends with 7 entries: the earlier line, four
  // CreateFile errors, the last retry count and the device path.
  ReplyList replies{{"earlier", clWhite}};
  IDENTIFY record = Earlier();
  EXPECT_EQ(d.Identify(kPath, replies, Addressing(nullptr, nullptr), 0, 0, 0, record), 10);
  EXPECT_NEAR(virt.clock.Seconds() - start, 9.0, 0.01);
  const auto texts = Texts(replies);
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0], "earlier");
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(texts[i], "CreateFile Error Code : <5> -- Access is denied.");
  EXPECT_EQ(Tail(replies, 2), (std::vector<std::string>{"CreateFile Retry Count : 3", "Device Path : " + std::string(kPath)}));
  EXPECT_EQ(record.serialNumber, "EARLIER");

  // an open that succeeds at the third attempt leaves no trace of the failed ones
  testing_support::TempMachine m2(Machine(json::object(), {{"open", {{"error", 5}, {"times", 2}}}}));
  // The same device object is reused; with only two failing opens the third succeeds, and texts[0]
  // being kSend shows that neither the earlier line nor any CreateFile error line remains.
  replies = {{"earlier", clWhite}};
  EXPECT_EQ(d.Identify(kPath, replies, Addressing(nullptr, nullptr), 0, 0, 0, record), 1);
  EXPECT_EQ(Texts(replies)[0], kSend);
}

TEST(IdentifyPath, TheHandleFormSendsThroughTheAddressedTransportAndKeepsTheHandleOpen) {
  // Windows XP (code 5): the IDE pass-through, which hands an exception of the call to its caller.
  testing_support::TempMachine m(Machine({{"serial", "IDE1"}}));
  // The test owns this handle and closes it only after both Identify calls have used it.
  HANDLE h = CreateFileA(kPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DiskDevice d;
  ATA_ADDRESSING a = Addressing(nullptr, nullptr);
  a.osCode = 5;
  ReplyList replies{{"kept", clWhite}};
  IDENTIFY record;
  EXPECT_EQ(d.Identify(h, replies, a, 0, 0, 0, record), 1);
  EXPECT_EQ(Texts(replies)[0], "kept") << "only the path form empties the list";
  EXPECT_EQ(record.serialNumber.str(), Pad("IDE1", 20));

  // From here every IDE pass-through sets last error 1117 and throws; Identify reports that code
  // in a red exception line and returns 119.
  m->AddIoctl(IOCTL_IDE_PASS_THROUGH, [](machine::IoctlCall&) -> BOOL {
    SetLastError(1117);
    throw std::runtime_error("controller fault");
  });
  replies.clear();
  record = Earlier();
  // The handle form does not empty the list, so it was cleared by hand above; the record must
  // still read EARLIER afterwards.
  EXPECT_EQ(d.Identify(h, replies, a, 0, 0, 0, record), 119);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back().text.str(),
            "DiskDevice-Identify Exception Error : Error Code : <1117> -- The request could not be performed "
            "because of an I/O device error.");
  EXPECT_EQ(replies.back().colour, clRed);
  EXPECT_EQ(record.serialNumber, "EARLIER");
  CloseHandle(h);
}
