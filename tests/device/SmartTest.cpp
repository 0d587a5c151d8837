// DiskDevice::GetSmartAttributeData and its three SMART commands, against the emulated drive of a
// small machine and, where a drive cannot answer so, a scripted disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "platform/vcl/StrToNumber.h"
#include "platform/win32/win32.h"
#include "tests/support/ScriptedDisk.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;

namespace {

// Passed as the addressing's OS code in every read; the tests pass no other value.
constexpr std::int32_t kWindows7 = 11;
// The name-table selector that ReadList uses by default; the other selectors appear only in
// NameTableBySelector and RawValuesByAttribute.
constexpr std::int32_t kGeneralTable = 13;
const char* const kPath = "\\\\.\\PhysicalDrive0";
const std::string kRule(77, '=');
const std::string kHeading = "ID  Description                               Raw       Normalized  Threshold";

// Owns the two 8-byte register buffers and points the addressing at them, so the pointers stay
// valid exactly as long as the object does. A copy would still point at the original's arrays, so
// each read builds its own Addressing in place.
struct Addressing {
  std::uint8_t previousOut[8] = {};
  std::uint8_t registersOut[8] = {};
  ATA_ADDRESSING address;
  Addressing() {
    address.previousRegistersOut = previousOut;
    address.registersOut = registersOut;
    address.timeoutSeconds = 60;
    address.osCode = kWindows7;
  }
};

// A machine with one disk whose emulated drive has `drive` as description.
json MachineWith(const json& drive) {
  // Disk number 0 is the one the device path kPath names, so every ReadList call reads this
  // emulated drive.
  return json{{"disks", {{{"number", 0}, {"transport", "ata"}, {"drive", drive}}}}};
}

// Wraps an attribute list in the "smart" object of the emulated drive's description; tests then
// add keys such as badChecksum or faults to the result.
json Attributes(const json& list) { return json{{"smart", {{"attributes", list}}}}; }

// Everything one call hands back: its result code, the console lines it appended and the parsed
// rows.
struct Reading {
  std::uint8_t result = 0;
  ReplyList replies;
  std::vector<SMART_ATTRIBUTE_DATA> rows;
};

// Reads the list through the device-path form on a fresh machine.
Reading ReadList(const json& drive, std::int32_t tableSelector = kGeneralTable, std::int32_t capacityClass = 0,
                 std::int32_t driveTypeCode = 0) {
  // The machine and the virtual clock live only for this call, so each case starts from a new
  // drive and no retry delay or fault carries over.
  testing_support::TempMachine machine(MachineWith(drive));
  win32::ScopedVirtualClock clock;
  DiskDevice d;
  Addressing a;
  Reading r;
  r.result = d.GetSmartAttributeData(AnsiString(kPath), r.replies, a.address, r.rows, tableSelector, capacityClass,
                                     driveTypeCode);
  return r;
}

// Pads on the right with spaces up to width and leaves longer text unchanged, e.g. a 20-character
// name padded to 63 gets 43 spaces.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// What a row shows: ID, status, the raw text without its padding and the threshold text.
struct Row {
  std::string id;
  int status;
  std::string raw;
  std::string threshold;
};

// The raw text is compared after TrimRight because the list pads it to at least 12 characters,
// while ID and threshold texts are compared as they stand.
void ExpectRows(const std::vector<SMART_ATTRIBUTE_DATA>& rows, const std::vector<Row>& expected) {
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(rows[i].idText.str(), expected[i].id);
    EXPECT_EQ(rows[i].status, expected[i].status);
    EXPECT_EQ(rows[i].rawText.TrimRight().str(), expected[i].raw);
    EXPECT_EQ(rows[i].thresholdText.str(), expected[i].threshold);
  }
}

// Row 0x64 has a null threshold and row 0xF1 has none, which shows a null threshold gives an empty
// threshold text while a missing one reads as 0.
const json kNormal = json::array({
    {{"id", 9}, {"current", 100}, {"worst", 100}, {"raw", 1234}, {"threshold", 0}, {"flags", 50}, {"reserved", 3}},
    {{"id", 0xE8}, {"current", 99}, {"worst", 97}, {"raw", 99}, {"threshold", 10}, {"flags", 51}},
    {{"id", 0xF1}, {"current", 100}, {"raw", 1000}},
    {{"id", 0x64}, {"current", 100}, {"raw", 7}, {"threshold", nullptr}},
});
// The threshold texts carry a leading space (" 0", " 10"), and 0xF1's raw 1000 appears as a size
// rather than a count.
const std::vector<Row> kNormalRows = {
    {"09", 1, "1234", " 0"}, {"E8", 1, "99", " 10"}, {"F1", 1, "31.25 GB", " 0"}, {"64", 1, "7", ""}};

TEST(SmartAttributeList, TablesOfAttributes) {
  json badChecksum = Attributes(kNormal);
  badChecksum["smart"]["badChecksum"] = true;
  struct Case {
    const char* name;
    json drive;
    std::vector<Row> rows;
  } cases[] = {
      {"normal", Attributes(kNormal), kNormalRows},
      {"below threshold",
       Attributes(json::array({{{"id", 5}, {"current", 5}, {"threshold", 10}},
                               {{"id", 0xE8}, {"current", 10}, {"threshold", 10}},
                               {{"id", 0xBB}, {"current", 5}, {"threshold", 0}}})),
       {{"05", 2, "0", " 10"}, {"E8", 1, "0", " 10"}, {"BB", 1, "0", " 0"}}},
      {"empty", Attributes(json::array()), {}},
      // the list does not look at the data checksum: the same rows as the normal table
      {"bad checksum", badChecksum, kNormalRows},
  };
  // Status 2 appears only where a non-zero threshold exceeds the current value (5 below 10); equal
  // values (10 and 10) and a zero threshold both give 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = ReadList(c.drive);
    ASSERT_EQ(r.result, kResultPass);
    ExpectRows(r.rows, c.rows);
    // three yellow heading lines, a white line per row, the closing rule
    ASSERT_EQ(r.replies.size(), c.rows.size() + 4);
    EXPECT_EQ(r.replies[0].text.str(), kRule);
    EXPECT_EQ(r.replies[1].text.str(), kHeading);
    EXPECT_EQ(r.replies[2].text.str(), kRule);
    EXPECT_EQ(r.replies.back().text.str(), kRule);
    for (std::size_t i = 0; i < r.replies.size(); ++i)
      EXPECT_EQ(r.replies[i].colour, i < 3 || i + 1 == r.replies.size() ? clYellow : clWhite) << i;
  }
}

TEST(SmartAttributeList, RowFieldsAndLinesOfTheNormalTable) {
  const Reading r = ReadList(Attributes(kNormal));
  ASSERT_EQ(r.rows.size(), 4u);
  const auto& hours = r.rows[0];
  EXPECT_EQ(hours.description.str(), Padded("Power On Hours Count", 63));
  EXPECT_EQ(hours.normalizedText.str(), "100       ");
  EXPECT_EQ(hours.rawText.str(), "1234        ");
  EXPECT_EQ(hours.rawValue, 1234u);  // the power-on hours the main window shows
  EXPECT_EQ(hours.normalizedValue, 100u);
  EXPECT_EQ(hours.worstText.str(), "100");
  EXPECT_EQ(hours.flagsText.str(), "50");
  EXPECT_EQ(hours.reservedText.str(), "3");
  EXPECT_EQ(hours.thresholdValue, 0u);
  EXPECT_EQ(r.rows[1].worstValue, 97u);
  EXPECT_EQ(r.rows[1].thresholdValue, 10u);
  EXPECT_EQ(r.rows[2].rawValue, 32000u);
  EXPECT_EQ(r.rows[3].description.str(), "") << "0x64 is not in the general table";

  EXPECT_EQ(r.replies[3].text.str(),
            "09  Power On Hours Count                      1234          100          0");
  EXPECT_EQ(r.replies[4].text.str(),
            "E8  Available Reserved Space                  99            99           10");
  EXPECT_EQ(r.replies[5].text.str(),
            "F1  Total LBA written                         31.25 GB      100          0");
  // An ID without a name still keeps its columns: 40 spaces stand in the description, and the
  // empty threshold text leaves the line ending in padding.
  EXPECT_EQ(r.replies[6].text.str(), "64  " + std::string(40, ' ') + "  7             100         ");
}

TEST(SmartAttributeList, RawValuesByAttribute) {
  struct Case {
    int id;
    std::uint64_t raw;
    std::int32_t driveTypeCode, tableSelector, capacityClass;
    std::uint64_t value;
    const char* text;
    const char* gcStatus;
    char separator = '.';  // the user's decimal separator
  } cases[] = {
      {0xF1, 1000, 0, 13, 0, 32000, "31.25 GB", ""},
      {0xF1, 20, 0, 13, 0, 640, "640 MB", ""},
      {0xF1, 40000, 0, 13, 0, 1280000, "1.22 TB", ""},
      {0xF1, 1000, 0, 13, 0, 32000, "31,25 GB", "", ','},
      {0xF1, 40000, 0, 13, 0, 1280000, "1,22 TB", "", ','},
      {0xF1, 20, 0, 13, 0, 640, "640 MB", "", ','},
      {0xF1, 31, 0, 13, 0, 992, "992 MB", ""},
      {0xF1, 32, 0, 13, 0, 1024, "1.00 GB", ""},
      {0xF1, 32768, 0, 13, 0, 1048576, "1.00 TB", ""},
      {0xF1, 1000, 22, 13, 256, 250, "250 MB", ""},
      {0xF1, 1000, 22, 13, 128, 62, "62 MB", ""},
      {0xF1, 1000, 22, 13, 64, 31, "31 MB", ""},
      {0xF1, 1000, 22, 8, 256, 32000, "31.25 GB", ""},
      {0xF2, 1000, 22, 13, 256, 32000, "31.25 GB", ""},
      {0xE1, 20, 0, 13, 0, 640, "640 MB", ""},
      {0xE9, 0xFD, 0, 13, 0, 253, "253", "Background GC/WL is in progress"},
      {0xE9, 0xFE, 0, 13, 0, 254, "254", "Forced GC/WL is in progess"},
      {0xE9, 0xFF, 0, 13, 0, 255, "255", "No GC/WL is in progess"},
      {0xE9, 0x10, 0, 13, 0, 16, "16", ""},
      {0x09, 0xFFFFFFFFFFFFull, 0, 13, 0, 0xFFFFFFFFFFFFull, "281474976710655", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " raw " + std::to_string(c.raw) + " separator " + c.separator);
    // The separator is restored before any assertion, so a failing case cannot leave another test
    // with a comma.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = c.separator;
    // Each case gives only id and raw, so current and threshold take the emulated drive's
    // defaults.
    const Reading r = ReadList(Attributes(json::array({{{"id", c.id}, {"raw", c.raw}}})), c.tableSelector,
                               c.capacityClass, c.driveTypeCode);
    FormatSettings = saved;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].rawValue, c.value);
    EXPECT_EQ(r.rows[0].rawText.TrimRight().str(), c.text);
    // Worked numbers for 0xF1 by default: raw 31 × 32 = 992 MB stays in MB, raw 32 gives 1024 MB
    // and switches to "1.00 GB", and 40000 × 32 = 1280000 MB is 1.22 TB. With drive type 22 and
    // selector 13, the capacity class alone changes the result for raw 1000 (256, 128, 64 give
    // 250, 62, 31). Selector 8, or ID 0xF2, keeps the ×32 form.
    EXPECT_GE(r.rows[0].rawText.Length(), 12);
    EXPECT_EQ(r.rows[0].gcStatusText.str(), c.gcStatus);
    // a raw text longer than its column is printed whole
    EXPECT_NE(r.replies[3].text.str().find(std::string("  ") + c.text), std::string::npos) << r.replies[3].text;
  }
}

TEST(SmartAttributeList, NameTableBySelector) {
  struct Case {
    std::int32_t selector;
    int id;
    const char* name;
  } cases[] = {
      {4, 0xBC, "Aveage Erase Count"}, {5, 0xF1, "Total LBA written"},  {12, 0xE9, "NAND GB written"},
      {24, 0xE8, "Spare blocks remaining"}, {26, 0xE9, "GC status"}, {13, 0xC2, "HDA Temperature"},
      {99, 0xF6, "Average Erase Count"},   {4, 0xC2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.selector) + " " + std::to_string(c.id));
    // Only the ID is set, so the description depends on the selector alone; the same ID 0xC2 is
    // named under 13 and empty under 4.
    const Reading r = ReadList(Attributes(json::array({{{"id", c.id}}})), c.selector);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].description.TrimRight().str(), c.name);
  }
}

TEST(SmartAttributeList, AFailedThresholdReadKeepsTheRowsWithoutTheClosingRule) {
  json drive = Attributes(kNormal);
  drive["faults"]["error"] = {{"command", "0xB0"}, {"features", "0xD1"}};
  const Reading r = ReadList(drive);
  // The threshold read is the third command, so the rows from the data read survive, all with
  // status 1 and an empty threshold text.
  EXPECT_EQ(r.result, 40);  // the direct ATA pass-through: ATA command failed
  ASSERT_EQ(r.rows.size(), 4u);
  for (const auto& row : r.rows) {
    EXPECT_EQ(row.status, 1);
    EXPECT_EQ(row.thresholdText.str(), "");
  }
  const auto groups = testing_support::ReplyGroups(r.replies);
  const std::vector<std::string> expected = {"send", "return", kRule, kHeading, kRule};
  ASSERT_GE(groups.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(groups.begin(), groups.begin() + 5), expected);
  // The two lines of the failed command, three heading lines and four white rows, with no closing
  // rule after them.
  ASSERT_EQ(r.replies.size(), 2 + 3 + 4u);
  EXPECT_EQ(r.replies.back().colour, clWhite);
}

TEST(SmartAttributeList, AFailedEnableOrDataReadGivesNoRows) {
  struct Case {
    const char* features;
    std::vector<std::string> groups;  // the lines of the commands sent, the failed one last
  } cases[] = {{"0xD8", {"send", "return"}}, {"0xD0", {"send", "return", "send", "return"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.features);
    json drive = Attributes(kNormal);
    drive["faults"]["error"] = {{"command", "0xB0"}, {"features", c.features}};
    const Reading r = ReadList(drive);
    EXPECT_EQ(r.result, 40);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(testing_support::ReplyGroups(r.replies), c.groups);
  }
}

TEST(SmartAttributeList, RowsEndAtTheFirstEntryWithIdZero) {
  testing_support::ScriptedDiskFixture f;
  // Attribute entries are 12 bytes apiece starting at offset 2, with the ID in the first byte and
  // the current value three bytes later.
  std::vector<std::uint8_t> data(512, 0), thresholds(512, 0);
  for (int i = 0; i < 8; ++i) {
    // Entry 5 gets ID 0, so entries 0 to 4 (IDs 0x10 to 0x14) become rows and entries 6 and 7 are
    // never read, although they hold non-zero IDs.
    data[2 + 12 * i] = static_cast<std::uint8_t>(i == 5 ? 0 : 0x10 + i);
    data[2 + 12 * i + 3] = 100;
  }
  // The scripted replies are consumed in the order the commands are sent: enable, read data, read
  // thresholds.
  f.disk().script.push_back({});                                                 // ENABLE OPERATIONS
  f.disk().script.push_back(testing_support::With([&](auto& a) { a.data = data; }));        // READ DATA
  f.disk().script.push_back(testing_support::With([&](auto& a) { a.data = thresholds; }));  // THRESHOLDS
  DiskDevice d;
  Addressing a;
  ReplyList replies;
  std::vector<SMART_ATTRIBUTE_DATA> rows;
  ASSERT_EQ(d.GetSmartAttributeData(f.handle, replies, a.address, rows, kGeneralTable, 0, 0), kResultPass);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[4].idText.str(), "14");
  // the three commands: SMART with the signature and the sub-command in features
  ASSERT_EQ(f.disk().requests.size(), 3u);
  const std::uint8_t features[] = {0xD8, 0xD0, 0xD1};
  for (int i = 0; i < 3; ++i) {
    // Each logged request begins with the pass-through structure, whose current task file holds
    // the features byte first, then the fixed bytes the image lists.
    const auto& request = *reinterpret_cast<const ATA_PASS_THROUGH_DIRECT*>(f.disk().requests[i].in.data());
    const std::uint8_t image[8] = {features[i], 0, 0, 0x4F, 0xC2, 0, 0xB0, 0};
    EXPECT_EQ(std::memcmp(request.CurrentTaskFile, image, 8), 0) << i;
  }
}

TEST(SmartAttributeList, DevicePathOpensWithRetriesTenSecondsApart) {
  json machine = MachineWith(Attributes(kNormal));
  // The open fault has times -1 and is never used up, so every attempt fails and the call gives up
  // with kResultOpenDeviceFailed.
  machine["disks"][0]["faults"]["open"] = {{"error", 2}, {"times", -1}};
  testing_support::TempMachine m(machine);
  win32::ScopedVirtualClock clock;
  const double start = clock.clock.Seconds();
  DiskDevice d;
  Addressing a;
  ReplyList replies;
  std::vector<SMART_ATTRIBUTE_DATA> rows;
  EXPECT_EQ(d.GetSmartAttributeData(AnsiString(kPath), replies, a.address, rows, kGeneralTable, 0, 0),
            kResultOpenDeviceFailed);
  // Three retries ten seconds apart take 30 seconds on the virtual clock, so the test needs no
  // real waiting.
  EXPECT_NEAR(clock.clock.Seconds() - start, 30.0, 0.01);
  ASSERT_EQ(replies.size(), 6u);
  // The last two lines report the retry count and the path that could not be opened.
  EXPECT_EQ(replies[4].text.str(), "CreateFile Retry Count : 3");
  EXPECT_EQ(replies[5].text.str(), std::string("Device Path : ") + kPath);
}

}  // namespace
