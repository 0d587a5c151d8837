/*
 * Checks the text that DiskDevice and the free decoding functions produce for ATA register images,
 * SCSI status bytes and sense buffers. The helpers reduce ReplyList entries and AnsiString lines
 * to plain strings, so whole outputs compare as vectors and colour is checked on its own. Decode
 * copies each sense buffer into a heap block of exactly its size before calling SenseLines, so any
 * read past the given length shows up under the address sanitizer. The cases cover SCSI-1, fixed
 * and descriptor formats, forwarded sense, the layout of the hex dump, a randomised sweep over
 * lengths and response codes, and the heading that LogSenseInfo adds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DiskDevice.h"
#include "device/SenseLines.h"

namespace {

// Keeps only the text of each reply and drops its colour, so tests that compare text need not
// build colours too.
std::vector<std::string> Texts(const ReplyList& replies) {
  std::vector<std::string> texts;
  for (const auto& r : replies) texts.push_back(r.text.str());
  return texts;
}

std::vector<std::string> Texts(const std::vector<AnsiString>& lines) {
  std::vector<std::string> texts;
  for (const auto& l : lines) texts.push_back(l.str());
  return texts;
}

// Decodes exactly `bytes` from a heap block of that size, so that a read past them is caught by
// the address sanitizer.
std::vector<std::string> Decode(const std::vector<std::uint8_t>& bytes, int raw = 1,
                                const char* leading = nullptr) {
  // The block gets at least one byte so the allocation is never zero-sized, but an empty input
  // still passes a null pointer below, so that spare byte is never offered to the decoder.
  auto block = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(bytes.size(), 1));
  std::copy(bytes.begin(), bytes.end(), block.get());
  std::vector<AnsiString> lines;
  // The raw flag defaults to 1 in Decode, which asks for the hex dump; the cases that pass 0
  // expect no "Raw sense data" lines.
  SenseLines(leading, bytes.empty() ? nullptr : block.get(), static_cast<std::int32_t>(bytes.size()),
             raw, lines);
  return Texts(lines);
}

// Dump lines are indented by four spaces and padded to 60 characters: 16 bytes as "xx " plus the
// extra gap after the eighth come to 49 characters, 53 with the indent, so 7 spaces are added.
std::string HexLine(const std::string& bytes) {
  std::string line = "    " + bytes;
  line.resize(60, ' ');
  return line;
}

std::vector<std::uint8_t> Zeros(size_t n) { return std::vector<std::uint8_t>(n, 0); }

}  // namespace

// Register images are read as byte 0 features or error, 1 sector count, 2 SN, 3 CL, 4 CH, 5
// device, 6 command or status. Direction 0 prints an "Out" line led by CMD and direction 1 prints
// an "In" line led by STS and ERR. For example, returned[6]=0x51 becomes STS and returned[0]=0x04
// becomes ERR.
TEST(RegisterLines, SentAndReturnedImagesOfOneAndTwoImageCommands) {
  DiskDevice d;
  const std::uint8_t identify[8] = {0, 0, 0, 0, 0, 0, 0xEC, 0};
  const std::uint8_t returned[8] = {0x04, 0x01, 0x02, 0x03, 0x04, 0xA0, 0x51, 0};
  const std::uint8_t previous[8] = {0x00, 0x01, 0x34, 0x12, 0x00, 0x00, 0x00, 0};
  const std::uint8_t current[8] = {0x00, 0x00, 0x9A, 0x78, 0x56, 0x40, 0x25, 0};
  ReplyList replies;
  d.LogTaskFile(identify, 0, replies);
  d.LogTaskFile(returned, 1, replies);
  // With the 48-bit flag at 1, each direction prints a bare heading followed by a Previous line
  // and a Current line, as the expected text shows; previous[1]=0x01 appears as the Previous SC.
  d.LogTaskFileExt(previous, identify, 0, replies, 0);  // 28-bit: only the current image
  d.LogTaskFileExt(previous, current, 1, replies, 0);
  d.LogTaskFileExt(previous, current, 1, replies, 1);
  EXPECT_EQ(Texts(replies),
            (std::vector<std::string>{
                "Out : CMD=0xec,  FR=0x00, SC=0x00, SN=0x00, CL=0x00, CH=0x00, DEV=0x00",
                " In : STS=0x51, ERR=0x04, SC=0x01, SN=0x02, CL=0x03, CH=0x04, DEV=0xa0",
                "Out : CMD=0xec,  FR=0x00, SC=0x00, SN=0x00, CL=0x00, CH=0x00, DEV=0x00",
                "Out :",
                // the previous line shows the device register of the current image
                "   Previous : CMD=0x00,  FR=0x00, SC=0x01, SN=0x34, CL=0x12, CH=0x00, DEV=0x40",
                "    Current : CMD=0x25,  FR=0x00, SC=0x00, SN=0x9a, CL=0x78, CH=0x56, DEV=0x40",
                " In :",
                "   Previous : STS=0x00, ERR=0x00, SC=0x01, SN=0x34, CL=0x12, CH=0x00, DEV=0x40",
                "    Current : STS=0x25, ERR=0x00, SC=0x00, SN=0x9a, CL=0x78, CH=0x56, DEV=0x40",
            }));
  // Every register line is logged in white, whether it shows the sent image or the returned one.
  for (const auto& r : replies) EXPECT_EQ(r.colour, clWhite);
}

// The status name depends only on bits 1 to 6: 0x03 and 0x82 both reduce to 0x02 and read as Check
// Condition. Codes such as 0x06 and 0x7E, which reduce to no listed value, read as Unknown status.
TEST(StatusLines, NamesIgnoreBitsZeroAndSeven) {
  const struct {
    std::uint8_t status;
    const char* name;
  } cases[] = {
      {0x00, "Good"},          {0x02, "Check Condition"},
      {0x03, "Check Condition"}, {0x82, "Check Condition"},
      {0x04, "Condition Met"}, {0x08, "Busy"},
      {0x10, "Intermediate (obsolete)"}, {0x14, "Intermediate-Condition Met (obs)"},
      {0x18, "Reservation Conflict"}, {0x22, "Command Terminated (obsolete)"},
      {0x28, "Task set Full"}, {0x30, "ACA Active"},
      {0x40, "Task Aborted"},  {0x06, "Unknown status"},
      {0x7E, "Unknown status"},
  };
  for (const auto& c : cases) {
    std::vector<AnsiString> lines;
    ScsiStatusLines(c.status, lines);
    EXPECT_EQ(Texts(lines), std::vector<std::string>{std::string("SCSI Status : ") + c.name})
        << int(c.status);
  }
}

// An empty buffer and one shorter than four bytes each give a single line. A response code outside
// 0x70 to 0x7F is read as SCSI-1 sense. For example, in {0x81, 0xF2, 0x34, 0x56}, bit 7 of byte 0
// is AdValid, and the low five bits of byte 1 (0xF2 & 0x1F = 0x12) start the address, giving
// lba=0x123456.
TEST(SenseLines, EmptyShortAndUninitialisedData) {
  EXPECT_EQ(Decode({}), std::vector<std::string>{"sense buffer empty"});
  EXPECT_EQ(Decode({0x00, 0x00, 0x00}),
            std::vector<std::string>{"sense buffer too short (4 byte minimum)"});
  const std::string zeros16 = "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 ";
  // Thirty-two zero bytes dump as two lines of 16; the decoded part gives three lines before the
  // dump heading.
  EXPECT_EQ(Decode(Zeros(32)), (std::vector<std::string>{
                                   "Probably uninitialized data.",
                                   "  Try to view as SCSI-1 non-extended sense:",
                                   "  AdValid=0  Error class=0  Error code=0",
                                   "Raw sense data (in hex):",
                                   HexLine(zeros16),
                                   HexLine(zeros16),
                               }));
  // SCSI-1 sense with the address valid: the entry keeps its line feed; no raw dump asked
  EXPECT_EQ(Decode({0x81, 0xF2, 0x34, 0x56}, 0),
            (std::vector<std::string>{"Probably uninitialized data.",
                                      "  Try to view as SCSI-1 non-extended sense:",
                                      "  AdValid=1  Error class=0  Error code=1",
                                      "  lba=0x123456\n"}));
}

// In fixed format, byte 0 is 0x70 for current or 0x71 for deferred, with bit 7 marking the
// information field as valid. The low nibble of byte 2 is the key, 0x40 and 0x20 in byte 2 are EOM
// and ILI, and bytes 3 to 6 are the information field. Byte 7 is the additional length, bytes 12
// and 13 are ASC and ASCQ, byte 14 is the field unit code, and bytes 15 to 17 hold key-specific
// data when bit 7 of byte 15 is set.
TEST(SenseLines, FixedFormat) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> sense;
    std::vector<std::string> lines;
  };
  std::vector<std::uint8_t> illegal = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0};
  // Byte 0 is 0xF0, so the information field is valid: bytes 3 to 6 (00 00 12 34) print as 0x1234
  // [4660].
  std::vector<std::uint8_t> info = {0xF0, 0, 0x03, 0, 0, 0x12, 0x34, 0x0A, 0, 0, 0, 0, 0x11, 0x04, 0, 0, 0, 0};
  // Byte 2 is 0x63, which gives key 3 with EOM and ILI set. With the valid bit clear, the field
  // still prints as 0x5, prefixed by Valid=0.
  std::vector<std::uint8_t> flags = {0x70, 0, 0x60 | 0x03, 0, 0, 0, 0x05, 0x0A, 0, 0, 0, 0, 0x11, 0x04, 0x07, 0, 0, 0};
  // Bytes 16 and 17 (0x8000) over 65536 give the 50.00% progress.
  std::vector<std::uint8_t> progress = {0x70, 0, 0x02, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x04, 0x04, 0, 0x80, 0x80, 0x00};
  // Byte 15 is 0xCB: 0x40 marks a command byte and 0x08 makes the low three bits a valid bit
  // number (3); bytes 16 and 17 name byte 2.
  std::vector<std::uint8_t> field = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0, 0, 0xC8 | 3, 0x00, 0x02};
  // A Medium Error key with the specific data valid reads bytes 16 and 17 as a retry count:
  // 0x0102.
  std::vector<std::uint8_t> retry = {0x71, 0, 0x03, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x11, 0x04, 0, 0x80, 0x01, 0x02};
  const Case cases[] = {
      {"illegal request", illegal,
       {"Fixed format, current;    Sense key: Illegal Request",
        "Additional sense: Invalid field in cdb", "Raw sense data (in hex):",
        HexLine("70 00 05 00 00 00 00 0a  00 00 00 00 24 00 00 00 "), HexLine("00 00 ")}},
      {"valid information", info,
       {"Fixed format, current;    Sense key: Medium Error",
        "Additional sense: Unrecovered read error - auto reallocate failed",
        "  Info fld=0x1234 [4660] ", "Raw sense data (in hex):",
        HexLine("f0 00 03 00 00 12 34 0a  00 00 00 00 11 04 00 00 "), HexLine("00 00 ")}},
      {"information not valid, EOM, ILI and a field unit", flags,
       {"Fixed format, current;    Sense key: Medium Error",
        "Additional sense: Unrecovered read error - auto reallocate failed",
        "  Valid=0, Info fld=0x5 [5]  EOM ILI", "  Field replaceable unit code: 7",
        "Raw sense data (in hex):", HexLine("70 00 63 00 00 00 05 0a  00 00 00 00 11 04 07 00 "),
        HexLine("00 00 ")}},
      {"progress", progress,
       {"Fixed format, current;    Sense key: Not Ready",
        "Additional sense: Logical unit not ready, format in progress",
        "  Progress indication: 50.00%", "Raw sense data (in hex):",
        HexLine("70 00 02 00 00 00 00 0a  00 00 00 00 04 04 00 80 "), HexLine("80 00 ")}},
      {"field pointer", field,
       {"Fixed format, current;    Sense key: Illegal Request",
        "Additional sense: Invalid field in cdb",
        "  Sense Key Specific: Error in Command byte 2 bit 3", "Raw sense data (in hex):",
        HexLine("70 00 05 00 00 00 00 0a  00 00 00 00 24 00 00 cb "), HexLine("00 02 ")}},
      {"deferred, retry count", retry,
       {"Fixed format, <<<deferred>>>;    Sense key: Medium Error",
        "Additional sense: Unrecovered read error - auto reallocate failed",
        "  Actual retry count: 0x0102", "Raw sense data (in hex):",
        HexLine("71 00 03 00 00 00 00 0a  00 00 00 00 11 04 00 80 "), HexLine("01 02 ")}},
      {"two bytes", {0x70, 0x00},
       {"Fixed format, current;    Sense key: No Sense",
        " fixed descriptor length too short, len=2", "Raw sense data (in hex):",
        HexLine("70 00 ")}},
  };
  // Every case decodes with the raw flag set, so each expectation ends with the dump.
  for (const auto& c : cases) EXPECT_EQ(Decode(c.sense), c.lines) << c.name;
}

// Byte 7 limits the decode to 8 + 10 = 18 bytes. The 0xEE fill from byte 18 on would appear in the
// dump if it were read. The five lines are the header, the additional sense, the dump heading and
// two dump lines.
TEST(SenseLines, FixedFormatDecodesNoFurtherThanItsAdditionalLength) {
  // 32 bytes given, the additional length says 10: only 18 are decoded and dumped
  std::vector<std::uint8_t> sense = Zeros(32);
  sense[0] = 0x70;
  sense[2] = 0x05;
  sense[7] = 0x0A;
  sense[12] = 0x24;
  for (int i = 18; i < 32; ++i) sense[i] = 0xEE;
  const auto lines = Decode(sense);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], HexLine("00 00 "));
  // an additional length beyond the data is cut to the data
  sense[7] = 0xF0;
  sense.resize(14);
  EXPECT_EQ(Decode(sense).back(), HexLine("70 00 05 00 00 00 00 f0  00 00 00 00 24 00 "));
}

// Descriptor format keeps the key in byte 1 and the additional length in byte 7. Each descriptor
// starts with a type byte and its own length byte. The cases are decoded without a dump, so the
// lines after the first two come from the descriptors alone.
TEST(SenseLines, DescriptorFormat) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> descriptors;  // after the 8-byte header
    std::uint8_t key;
    std::vector<std::string> lines;         // after the response and additional-sense lines
  };
  // In the 48-bit ATA case the register pairs hold high then low bytes: the low bytes 0x56, 0x34
  // and 0x12 form bits 0 to 23, and the high bytes 0x9A, 0x78 and 0x00 form bits 24 to 47, giving
  // 0x00789a123456. With extend clear, only the low bytes count, giving 0x123456 and a sector
  // count of 0x2.
  const Case cases[] = {
      {"information", {0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34}, 3,
       {"Descriptor type: Information", "    0x0000000000001234"}},
      {"information not valid: raw bytes", {0x00, 0x0A, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34}, 3,
       {"Descriptor type: Information", "    00 00 00 00 00 00 00 00 12 34 "}},
      {"field pointer", {0x02, 0x06, 0, 0, 0xC8 | 3, 0x00, 0x02, 0}, 5,
       {"Descriptor type: Sense key specific: Field pointer", "    Error in Command byte 2 bit 3"}},
      {"progress", {0x02, 0x06, 0, 0, 0x80, 0x40, 0x00, 0}, 2,
       {"Descriptor type: Sense key specific: Progress indication: 25.00%\n"}},
      {"progress too short", {0x02, 0x04, 0, 0, 0x80, 0x40}, 2,
       {"Descriptor type: Sense key specific: Progress indication:    >> descriptor too short\n"}},
      {"retry count too short", {0x02, 0x04, 0, 0, 0x80, 0x40}, 4,
       {"Descriptor type: Sense key specific: Actual retry count", "   >> descriptor too short"}},
      {"ATA status return, 48-bit",
       {0x09, 0x0C, 0x01, 0x04, 0x01, 0x02, 0x9A, 0x56, 0x78, 0x34, 0x00, 0x12, 0x40, 0x51}, 3,
       {"Descriptor type: ATA Status Return", "    extend=1  error=0x4  sector_count=0x102",
        "    lba=0x00789a123456", "    device=0x40  status=0x51"}},
      {"ATA status return, 28-bit",
       {0x09, 0x0C, 0x00, 0x04, 0x01, 0x02, 0x00, 0x56, 0x00, 0x34, 0x00, 0x12, 0x40, 0x51}, 3,
       {"Descriptor type: ATA Status Return", "    extend=0  error=0x4  sector_count=0x2",
        "    lba=0x123456", "    device=0x40  status=0x51"}},
      {"stream commands", {0x04, 0x02, 0x00, 0xE0}, 0,
       {"Descriptor type: Stream commands",
        "    FILEMARK    End Of Medium (EOM)    Incorrect Length Indicator (ILI)"}},
      {"block commands", {0x05, 0x02, 0x00, 0x20}, 0,
       {"Descriptor type: Block commands", "    Incorrect Length Indicator (ILI) set"}},
      {"field replaceable unit", {0x03, 0x02, 0x00, 0x2A}, 0,
       {"Descriptor type: Field replaceable unit", "    code=0x2a\n"}},
      {"progress indication", {0x0A, 0x06, 0x02, 0x04, 0x04, 0x00, 0x80, 0x00}, 0,
       {"Descriptor type: Progress indication", "    50.00% [sense_key=0x2 asc,ascq=0x4,0x4]"}},
      {"vendor type", {0x80, 0x03, 0xAA, 0xBB, 0xCC}, 0,
       {"Descriptor type: Unknown or vendor specific [0x80]", "    aa bb cc "}},
      {"two descriptors, the second cut short", {0x05, 0x02, 0x00, 0x00, 0x03}, 0,
       {"Descriptor type: Block commands", "    Incorrect Length Indicator (ILI) clear",
        "Descriptor type: Field replaceable unit", "    short descriptor"}},
  };
  for (const auto& c : cases) {
    // The header carries only the key and the total descriptor length; ASC and ASCQ stay zero, so
    // the second line is always "No additional sense information".
    std::vector<std::uint8_t> sense = {0x72, c.key, 0x00, 0x00, 0, 0, 0,
                                       static_cast<std::uint8_t>(c.descriptors.size())};
    sense.insert(sense.end(), c.descriptors.begin(), c.descriptors.end());
    const auto lines = Decode(sense, 0);
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0], std::string("Descriptor format, current;    Sense key: ") + SenseKeyName(c.key))
        << c.name;
    EXPECT_EQ(lines[1], "Additional sense: No additional sense information") << c.name;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.lines) << c.name;
  }
}

// A vendor descriptor (type 0x81) of 28 bytes dumps its bytes 24 to a line. The first line carries
// the four-space indent; the second, holding bytes 24 to 27, has none.
TEST(SenseLines, DescriptorRawBytesBreakEvery24Bytes) {
  std::vector<std::uint8_t> sense = {0x72, 0, 0, 0, 0, 0, 0, 30, 0x81, 28};
  for (int i = 0; i < 28; ++i) sense.push_back(static_cast<std::uint8_t>(i));
  const auto lines = Decode(sense, 0);
  ASSERT_EQ(lines.size(), 5u);
  std::string first = "    ", second;
  // Builds "00 01 ... 17 ", the hex of 0 to 23, each followed by a space.
  for (int i = 0; i < 24; ++i) first += (i < 16 ? "0" : "1") + std::string(1, "0123456789abcdef"[i % 16]) + " ";
  for (int i = 24; i < 28; ++i) second += "1" + std::string(1, "0123456789abcdef"[i % 16]) + " ";
  EXPECT_EQ(lines[3], first);
  EXPECT_EQ(lines[4], second);
}

// The forwarded-sense descriptor (type 0x0C) has a length of the inner sense plus 2. Byte 0x81
// sets FSDT and source 1, and 0x02 is the forwarded status. The outer additional length adds the
// descriptor's two header bytes. The inner fixed-format sense is decoded in full between the v and
// ^ marker lines.
TEST(SenseLines, ForwardedSenseIsDecodedBetweenMarkers) {
  const std::vector<std::uint8_t> inner = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> sense = {0x72, 0x05, 0, 0, 0, 0, 0,
                                     static_cast<std::uint8_t>(inner.size() + 4), 0x0C,
                                     static_cast<std::uint8_t>(inner.size() + 2), 0x81, 0x02};
  sense.insert(sense.end(), inner.begin(), inner.end());
  EXPECT_EQ(Decode(sense, 0),
            (std::vector<std::string>{
                "Descriptor format, current;    Sense key: Illegal Request",
                "Additional sense: No additional sense information",
                "Descriptor type: Forwarded sense data", "    FSDT: set",
                "    Sense data source: Extended Copy command source device",
                "    Forwarded status: Check Condition", " vvvvvvvvvvvvvvvv",
                "Fixed format, current;    Sense key: Illegal Request",
                "Additional sense: Invalid field in cdb", " ^^^^^^^^^^^^^^^^"}));
}

// Code 0x74 is named as unknown, but the key and ASC are still taken from bytes 1 and 2 as in
// descriptor format.
TEST(SenseLines, ResponseCodesAboveDescriptorFormatReadAsUnknown) {
  const auto lines = Decode({0x74, 0x05, 0x24, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Unknown response code: 0x74;    Sense key: Illegal Request");
  EXPECT_EQ(lines[1], "Additional sense: Invalid field in cdb");
}

// Leading text is added as its own first line, before any decoded line.
TEST(SenseLines, LeadingTextStandsOnItsOwnLine) {
  const auto lines = Decode(Zeros(4), 0, "Lead");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Lead");
}

// The loop uses a linear congruential generator with a fixed seed, so every run repeats the same
// bytes. The upper bits of the state form each byte.
TEST(SenseLines, NoByteOutsideTheGivenLengthIsRead) {
  // Every length from 1 to 64 with data made to point past itself: lengths, descriptor sizes and
  // referral counts all at their largest. Run under the address sanitizer this catches any read
  // beyond the block.
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245 + 12345;
    return static_cast<std::uint8_t>(state >> 16);
  };
  // The codes cover fixed, deferred, both descriptor codes, an unknown 0x7x code, fixed with the
  // valid bit, and a SCSI-1 value.
  const std::uint8_t responses[] = {0x70, 0x71, 0x72, 0x73, 0x7F, 0xF0, 0x00};
  for (int length = 1; length <= 64; ++length) {
    for (std::uint8_t response : responses) {
      for (int round = 0; round < 12; ++round) {
        std::vector<std::uint8_t> sense(length);
        for (auto& b : sense) b = next();
        sense[0] = response;
        if (length > 7) sense[7] = 0xFF;
        // This byte is the first descriptor type in descriptor format, stepping through types 0 to
        // 11 over the rounds.
        if (length > 8) sense[8] = static_cast<std::uint8_t>(round);  // descriptor types 0 to 11
        if (length > 9) sense[9] = 0xFF;
        const auto lines = Decode(sense);
        // Every input, however malformed, must yield at least one line.
        EXPECT_FALSE(lines.empty());
      }
    }
  }
}

// LogSenseInfo adds "Sense Information : " before the decoded lines. For 32 zero bytes this gives
// seven lines, with the dump heading at index 4, as in Decode(Zeros(32)) shifted by one.
TEST(SenseInfo, HeadingThenTheDecodedAreaWithItsDump) {
  DiskDevice d;
  const std::uint8_t sense[32] = {};
  std::vector<AnsiString> lines;
  d.LogSenseInfo(sense, 32, lines, nullptr, nullptr);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Sense Information : ");
  EXPECT_EQ(lines[1], "Probably uninitialized data.");
  EXPECT_EQ(lines[4], "Raw sense data (in hex):");
}
