/*
 * Checks how DiskDevice parses a 512-byte IDENTIFY DEVICE block. A Block is filled word by word
 * the way a drive sends it, copied into the device's read buffer and handed to IdentifyTable.
 * IdentifyTable fills an IDENTIFY record, writes eight aqua reply lines and sets the device's
 * model and firmware getters. The table test starts every case from GoodDrive and changes only the
 * words under test, so each expectation differs from the good block in one respect. Further tests
 * cover the copy kept behind IdentifyData, a device whose read buffer could not be allocated, and
 * GetFirmwareName reading the raw buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/Allocator.h"
#include "device/DiskDevice.h"
#include "platform/win32/win32.h"

namespace {

// An IDENTIFY DEVICE block as a drive sends it.
struct Block {
  std::uint8_t b[512] = {};
  // Stores a word little-endian: Word(83, 0x0400) puts 0x00 in byte 166 and 0x04 in byte 167.
  void Word(int w, std::uint16_t v) {
    b[2 * w] = v & 0xFF;
    b[2 * w + 1] = v >> 8;
  }
  // An ATA text: two characters a word, the first in the high half, padded with blanks.
  void Text(int word, int words, const std::string& s) {
    // i ^ 1 swaps each character pair: "AB" at word 10 puts 'A' in byte 21 and 'B' in byte 20.
    // Text longer than 2 × words characters is cut off.
    for (int i = 0; i < 2 * words; ++i) {
      const char c = i < static_cast<int>(s.size()) ? s[i] : ' ';
      b[2 * word + (i ^ 1)] = static_cast<std::uint8_t>(c);
    }
  }
  // Writes the low byte of v first, over `bytes` bytes from the word's first byte; 4 covers words
  // 60-61 and 8 covers words 100-103.
  void Qword(int word, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[2 * word + i] = (v >> (8 * i)) & 0xFF;
  }
  // Word 255: signature 0xA5 and the checksum that makes the block sum to 0.
  void Sign() {
    // The sum covers bytes 0-510, including the 0xA5 just stored, and byte 511 takes its negation
    // mod 256, so all 512 bytes add to 0 mod 256. Sign must therefore follow every other change.
    b[510] = 0xA5;
    std::uint8_t sum = 0;
    for (int i = 0; i < 511; ++i) sum += b[i];
    b[511] = static_cast<std::uint8_t>(-sum);
  }
};

// 937703088 sectors × 512 bytes = 480,103,981,056 bytes, which the parse reports as 480 GB.
Block GoodDrive() {
  Block k;
  k.Text(10, 10, "VQX4800000001234");
  k.Text(23, 4, "1.02");
  k.Text(27, 20, "VANTREL QX480");
  k.Qword(60, 0x0FFFFFFF, 4);
  k.Word(82, 0x0002);   // security feature set supported
  k.Word(83, 0x0400);   // 48-bit addresses
  k.Word(85, 0x0000);
  k.Qword(100, 937703088, 8);
  // Bytes 216-223 are words 108-111; the record prints them in byte order, giving
  // 5051525354555657.
  for (int i = 0; i < 8; ++i) k.b[216 + i] = static_cast<std::uint8_t>(0x50 + i);  // world wide name
  k.Word(128, 0x0109);  // supported, frozen, level maximum
  k.Text(170, 4, "ADDL0001");
  k.Word(217, 1);       // solid state
  k.Sign();
  return k;
}

std::vector<std::string> Texts(const ReplyList& replies) {
  std::vector<std::string> t;
  for (const auto& r : replies) t.push_back(r.text.str());
  return t;
}

std::uint8_t Parse(DiskDevice& d, const Block& k, ReplyList& replies, IDENTIFY& record) {
  // Overwrites the first 512 bytes of the read buffer, so the device must already own a buffer at
  // least that large; IdentifyTable then parses what the buffer holds.
  std::memcpy(d.GetReadBuffer(), k.b, sizeof k.b);
  return d.IdentifyTable(replies, record);
}

}  // namespace

TEST(Identify, GoodBlockGivesTheRecordAndEightAquaLines) {
  DiskDevice d;
  ReplyList replies;
  IDENTIFY r;
  ASSERT_EQ(Parse(d, GoodDrive(), replies, r), kResultPass);
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(r.serialNumber, "VQX4800000001234    ");
  EXPECT_EQ(r.firmwareRevision, "1.02    ");
  EXPECT_EQ(r.modelNumber.Length(), 40);
  EXPECT_EQ(r.modelVendor, "VANTREL");
  EXPECT_EQ(r.modelProduct, "QX480");
  EXPECT_EQ(r.worldWideName, "5051525354555657");
  EXPECT_EQ(r.additionalProductId, "ADDL0001");
  EXPECT_EQ(r.maxLba28, 0x0FFFFFFFu);
  EXPECT_EQ(r.maxLba48, 937703088u);
  EXPECT_EQ(r.supports48Bit, 1);
  EXPECT_EQ(r.capacityGB, 480);
  EXPECT_EQ(r.isSolidState, 1);
  EXPECT_EQ(r.securityFeatureSupported, 1);
  EXPECT_EQ(r.securityFeatureEnabled, 0);
  EXPECT_EQ(r.securitySupported, 1);
  EXPECT_EQ(r.securityEnabled, 0);
  EXPECT_EQ(r.securityLocked, 0);
  EXPECT_EQ(r.securityFrozen, 1);
  EXPECT_EQ(r.securityCountExpired, 0);
  EXPECT_EQ(r.securityLevelMaximum, 1);

  // 937703088 prints as 0x0000000037E436B0 in sixteen hex digits, and the model line keeps all 40
  // characters including the trailing blanks.
  const std::vector<std::string> expected = {
      "Serial Number     : VQX4800000001234    ",
      "Firmware Revision : 1.02    ",
      "Model Number      : VANTREL QX480                           ",
      "  World Wide Name : 5051525354555657",
      "  28-bit Command Max Lba : 0x0FFFFFFF",
      "48-bit Command Supported : Yes",
      "  48-bit Command Max Lba : 0x0000000037E436B0",
      "                Disk Qty : 480 GB",
  };
  EXPECT_EQ(Texts(replies), expected);
  for (const auto& line : replies) EXPECT_EQ(line.colour, clAqua);

  EXPECT_EQ(d.GetModelNumber(), r.modelNumber);
  EXPECT_EQ(d.GetFirmwareRevision(), "1.02    ");
  EXPECT_EQ(d.GetModelVendor(), "VANTREL");
  EXPECT_EQ(d.GetModelProduct(), "QX480");
}

// Each case changes the good block and names the fields that must come out.
TEST(Identify, TableOfBlocks) {
  struct Case {
    const char* name;
    std::function<void(Block&)> change;
    std::function<void(const IDENTIFY&, const std::vector<std::string>&)> check;
  } cases[] = {
      {"28-bit only: count of words 60-61, 48-bit line still shows words 100-103",
       [](Block& k) {
         // Clearing word 83 drops 48-bit support, so capacity comes from words 60-61: 268435455 ×
         // 512 = 137,438,952,960 bytes, 137 GB, while words 100-103 are still printed.
         k.Word(83, 0);
         k.Qword(60, 268435455, 4);
         k.Qword(100, 0x1234, 8);
       },
       [](const IDENTIFY& r, const std::vector<std::string>& lines) {
         EXPECT_EQ(r.supports48Bit, 0);
         EXPECT_EQ(r.capacityGB, 137);
         EXPECT_EQ(lines[4], "  28-bit Command Max Lba : 0x0FFFFFFF");
         EXPECT_EQ(lines[5], "48-bit Command Supported : No");
         EXPECT_EQ(lines[6], "  48-bit Command Max Lba : 0x0000000000001234");
         EXPECT_EQ(lines[7], "                Disk Qty : 137 GB");
       }},
      {"beyond 2 TB: a count above 32 bits",
       [](Block& k) { k.Qword(100, 7814037168ULL, 8); },
       [](const IDENTIFY& r, const std::vector<std::string>& lines) {
         // 7814037168 exceeds 2^32 = 4294967296, so the count needs more than 32 bits; × 512 it is
         // 4,000,787,030,016 bytes, 4000 GB.
         EXPECT_EQ(r.maxLba48, 7814037168ULL);
         EXPECT_EQ(r.capacityGB, 4000);
         EXPECT_EQ(lines[6], "  48-bit Command Max Lba : 0x00000001D1C0BEB0");
         EXPECT_EQ(lines[7], "                Disk Qty : 4000 GB");
       }},
      {"28-bit words wider than 28 bits are taken as they are",
       [](Block& k) {
         k.Word(83, 0);
         // 0xFFFFFFFF × 512 = 2,199,023,255,040 bytes, so 2199 GB: the parse does not mask the
         // value to 28 bits.
         k.Qword(60, 0xFFFFFFFF, 4);
       },
       [](const IDENTIFY& r, const std::vector<std::string>& lines) {
         EXPECT_EQ(r.maxLba28, 0xFFFFFFFFu);
         EXPECT_EQ(r.capacityGB, 2199);
         EXPECT_EQ(lines[4], "  28-bit Command Max Lba : 0xFFFFFFFF");
       }},
      {"blank serial", [](Block& k) { k.Text(10, 10, ""); },
       [](const IDENTIFY& r, const std::vector<std::string>& lines) {
         // In these cases an all-blank serial, one right-aligned behind six blanks, one with
         // punctuation second and one with a blank fourth all come out empty, while a single
         // leading blank is kept along with the padding.
         EXPECT_EQ(r.serialNumber, "");
         EXPECT_EQ(lines[0], "Serial Number     : ");
       }},
      {"serial right-aligned behind blanks", [](Block& k) { k.Text(10, 10, "      S1234567890123"); },
       [](const IDENTIFY& r, const auto&) { EXPECT_EQ(r.serialNumber, ""); }},
      {"serial with punctuation as its second character", [](Block& k) { k.Text(10, 10, "A-B1234"); },
       [](const IDENTIFY& r, const auto&) { EXPECT_EQ(r.serialNumber, ""); }},
      {"serial with a blank as its fourth character", [](Block& k) { k.Text(10, 10, "AB1 234"); },
       [](const IDENTIFY& r, const auto&) { EXPECT_EQ(r.serialNumber, ""); }},
      {"serial with one leading blank keeps it", [](Block& k) { k.Text(10, 10, " A1B2C3"); },
       [](const IDENTIFY& r, const auto&) { EXPECT_EQ(r.serialNumber, " A1B2C3             "); }},
      {"serial bytes outside printable ASCII become '?'",
       [](Block& k) {
         // Each byte written after the text becomes '?': 0x01 below printable ASCII, 0xC3 above
         // it, and the zero that replaces the last blank, so a zero does not end the serial.
         k.Text(10, 10, "AB12");
         k.b[2 * 12 + 1] = 0x01;  // fifth character
         k.b[2 * 12] = 0xC3;      // sixth character
         k.b[2 * 19] = 0;         // last character
       },
       [](const IDENTIFY& r, const auto&) { EXPECT_EQ(r.serialNumber, "AB12??             ?"); }},
      {"model of three words", [](Block& k) { k.Text(27, 20, "ABC DEF GH"); },
       [](const IDENTIFY& r, const auto&) {
         // The vendor is the text before the first blank and the product the rest without padding;
         // one word leaves the product empty, and a leading blank or no blank in 40 characters
         // leaves the vendor empty.
         EXPECT_EQ(r.modelVendor, "ABC");
         EXPECT_EQ(r.modelProduct, "DEF GH");
       }},
      {"model of one word", [](Block& k) { k.Text(27, 20, "SOLO"); },
       [](const IDENTIFY& r, const auto&) {
         EXPECT_EQ(r.modelVendor, "SOLO");
         EXPECT_EQ(r.modelProduct, "");
       }},
      {"model of 40 characters without a blank",
       [](Block& k) { k.Text(27, 20, "0123456789ABCDEFGHIJ0123456789ABCDEFGHIJ"); },
       [](const IDENTIFY& r, const auto&) {
         EXPECT_EQ(r.modelVendor, "");
         EXPECT_EQ(r.modelProduct, "0123456789ABCDEFGHIJ0123456789ABCDEFGHIJ");
       }},
      {"all-blank model", [](Block& k) { k.Text(27, 20, ""); },
       [](const IDENTIFY& r, const auto&) {
         EXPECT_EQ(r.modelNumber, std::string(40, ' '));
         EXPECT_EQ(r.modelVendor, "");
         EXPECT_EQ(r.modelProduct, "");
       }},
      {"model beginning with a blank", [](Block& k) { k.Text(27, 20, " LEAD X"); },
       [](const IDENTIFY& r, const auto&) {
         EXPECT_EQ(r.modelVendor, "");
         EXPECT_EQ(r.modelProduct, "LEAD X");
       }},
      {"model with a zero byte keeps 40 characters", [](Block& k) {
         k.Text(27, 20, "NUL IN");
         // Unlike in the firmware case below, this zero becomes '?' and the model keeps its
         // 40-character width.
         k.b[2 * 29] = 0;  // sixth character
       },
       [](const IDENTIFY& r, const auto&) {
         EXPECT_EQ(r.modelNumber.Length(), 40);
         EXPECT_EQ(r.modelNumber.SubString(1, 7), "NUL I? ");
       }},
      {"firmware with a zero byte in its third position",
       [](Block& k) {
         k.Text(23, 4, "AB");
         // A zero in the firmware's third character ends the text, so "AB" comes back without the
         // blanks Text padded.
         k.b[2 * 24 + 1] = 0;
       },
       [](const IDENTIFY& r, const auto&) { EXPECT_EQ(r.firmwareRevision, "AB"); }},
      {"security bits of words 82, 85 and 128",
       [](Block& k) {
         k.Word(82, 0);
         k.Word(85, 0x0002);
         // 0x0016 sets bits 1, 2 and 4 of word 128, where the good block's 0x0109 sets bits 0, 3
         // and 8; word 85 bit 1 gives securityFeatureEnabled, and word 82 at 0 clears
         // securityFeatureSupported.
         k.Word(128, 0x0016);  // enabled, locked, count expired
         // 0x1C20 is 7200; with it isSolidState reads 0.
         k.Word(217, 0x1C20);  // a rotating disk
       },
       [](const IDENTIFY& r, const auto&) {
         EXPECT_EQ(r.securityFeatureSupported, 0);
         EXPECT_EQ(r.securityFeatureEnabled, 1);
         EXPECT_EQ(r.securitySupported, 0);
         EXPECT_EQ(r.securityEnabled, 1);
         EXPECT_EQ(r.securityLocked, 1);
         EXPECT_EQ(r.securityFrozen, 0);
         EXPECT_EQ(r.securityCountExpired, 1);
         EXPECT_EQ(r.securityLevelMaximum, 0);
         EXPECT_EQ(r.isSolidState, 0);
       }},
  };
  // Every case must pass and write exactly eight lines, so the check lambdas can index lines[0] to
  // lines[7] directly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Block k = GoodDrive();
    c.change(k);
    DiskDevice d;
    ReplyList replies;
    IDENTIFY r;
    ASSERT_EQ(Parse(d, k, replies, r), kResultPass);
    ASSERT_EQ(replies.size(), 8u);
    c.check(r, Texts(replies));
  }
}

// The parse reads neither the signature nor the checksum of word 255: a block without them gives
// the record and the lines of the good block.
TEST(Identify, WordTwoFiftyFiveIsNotRead) {
  DiskDevice d;
  ReplyList goodReplies, replies;
  IDENTIFY good, r;
  Block k = GoodDrive();
  ASSERT_EQ(Parse(d, k, goodReplies, good), kResultPass);
  // Byte 510 loses the signature and byte 511 no longer balances the sum, yet the parse must give
  // identical output.
  k.b[510] = 0;
  k.b[511] ^= 0x5A;
  ASSERT_EQ(Parse(d, k, replies, r), kResultPass);
  EXPECT_EQ(Texts(replies), Texts(goodReplies));
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(r.serialNumber, good.serialNumber);
  EXPECT_EQ(r.modelNumber, good.modelNumber);
  EXPECT_EQ(r.capacityGB, good.capacityGB);
}

TEST(Identify, TheDataPointerSurvivesAReadBufferThatGrowsAndIsRefilled) {
  DiskDevice d;
  ReplyList replies;
  IDENTIFY r;
  const Block k = GoodDrive();
  ASSERT_EQ(Parse(d, k, replies, r), kResultPass);
  // Quadrupling the buffers can move the read buffer; filling the new one with 0xEE then shows
  // that IdentifyData does not point into it and still holds the parsed block's bytes.
  ASSERT_TRUE(d.ResizeBuffers(4 * kDefaultBufferBytes));  // a later command moves the read buffer
  std::memset(d.GetReadBuffer(), 0xEE, 512);
  ASSERT_NE(d.IdentifyData(), nullptr);
  EXPECT_EQ(std::memcmp(d.IdentifyData(), k.b, 512), 0);
}

TEST(Identify, ANewParseResetsThePartsAndOverwritesTheTexts) {
  DiskDevice d;
  ReplyList replies;
  IDENTIFY r;
  ASSERT_EQ(Parse(d, GoodDrive(), replies, r), kResultPass);
  Block other = GoodDrive();
  // The second block's model and serial are blank, so the vendor and product must come back empty
  // instead of keeping VANTREL and QX480 from the first parse.
  other.Text(27, 20, "");
  other.Text(10, 10, "");
  replies.clear();
  ASSERT_EQ(Parse(d, other, replies, r), kResultPass);
  EXPECT_EQ(d.GetModelVendor(), "");
  EXPECT_EQ(d.GetModelProduct(), "");
  EXPECT_EQ(r.serialNumber, "");
}

TEST(Identify, NoReadBufferGivesTheExceptionLineNotACrash) {
  // The hook fails every allocation while the device is constructed and is cleared at once so
  // later allocations work; the device is left with a null read buffer.
  device::SetAllocationFailure([](std::size_t) { return true; });
  DiskDevice d;
  device::SetAllocationFailure(nullptr);
  ASSERT_EQ(d.GetReadBuffer(), nullptr);
  ReplyList replies;
  IDENTIFY r;
  // IdentifyTable puts the thread's last error into its exception line, so setting 5 fixes the
  // expected message text.
  SetLastError(5);
  EXPECT_EQ(d.IdentifyTable(replies, r), kResultException);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].text, "DiskDevice-IdentifyTable Exception Error : Error Code : <5> -- Access is denied.");
  EXPECT_EQ(replies[0].colour, clRed);
  EXPECT_EQ(r.valid, 0);
  // With a null buffer GetFirmwareName returns empty text.
  EXPECT_EQ(d.GetFirmwareName(), "");
}

TEST(Identify, FirmwareNameStopsAtTheFirstHighOrZeroByte) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* name;
  } cases[] = {
      {{'A', 'B', 0xC1, 'C', 'D', 'E', 'F', 'G'}, "AB"},
      {{'S', 'V', 'F', 'W', '1', '.', '0', '2', 'X'}, "SVFW1.02"},
      {{0x80, 'A', 'B', 'C', 'D', 'E', 'F', 'G'}, ""},
      {{0, 'A'}, ""},
  };
  // A fresh device per case, with 16 bytes zeroed first so short inputs such as {0, 'A'} end in a
  // zero; in the second case the ninth byte 'X' is not part of the name.
  for (const auto& c : cases) {
    DiskDevice d;
    std::memset(d.GetReadBuffer(), 0, 16);
    std::memcpy(d.GetReadBuffer(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(d.GetFirmwareName(), c.name);
  }
  // Reading the name changes the buffer: the high bytes at 2 and 7 become zero while 'C' at 3
  // stays, so later readers of the buffer see those zeros.
  DiskDevice d;
  const std::uint8_t bytes[] = {'A', 'B', 0xC1, 'C', 'D', 'E', 'F', 0xFF};
  std::memcpy(d.GetReadBuffer(), bytes, sizeof bytes);
  d.GetFirmwareName();
  EXPECT_EQ(d.GetReadBuffer()[2], 0);  // cleared in the buffer itself
  EXPECT_EQ(d.GetReadBuffer()[7], 0);
  EXPECT_EQ(d.GetReadBuffer()[3], 'C');
}
