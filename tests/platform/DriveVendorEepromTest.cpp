// The emulated drive's EEPROM: the preparatory read, the identity page and its layout.
#include <gtest/gtest.h>

#include <string>

#include "platform/drive/Vendor.h"
#include "tests/platform/DriveTest.h"

using nlohmann::json;
using namespace drive_test;

namespace {

// Describes a drive whose model accepts the vendor commands, with its own EEPROM serial and PCBA
// text; the wwn text 5002538E40A1B2C3 is what the identity page must show as eight bytes at offset
// 184.
json Supported() {
  return json{{"model", "VANTREL QX480"},
              {"serial", "VQX4800000001234"},
              {"wwn", "5002538E40A1B2C3"},
              {"vendor", {{"eeprom", {{"serial", "EE-SERIAL-01"}, {"pcba", "PCBA QX480 R1C"}}}}}};
}

// Fills data with 0xCC first, so any byte the drive does not transfer keeps that value; the
// request carries features, the signature bytes 'P' and 'R', and low in current[2], whose default
// 'E' completes the signature.
drive::AtaOutcome ReadBuffer(drive::AtaDrive& d, std::uint8_t features, std::vector<std::uint8_t>& data,
                             std::uint8_t low = 'E') {
  data.assign(512, 0xCC);
  drive::AtaRequest r = NonData(0xE4, features, 'P', 'R');
  r.current[2] = low;
  return d.Execute(DataIn(r, data));
}

// A refusal means the failed status together with the abort bit in current[0]; a failure of any
// other kind does not count.
bool Aborted(const drive::AtaOutcome& o) { return o.current[6] == kFailed && o.current[0] == drive::kErrorAbrt; }

}  // namespace

TEST(DriveVendorEeprom, ThePreparedReadAnswersTheIdentityPage) {
  TestDrive d(Supported());
  std::vector<std::uint8_t> prepared, page;
  // Features 0xFE is the preparatory read: it must succeed and return 512 zero bytes before page 1
  // may be read.
  ASSERT_EQ(ReadBuffer(*d, 0xFE, prepared).current[6], kGood);
  EXPECT_EQ(prepared, std::vector<std::uint8_t>(512, 0));
  const auto out = ReadBuffer(*d, 0x01, page);
  ASSERT_EQ(out.current[6], kGood);
  EXPECT_EQ(out.transferred, 512u);

  // The wwn's hex digits appear as bytes in the order they are written, filling offsets 184 to
  // 191.
  const std::vector<std::uint8_t> wwn = {0x50, 0x02, 0x53, 0x8E, 0x40, 0xA1, 0xB2, 0xC3};
  EXPECT_EQ(std::vector<std::uint8_t>(page.begin() + 184, page.begin() + 192), wwn);
  std::string serial(page.begin() + 192, page.begin() + 224), pcba(page.begin() + 224, page.begin() + 256);
  // Each text field is 32 bytes padded with 0xFF: the 12-character serial gets 20 fill bytes and
  // the 14-character PCBA gets 18.
  EXPECT_EQ(serial, "EE-SERIAL-01" + std::string(20, '\xFF'));
  EXPECT_EQ(pcba, "PCBA QX480 R1C" + std::string(18, '\xFF'));
  // Every byte outside 184..255 is fill, so the page holds only these three fields.
  for (int i = 0; i < 184; ++i) ASSERT_EQ(page[i], 0xFF) << i;
  for (int i = 256; i < 512; ++i) ASSERT_EQ(page[i], 0xFF) << i;
}

// Each preparation serves exactly one page read, whether that read succeeds or fails on an unknown
// page.
TEST(DriveVendorEeprom, EachPageReadNeedsAPreparatoryReadFirst) {
  TestDrive d(Supported());
  std::vector<std::uint8_t> data;
  EXPECT_TRUE(Aborted(ReadBuffer(*d, 0x01, data))) << "not prepared";
  ReadBuffer(*d, 0xFE, data);
  EXPECT_EQ(ReadBuffer(*d, 0x01, data).current[6], kGood);
  EXPECT_TRUE(Aborted(ReadBuffer(*d, 0x01, data))) << "the preparation was used";
  ReadBuffer(*d, 0xFE, data);
  EXPECT_TRUE(Aborted(ReadBuffer(*d, 0x02, data))) << "no such page";
  EXPECT_TRUE(Aborted(ReadBuffer(*d, 0x01, data))) << "the failed read used the preparation too";
  EXPECT_TRUE(Aborted(ReadBuffer(*d, 0xFE, data, 'X'))) << "without the signature";
}

TEST(DriveVendorEeprom, DefaultsAndMalformedPages) {
  struct Case {
    const char* name;
    json description;
    std::uint32_t moved;
    std::string serial;  // the first bytes of the serial field
    std::uint8_t wwn0;
  };
  // "short" makes the drive move only 16 of the 512 bytes; "garbage" spoils the content while the
  // read still succeeds.
  json shortPage = Supported(), garbage = Supported();
  shortPage["vendor"]["malformed"] = {{"eeprom", "short"}};
  garbage["vendor"]["malformed"] = {{"eeprom", "garbage"}};
  // Without a vendor section, the serial field takes the identity serial "ZS1" followed by fill,
  // and the wwn bytes are zero; in the short case offsets 184 and 192 are never reached, so they
  // keep the 0xCC preset.
  const Case cases[] = {
      {"identity serial, no world wide name", json{{"model", "Zelvo Z1"}, {"serial", "ZS1"}}, 512, "ZS1\xFF", 0x00},
      {"short", shortPage, 16, std::string(4, '\xCC'), 0xCC},
  };
  for (const auto& c : cases) {
    TestDrive d(c.description);
    std::vector<std::uint8_t> page;
    ReadBuffer(*d, 0xFE, page);
    const auto out = ReadBuffer(*d, 0x01, page);
    EXPECT_EQ(out.current[6], kGood) << c.name;
    EXPECT_EQ(out.transferred, c.moved) << c.name;
    EXPECT_EQ(std::string(page.begin() + 192, page.begin() + 192 + c.serial.size()), c.serial) << c.name;
    EXPECT_EQ(page[184], c.wwn0) << c.name;
  }
  TestDrive d(garbage);
  std::vector<std::uint8_t> page;
  ReadBuffer(*d, 0xFE, page);
  ReadBuffer(*d, 0x01, page);
  // Garbage only has to differ from the described serial; its exact bytes are not pinned down.
  EXPECT_NE(std::string(page.begin() + 192, page.begin() + 204), "EE-SERIAL-01");
}
