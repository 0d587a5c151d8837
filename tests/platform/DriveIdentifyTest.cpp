/*
 * Checks the 512-byte identify page a drive builds from its JSON description, and the
 * description's validation. Tests decode the page with Word, AtaText and Sum: capacity words under
 * 28- and 48-bit addressing, text fields with their byte order, padding and cutting, the world
 * wide name and rotation rate, security word 128, word overrides and malformed answers, short host
 * buffers, the demo machine's disks, and the SATA and TRIM words of a default drive. Bad
 * descriptions must throw std::runtime_error naming the drive, and a Trim helper checks that TRIM
 * ranges are held to the drive's end.
 */
#include <gtest/gtest.h>

#include "platform/machine/Machine.h"
#include "tests/platform/DriveTest.h"

using nlohmann::json;
using namespace drive_test;

namespace {

// One capacity case: a description, the identify words it must yield, and the sector count the
// drive itself reports as reachable.
struct CapacityCase {
  const char* name;
  json description;
  std::uint32_t count28;    // words 60-61
  std::uint64_t count48;    // words 100-103
  bool lba48;               // word 83 bit 10
  std::uint64_t reachable;  // SectorCount()
};

class DriveIdentifyCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(DriveIdentifyCapacity, SectorCountsFollowTheAddressing) {
  const auto& c = GetParam();
  TestDrive d(c.description);
  std::vector<std::uint8_t> page;
  const auto out = Identify(*d, page);
  ASSERT_EQ(out.current[6], kGood);
  EXPECT_EQ(out.transferred, 512u);
  // Words 60-61 form a 32-bit count with word 60 low; words 100-103 form a 64-bit count with word
  // 100 lowest, joined 16 bits per step.
  EXPECT_EQ(Word(page, 60) | std::uint32_t{Word(page, 61)} << 16, c.count28);
  std::uint64_t count48 = 0;
  for (int w = 0; w < 4; ++w) count48 |= std::uint64_t{Word(page, 100 + w)} << (16 * w);
  EXPECT_EQ(count48, c.count48);
  EXPECT_EQ((Word(page, 83) >> 10) & 1, c.lba48 ? 1 : 0);
  EXPECT_EQ(Word(page, 83) & 0xC000, 0x4000);  // word valid
  EXPECT_EQ(d->SectorCount(), c.reachable);
  // Byte 510 holds the 0xA5 signature and the page must sum to 0; together these make it well
  // formed.
  EXPECT_EQ(page[510], 0xA5);
  EXPECT_EQ(Sum(page), 0);
}

// Examples: 937703088 sectors exceed 0x0FFFFFFF, so the 28-bit words saturate at 0x0FFFFFFF while
// the 48-bit words carry the full count. With lba48 false the 48-bit words are 0, and 0x10000005
// sectors are clipped to 0x0FFFFFFF, which is also what SectorCount reports.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, DriveIdentifyCapacity,
    ::testing::Values(
        CapacityCase{"Small", json{{"sectors", 1000}}, 1000, 1000, true, 1000},
        CapacityCase{"Demo", json{{"sectors", 937703088}}, 0x0FFFFFFF, 937703088, true, 937703088},
        CapacityCase{"At28BitLimit", json{{"sectors", 0x0FFFFFFF}}, 0x0FFFFFFF, 0x0FFFFFFF, true, 0x0FFFFFFF},
        CapacityCase{"Over2TB", json{{"sectors", 7814037168ull}}, 0x0FFFFFFF, 7814037168ull, true, 7814037168ull},
        CapacityCase{"Only28Bit", json{{"sectors", 100000}, {"lba48", false}}, 100000, 0, false, 100000},
        CapacityCase{"Only28BitTooLarge", json{{"sectors", 0x10000005}, {"lba48", false}}, 0x0FFFFFFF, 0, false,
                     0x0FFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriveIdentify, TextsAreAtaStringsPaddedWithBlanks) {
  TestDrive d(json{{"model", "VANTREL QX480"},
                   {"serial", "VQX4800000001234"},
                   {"firmware", "1.02"},
                   {"additionalProductId", "AP1"},
                   {"wwn", "5001B448B1C2D3E4"},
                   {"rotationRate", 7200}});
  std::vector<std::uint8_t> page;
  Identify(*d, page);
  // AtaText(page, 27, 20) reads 20 words from word 27, that is 40 characters; the 13-character
  // model is padded with 27 blanks, the 16-character serial with 4, the firmware and product id to
  // 8.
  EXPECT_EQ(AtaText(page, 27, 20), "VANTREL QX480                           ");
  EXPECT_EQ(AtaText(page, 10, 10), "VQX4800000001234    ");
  EXPECT_EQ(AtaText(page, 23, 4), "1.02    ");
  EXPECT_EQ(AtaText(page, 170, 4), "AP1     ");
  // first character in the high byte of its word
  EXPECT_EQ(page[54], 'A');
  EXPECT_EQ(page[55], 'V');
  // The 16 hex digits of wwn fill words 108-111 in order, the first four digits in word 108.
  EXPECT_EQ(Word(page, 108), 0x5001);
  EXPECT_EQ(Word(page, 109), 0xB448);
  EXPECT_EQ(Word(page, 110), 0xB1C2);
  EXPECT_EQ(Word(page, 111), 0xD3E4);
  EXPECT_EQ(Word(page, 87) & 0x0100, 0x0100);  // world wide name present
  // Word 217 carries rotationRate as given.
  EXPECT_EQ(Word(page, 217), 7200);
  EXPECT_EQ(Sum(page), 0);
}

TEST(DriveIdentify, LongTextsAreCutAndTheDefaultDriveIsSolidState) {
  TestDrive d(json{{"model", std::string(50, 'M')}, {"serial", "123456789012345678901234"}});
  std::vector<std::uint8_t> page;
  Identify(*d, page);
  // A 50-character model is cut to the 40 characters of words 27-46 and a 24-character serial to
  // 20; without firmware its field is all blanks.
  EXPECT_EQ(AtaText(page, 27, 20), std::string(40, 'M'));
  EXPECT_EQ(AtaText(page, 10, 10), "12345678901234567890");
  EXPECT_EQ(AtaText(page, 23, 4), "        ");
  EXPECT_EQ(Word(page, 47), 0x8010);  // the cut model does not run into the next word
  // With no rotationRate given, word 217 is 1, which the test name reads as solid state.
  EXPECT_EQ(Word(page, 217), 1);
  EXPECT_EQ(Word(page, 108), 0);  // no world wide name
  EXPECT_EQ(Word(page, 87) & 0x0100, 0);
}

// One security description and the identify bits it must produce: all of word 128 and bit 1 of
// words 82 and 85.
struct SecurityCase {
  const char* name;
  json security;
  std::uint16_t word128;
  bool supported82;  // word 82 bit 1
  bool enabled85;    // word 85 bit 1
};

class DriveIdentifySecurity : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(DriveIdentifySecurity, Word128AndTheFeatureBits) {
  const auto& c = GetParam();
  TestDrive d(json{{"security", c.security}});
  std::vector<std::uint8_t> page;
  Identify(*d, page);
  EXPECT_EQ(Word(page, 128), c.word128);
  EXPECT_EQ((Word(page, 82) >> 1) & 1, c.supported82 ? 1 : 0);
  EXPECT_EQ((Word(page, 85) >> 1) & 1, c.enabled85 ? 1 : 0);
  EXPECT_EQ(Sum(page), 0);
}

// Reading the values: 0x0001 by default, frozen adds 0x0008 to give 0x0009, enabled and locked add
// 0x0006 to give 0x0007, and countExpired with levelMax add 0x0110 to give 0x0117; supported false
// clears word 128 and bit 1 of word 82.
INSTANTIATE_TEST_SUITE_P(
    States, DriveIdentifySecurity,
    ::testing::Values(
        SecurityCase{"Default", json::object(), 0x0001, true, false},
        SecurityCase{"NotSupported", json{{"supported", false}}, 0x0000, false, false},
        SecurityCase{"Frozen", json{{"frozen", true}}, 0x0009, true, false},
        SecurityCase{"EnabledLocked", json{{"enabled", true}, {"locked", true}}, 0x0007, true, true},
        SecurityCase{"CountExpiredLevelMax",
                     json{{"enabled", true}, {"locked", true}, {"countExpired", true}, {"levelMax", true}}, 0x0117,
                     true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// PowerCycle clears the frozen bit 0x0008 of word 128, and the rebuilt page still sums to 0.
TEST(DriveIdentify, ReplugThawsAFrozenDrive) {
  TestDrive d(json{{"security", {{"frozen", true}}}});
  std::vector<std::uint8_t> page;
  Identify(*d, page);
  EXPECT_EQ(Word(page, 128) & 0x0008, 0x0008);
  d->PowerCycle();
  Identify(*d, page);
  EXPECT_EQ(Word(page, 128) & 0x0008, 0);
  EXPECT_EQ(Sum(page), 0);
}

TEST(DriveIdentify, WordOverridesComeBeforeTheChecksum) {
  // identifyWords keys are word indices as strings and values are numbers or hex strings; the page
  // still carries the signature and a zero sum afterwards, so overrides land before the checksum
  // byte is set.
  TestDrive d(json{{"identifyWords", {{"217", 7200}, {"0", "0x0C5A"}, {"128", "0x0009"}}}});
  std::vector<std::uint8_t> page;
  Identify(*d, page);
  EXPECT_EQ(Word(page, 217), 7200);
  EXPECT_EQ(Word(page, 0), 0x0C5A);
  EXPECT_EQ(Word(page, 128), 0x0009);
  EXPECT_EQ(page[510], 0xA5);
  EXPECT_EQ(Sum(page), 0);
}

TEST(DriveIdentify, MalformedAnswers) {
  std::vector<std::uint8_t> page;
  {
    // badIdentifyChecksum keeps the 0xA5 signature but leaves a nonzero sum.
    TestDrive d(json{{"badIdentifyChecksum", true}});
    Identify(*d, page);
    EXPECT_EQ(page[510], 0xA5);
    EXPECT_NE(Sum(page), 0);
  }
  {
    // noIdentifySignature leaves both bytes 510 and 511 at zero.
    TestDrive d(json{{"noIdentifySignature", true}});
    Identify(*d, page);
    EXPECT_EQ(page[510], 0);
    EXPECT_EQ(page[511], 0);
  }
  {
    // Builds 1024 hex digits where byte i is i*7 mod 256, with a blank after every 16 bytes; for
    // example byte 37 is 259 mod 256 = 3, written "03". The blanks must be skipped by the parser.
    std::string raw;
    for (int i = 0; i < 512; ++i) {
      static const char* hex = "0123456789ABCDEF";
      raw += hex[(i * 7 % 256) >> 4];
      raw += hex[(i * 7 % 256) & 15];
      if (i % 16 == 15) raw += ' ';
    }
    // identifyRaw replaces the whole page: the model given with it does not appear, and byte 510
    // comes out as 242, not 0xA5.
    TestDrive d(json{{"identifyRaw", raw}, {"model", "ignored"}});
    const auto out = Identify(*d, page);
    EXPECT_EQ(out.current[6], kGood);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(page[i], i * 7 % 256) << i;
  }
}

TEST(DriveIdentify, ASmallerHostBufferGetsWhatFits) {
  TestDrive d(json{{"model", "ABCD"}});
  std::vector<std::uint8_t> half(256, 0xCF);
  // A 256-byte buffer gets the first half: transferred 256, required 512, and words 27-28 still
  // hold "ABCD".
  auto out = d->Execute(DataIn(NonData(0xEC), half));
  EXPECT_EQ(out.current[6], kGood);
  EXPECT_EQ(out.transferred, 256u);
  EXPECT_EQ(out.required, 512u);
  EXPECT_EQ(AtaText(half, 27, 2), "ABCD");

  std::vector<std::uint8_t> big(1024, 0xCF);
  // A 1024-byte buffer receives only the 512 bytes of the page, so byte 512 keeps its fill.
  out = d->Execute(DataIn(NonData(0xEC), big));
  EXPECT_EQ(out.transferred, 512u);
  EXPECT_EQ(big[512], 0xCF);

  // no data phase offered: the command completes, nothing moves
  out = d->Execute(NonData(0xEC));
  EXPECT_EQ(out.current[6], kGood);
  EXPECT_EQ(out.transferred, 0u);
  EXPECT_EQ(out.required, 512u);
}

TEST(DriveIdentify, TheDemoMachinesDrivesAreWellFormed) {
  const json demo = json::parse(machine::Machine::DemoDescription());
  testing_support::TempFolder folder;
  for (const auto& disk : demo.at("disks")) {
    // A disk without a "drive" object is built from an empty one; both the identify page and the
    // 0xB0/0xD0 answer must sum to 0.
    const auto d = drive::MakeDrive(disk.value("drive", json::object()), folder.path(), "disk");
    std::vector<std::uint8_t> block;
    ASSERT_EQ(Identify(*d, block).current[6], kGood);
    EXPECT_EQ(Sum(block), 0);
    if (disk.contains("drive") && disk["drive"].contains("model")) {
      const auto model = disk["drive"]["model"].get<std::string>();
      EXPECT_EQ(AtaText(block, 27, 20).substr(0, model.size()), model);
    }
    // The block is reset to 512 zeros so the second answer is checked on its own.
    block.assign(512, 0);
    ASSERT_EQ(d->Execute(DataIn(NonData(0xB0, 0xD0, 0x4F, 0xC2), block)).current[6], kGood);
    EXPECT_EQ(Sum(block), 0);
  }
}

// Each description must be refused with a runtime_error whose message contains the drive name
// disk7; an accepted one fails the test. The list holds word indices 255 and -1, a word value over
// 16 bits, raw text too short or with non-hex digits, a four-digit wwn, negative or textual
// sectors, a numeric model, a text security flag, an attribute without id, 31 attributes all with
// id 9, an error fault without command, a range ending before it starts, and an array instead of
// an object.
TEST(DriveIdentify, BadDescriptionsNameTheDrive) {
  const json bad[] = {
      json{{"identifyWords", {{"255", 1}}}},
      json{{"identifyWords", {{"-1", 1}}}},
      json{{"identifyWords", {{"12", 70000}}}},
      json{{"identifyRaw", "00FF"}},
      json{{"identifyRaw", std::string(1024, 'G')}},
      json{{"wwn", "5001"}},
      json{{"sectors", -5}},
      json{{"sectors", "many"}},
      json{{"model", 12}},
      json{{"security", {{"frozen", "yes"}}}},
      json{{"smart", {{"attributes", json::array({{{"current", 100}}})}}}},
      json{{"smart", {{"attributes", json(std::vector<json>(31, json{{"id", 9}}))}}}},
      json{{"faults", {{"error", {{"error", 4}}}}}},
      json{{"faults", {{"badRanges", json::array({{{"first", 10}, {"last", 5}}})}}}},
      json::array(),
  };
  testing_support::TempFolder folder;
  for (const auto& description : bad) {
    try {
      drive::MakeDrive(description, folder.path(), "disk7");
      ADD_FAILURE() << "accepted " << description.dump();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("disk7"), std::string::npos) << e.what();
    }
  }
}

}  // namespace

namespace {

// DATA SET MANAGEMENT with one 512-byte block of range entries.
drive::AtaOutcome Trim(drive::AtaDrive& d, std::uint8_t features, std::uint64_t lba, std::uint16_t sectors) {
  // Builds one 8-byte range entry, LBA in the low 48 bits and sector count in the top 16, stored
  // little-endian: LBA 1000 with 8 sectors gives 0xE8 and 0x03 in bytes 0-1 and 8 in byte 6. The
  // rest of the block stays zero.
  std::vector<std::uint8_t> block(512, 0);
  const std::uint64_t entry = lba | std::uint64_t{sectors} << 48;
  for (int k = 0; k < 8; ++k) block[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(entry >> (8 * k));
  // A one-sector 48-bit transfer whose current[0] is then overwritten with features; the tests
  // treat 0x01 there as the TRIM bit.
  drive::AtaRequest r = Transfer(0x06, 0, 1, true);
  r.current[0] = features;
  return d.Execute(DataOut(r, block));
}

}  // namespace

// The words a SATA SSD of its generation fills, read as an independent decoder reads them.
TEST(DriveIdentify, SataWordsOfAGenerationThreeSsd) {
  TestDrive d;
  std::vector<std::uint8_t> page;
  Identify(*d, page);
  struct Case {
    int word;
    std::uint16_t mask, value;
    const char* what;
  } cases[] = {
      {222, 0xF000, 0x1000, "transport type: serial"},
      {222, 0x0020, 0x0020, "transport version: SATA 3.0"},
      {77, 0x000E, 0x0006, "negotiated speed: Gen3"},
      {76, 0x000E, 0x000E, "Gen1 to Gen3 supported"},
      {169, 0x0001, 0x0001, "TRIM supported"},
      {82, 0x3009, 0x3009, "SMART, power management, WRITE BUFFER, READ BUFFER supported"},
      {85, 0x3008, 0x3008, "power management, WRITE BUFFER, READ BUFFER enabled"},
  };
  // Each case masks one word and compares; a failure names the word and what its bits mean.
  for (const auto& c : cases) EXPECT_EQ(Word(page, c.word) & c.mask, c.value) << c.word << ": " << c.what;
  EXPECT_EQ(Sum(page), 0);

  // the drive takes what word 169 promises; a range beyond the last sector or no TRIM bit is aborted
  EXPECT_EQ(Trim(*d, 0x01, 1000, 8).current[6], kGood);
  // Starting 4 sectors before 250069680 and running 8, this range passes the default drive's last
  // sector, so it is aborted.
  EXPECT_EQ(Trim(*d, 0x01, 250069680 - 4, 8).current[0], drive::kErrorAbrt);
  // Features 0x00 lacks the TRIM bit, so the same in-range request at LBA 1000 is aborted.
  EXPECT_EQ(Trim(*d, 0x00, 1000, 8).current[0], drive::kErrorAbrt);
}
