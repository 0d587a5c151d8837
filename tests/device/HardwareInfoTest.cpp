// The hardware-information read: drive answers to kept records and result codes, the label and
// value fields, the copy for the windows, and a user whose decimal separator is a comma.
#include <gtest/gtest.h>

#include "platform/vcl/StrToNumber.h"
#include "tests/device/VendorFixtures.h"

using nlohmann::json;
using namespace vendor_test;

namespace {

// Supported drive with its board name and version text replaced.
json Board(const char* board, const char* version) {
  json j = SupportedDrive();
  j["vendor"]["board"] = board;
  j["vendor"]["hardwareVersion"] = version;
  return j;
}

// Supported drive whose hardware-info block is spoiled in the named way: garbage, badTag or short
// in the cases below.
json Malformed(const char* how) {
  json j = SupportedDrive();
  j["vendor"]["malformed"] = {{"hardwareInfo", how}};
  return j;
}

// Supported drive with its six label texts and its table values replaced.
json Labels(json labels, json tables) {
  json j = SupportedDrive();
  j["vendor"]["labels"] = std::move(labels);
  j["vendor"]["tables"] = std::move(tables);
  return j;
}

// Restores the user's regional settings when it goes.
struct ScopedDecimalSeparator {
  // Saves all of FormatSettings, not only the separator, and puts it back, so the change cannot
  // leak into later tests.
  explicit ScopedDecimalSeparator(char separator) : saved(FormatSettings) { FormatSettings.DecimalSeparator = separator; }
  ~ScopedDecimalSeparator() { FormatSettings = saved; }
  TFormatSettings saved;
};

}  // namespace

// Boards with BRELLIX in their name in any case, even after other letters, give 2 and those with
// QUIRA give 3 and type 31; others give 178 and type -1. Among BRELLIX boards only the version
// text 2.0, once trimmed, gives type 22: 2.00 reads as 2.0 yet gives 23, so the text decides, not
// the number.
TEST(HardwareInfo, DriveAnswersToBoardTypeAndResult) {
  struct Case {
    const char* name;
    json drive;
    std::uint8_t result;
    const char* board;
    const char* versionText;
    double version;
    std::int32_t type;
  };
  json otherMaker = SupportedDrive();
  otherMaker["model"] = "OTHERCO SSD 240";
  const Case cases[] = {
      {"BRELLIX 2.0", Board("BRELLIX S10", "2.0"), 2, "BRELLIX S10", "2.0", 2.0, 22},
      {"lower-case board name filling its field", Board("brellix-s10 revb", "2.0"), 2, "brellix-s10 revb", "2.0", 2.0,
       22},
      {"a blank before the version", Board("BRELLIX", " 2.0"), 2, "BRELLIX", "2.0", 2.0, 22},
      {"2.00 is the number 2 but not the text 2.0", Board("BRELLIX", "2.00"), 2, "BRELLIX", "2.00", 2.0, 23},
      {"BRELLIX 1.5", Board("XBRELLIX", "1.5"), 2, "XBRELLIX", "1.5", 1.5, 23},
      {"BRELLIX, empty version field", Board("BRELLIX", ""), 2, "BRELLIX", "0", 0.0, 23},
      {"BRELLIX, version not a number", Board("BRELLIX", "B2"), 2, "BRELLIX", "", 0.0, 23},
      {"QUIRA, empty version field", Board("QUIRA", ""), 3, "QUIRA", "0", 0.0, 31},
      {"Quira 3.1", Board("Quira Q2", "3.1"), 3, "Quira Q2", "3.1", 3.1, 31},
      {"a board of neither kind", Board("ACME 9", "2.0"), 178, "ACME 9", "", 0.0, -1},
      {"empty board name", Board("", "2.0"), 178, "", "", 0.0, -1},
      {"garbage block", Malformed("garbage"), 178, nullptr, "", 0.0, -1},
      {"block without labels", Malformed("badTag"), 2, "BRELLIX S10", "2.0", 2.0, 22},
      // a cut block is data missing at the transport, so no board is read at all
      {"block cut after the board name", Malformed("short"), 178, "", "", 0.0, -1},
      {"another maker's drive", otherMaker, 178, "", "", 0.0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VendorMachine m(c.drive);
    DiskDevice d;
    // One reply goes in first so the empty check shows the call clears the list on every outcome.
    ReplyList replies{{"earlier", clWhite}};
    EXPECT_EQ(d.GetHardwareModel(kPath, replies, Windows7()), c.result);
    EXPECT_TRUE(replies.empty());
    const HARDWARE_INFO_KEPT& kept = d.KeptHardwareInfo();
    // A null board skips the name check, as for the garbage block.
    if (c.board) {
      EXPECT_EQ(kept.boardName, c.board);
    }
    EXPECT_EQ(kept.versionText, c.versionText);
    EXPECT_DOUBLE_EQ(kept.version, c.version);
    EXPECT_EQ(kept.driveType, c.type);
  }
}

// A label matches when the expected word appears anywhere in it in any case, so AGING XYZ and x
// USEBLOCKPAIRNO count while AGI does not, and a failed label leaves its value empty. Values take
// $ and 0x hexadecimal and a sign; text that is not a 32-bit integer, such as 12abc, 1.5 or
// 99999999999, keeps an empty text and 0.
TEST(HardwareInfo, LabelsAndValues) {
  struct Pair {
    const char* label;      // kept label text
    const char* valueText;  // kept value text
  };
  struct Case {
    const char* name;
    json drive;
    // Pair 1 is the aging value, a double, and the five integers in values belong to pairs 2 to 6.
    Pair pairs[6];
    double aging;
    std::int32_t values[5];
  };
  const Case cases[] = {
      {"the drive's own table",
       SupportedDrive(),
       {{"AGING", "1.5"}, {"SUBTRACK", "8"}, {"BLOCKNO", "4096"}, {"1ST ECTABLESIZE", "512"},
        {"1ST VACTABLESIZE", "1024"}, {"USEBLOCKPAIRNO", "2040"}},
       1.5,
       {8, 4096, 512, 1024, 2040}},
      {"labels with more after them, hexadecimal and signed values",
       Labels({"AGING XYZ", " subtrack", "blockno 2", "1st ECTableSize", "1ST VACTABLESIZE", "x USEBLOCKPAIRNO"},
              {{"aging", "-0.25"}, {"subtrack", "$1F"}, {"blockNo", "0x20"}, {"ecTableSize", "-7"},
               {"vacTableSize", " 12"}, {"useBlockPairNo", "0"}}),
       {{"AGING XYZ", "-0.25"}, {"subtrack", "$1F"}, {"blockno 2", "0x20"}, {"1st ECTableSize", "-7"},
        {"1ST VACTABLESIZE", "12"}, {"x USEBLOCKPAIRNO", "0"}},
       -0.25,
       {31, 32, -7, 12, 0}},
      {"a label cut short, an empty value, values that are not numbers",
       Labels({"AGI", "SUBTRACK", "BLOCKNO", "1ST ECTABLESIZE", "", "USEBLOCKPAIRNO"},
              {{"aging", "1.5"}, {"blockNo", "12abc"}, {"ecTableSize", "1.5"}, {"vacTableSize", "9"},
               {"useBlockPairNo", "99999999999"}}),
       {{"AGI", ""}, {"SUBTRACK", "0"}, {"BLOCKNO", ""}, {"1ST ECTABLESIZE", ""}, {"", ""}, {"USEBLOCKPAIRNO", ""}},
       0.0,
       {0, 0, 0, 0, 0}},
      {"a garbled block keeps no label",
       Malformed("badTag"),
       {{"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}},
       0.0,
       {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VendorMachine m(c.drive);
    DiskDevice d;
    ReplyList replies;
    // Every case, the garbled block too, still counts as a BRELLIX read with result 2.
    ASSERT_EQ(d.GetHardwareModel(kPath, replies, Windows7()), 2);
    const HARDWARE_INFO_KEPT& kept = d.KeptHardwareInfo();
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(kept.labels[i], c.pairs[i].label) << "pair " << i + 1;
      EXPECT_EQ(kept.valueTexts[i], c.pairs[i].valueText) << "pair " << i + 1;
    }
    EXPECT_DOUBLE_EQ(kept.value1, c.aging);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(kept.values[i], c.values[i]) << "pair " << i + 2;
  }
}

// With a comma as the user's separator, the version 2.0 and aging 1.5 still read with their dots,
// and 2.0 still chooses type 22.
TEST(HardwareInfo, TheVersionReadsTheSameWhateverTheUsersDecimalSeparator) {
  VendorMachine m(SupportedDrive());
  ScopedDecimalSeparator comma(',');
  DiskDevice d;
  ReplyList replies;
  EXPECT_EQ(d.GetHardwareModel(kPath, replies, Windows7()), 2);
  EXPECT_EQ(d.KeptHardwareInfo().versionText, "2.0");
  EXPECT_DOUBLE_EQ(d.KeptHardwareInfo().version, 2.0);
  EXPECT_EQ(d.KeptHardwareInfo().driveType, 22);
  EXPECT_DOUBLE_EQ(d.KeptHardwareInfo().value1, 1.5);
  EXPECT_EQ(d.KeptHardwareInfo().valueTexts[0], "1.5");
}

// After a good read, a drive that fails every FF/FD gives 178; the board name and labels stay from
// the earlier read while the version text, value texts, values and type are reset.
TEST(HardwareInfo, AFailedReadKeepsTheBoardNameAndLabelsOfTheLastOne) {
  DiskDevice d;
  ReplyList replies;
  {
    VendorMachine m(SupportedDrive());
    ASSERT_EQ(d.GetHardwareModel(kPath, replies, Windows7()), 2);
  }
  json failing = SupportedDrive();
  failing["faults"]["error"] = {{"command", "0xFF"}, {"features", "0xFD"}};
  VendorMachine m(failing);
  replies = {{"earlier", clWhite}};
  EXPECT_EQ(d.GetHardwareModel(kPath, replies, Windows7()), 178);
  EXPECT_TRUE(replies.empty());
  const HARDWARE_INFO_KEPT& kept = d.KeptHardwareInfo();
  EXPECT_EQ(kept.boardName, "BRELLIX S10");
  EXPECT_EQ(kept.labels[2], "BLOCKNO");
  EXPECT_EQ(kept.versionText, "");
  EXPECT_EQ(kept.valueTexts[2], "");
  EXPECT_EQ(kept.values[1], 0);
  EXPECT_EQ(kept.driveType, -1);
}

// useBlockPairNo starts at -5 so an untouched record shows; a table value of 0 is reported as
// blockNo, 4096, and an unknown board gives 178 with the field still -5 and an empty board name.
TEST(HardwareInfo, GetHardwareInfoCopiesTheKeptRecord) {
  struct Case {
    const char* name;
    json drive;
    std::uint8_t result;
    std::int32_t useBlockPairNo;
  };
  json noPairs = SupportedDrive();
  noPairs["vendor"]["tables"]["useBlockPairNo"] = 0;
  json quira = Board("QUIRA", "1.1");
  const Case cases[] = {
      {"a BRELLIX drive", SupportedDrive(), 1, 2040},
      {"value 6 of 0 reports value 3", noPairs, 1, 4096},
      {"a QUIRA drive", quira, 1, 2040},
      {"an unknown board leaves the record", Board("ACME", "2.0"), 178, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VendorMachine m(c.drive);
    DiskDevice d;
    ReplyList replies;
    SSD_HARDWARE_INFO info;
    info.useBlockPairNo = -5;
    EXPECT_EQ(d.GetHardwareInfo(kPath, replies, Windows7(), info), c.result);
    EXPECT_EQ(info.useBlockPairNo, c.useBlockPairNo);
    if (c.result != 1) {
      EXPECT_EQ(info.boardName, "");
      continue;
    }
    const HARDWARE_INFO_KEPT& kept = d.KeptHardwareInfo();
    EXPECT_EQ(info.boardName, kept.boardName);
    EXPECT_DOUBLE_EQ(info.hardwareVersion, kept.version);
    EXPECT_EQ(info.driveType, kept.driveType);
    // The labels and values match the supported drive's own table, so each copy comes from the
    // kept record.
    EXPECT_EQ(info.label1, "AGING");
    EXPECT_DOUBLE_EQ(info.aging, 1.5);
    EXPECT_EQ(info.label2, "SUBTRACK");
    EXPECT_EQ(info.subtrack, 8);
    EXPECT_EQ(info.label3, "BLOCKNO");
    EXPECT_EQ(info.blockNo, 4096);
    EXPECT_EQ(info.label4, "1ST ECTABLESIZE");
    EXPECT_EQ(info.ecTableSize, 512);
    EXPECT_EQ(info.label5, "1ST VACTABLESIZE");
    EXPECT_EQ(info.vacTableSize, 1024);
    EXPECT_EQ(info.label6, "USEBLOCKPAIRNO");
  }
}

// The open fails with error 2 every time: three waits of 10 s on the virtual clock, then 178 with
// six lines, the last naming the device path.
TEST(HardwareInfo, ADriveThatNeverOpensGives178AfterThreeWaits) {
  json machine = {{"disks", {{{"number", 0}, {"transport", "ata"}, {"drive", SupportedDrive()}}}}};
  machine["disks"][0]["faults"]["open"] = {{"error", 2}};
  testing_support::TempMachine m(machine);
  win32::ScopedVirtualClock clock;
  const double start = clock.clock.Seconds();
  DiskDevice d;
  ReplyList replies;
  SSD_HARDWARE_INFO info;
  EXPECT_EQ(d.GetHardwareInfo(kPath, replies, Windows7(), info), 178);
  EXPECT_NEAR(clock.clock.Seconds() - start, 30.0, 0.01);
  ASSERT_EQ(replies.size(), 6u);
  EXPECT_EQ(replies[5].text, std::string("Device Path : ") + kPath);
}
