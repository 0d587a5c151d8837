// The emulated drive's side of the vendor-unique protocol: parameter blocks, the answer of each
// selector, the exchange rules, malformed answers, protocol 2 and other makers' drives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/drive/Vendor.h"
#include "tests/platform/DriveTest.h"

using nlohmann::json;
using namespace drive_test;

namespace {

// Describes a model that speaks the protocol and sets every vendor value, so each selector's
// answer can be compared byte for byte with these texts and numbers.
json Supported() {
  return json{{"model", "VANTREL QX480"},
              {"serial", "VQX4800000001234"},
              {"firmware", "1.02"},
              {"wwn", "5002538E40A1B2C3"},
              {"vendor",
               {{"firmwareName", "QX480A02"},
                {"board", "BRELLIX S10"},
                {"hardwareVersion", "2.0"},
                {"tables",
                 {{"aging", "1.5"},
                  {"subtrack", 8},
                  {"blockNo", 4096},
                  {"ecTableSize", 512},
                  {"vacTableSize", 1024},
                  {"useBlockPairNo", 2040}}},
                {"temperature", 255},
                {"linkSpeed", 2},
                {"reservedSpace", 97}}}};
}

// A parameter block is one 512-byte sector; only the selector pair in bytes 0 and 1 is set, and
// the rest stays zero.
std::vector<std::uint8_t> Block(std::uint8_t b0, std::uint8_t b1) {
  std::vector<std::uint8_t> block(512, 0);
  block[0] = b0;
  block[1] = b1;
  return block;
}

// Builds command 0xFF; the features choose the step (these tests send a block with 0xFC and read
// an answer with 0xFD), and current[1] carries the sector count.
drive::AtaRequest Vendor(std::uint8_t features, std::uint8_t count) {
  drive::AtaRequest r = NonData(0xFF, features);
  r.current[1] = count;
  return r;
}

// The block always goes as one sector with count 1 in a data-out phase; any other shape is
// refused, as shown further down.
drive::AtaOutcome SendBlock(drive::AtaDrive& d, std::vector<std::uint8_t> block) {
  return d.Execute(DataOut(Vendor(0xFC, 1), block));
}

// Sizes the buffer to count sectors, but never fewer than one even when count is 0, and presets it
// to 0xCC so that untransferred bytes stand out.
drive::AtaOutcome ReadAnswer(drive::AtaDrive& d, std::vector<std::uint8_t>& answer, std::uint8_t count = 1) {
  answer.assign(512 * (count ? count : 1), 0xCC);
  return d.Execute(DataIn(Vendor(0xFD, count), answer));
}

// Protocol 1 in one go: the block, then its answer.
drive::AtaOutcome Ask(drive::AtaDrive& d, std::uint8_t b0, std::uint8_t b1, std::vector<std::uint8_t>& answer) {
  // The block's status is checked here, so callers only need to look at the answer's outcome.
  const auto sent = SendBlock(d, Block(b0, b1));
  EXPECT_EQ(sent.current[6], kGood);
  return ReadAnswer(d, answer);
}

std::string Text(const std::vector<std::uint8_t>& b, std::size_t offset, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(b.data()) + offset, size);
}

// Little-endian; the top byte is widened to 32 bits before the shift by 24. For example, bytes 61
// 00 00 00 give 97.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t offset) {
  return b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 | std::uint32_t{b[offset + 3]} << 24;
}

// A 16-byte field, NUL-padded.
std::string Field(const char* text) {
  // Copies at most 16 characters; a longer text is cut, and a shorter one is left NUL-padded to
  // 16.
  std::string f(16, '\0');
  std::memcpy(f.data(), text, std::min<std::size_t>(std::strlen(text), 16));
  return f;
}

bool Aborted(const drive::AtaOutcome& o) { return o.current[6] == kFailed && o.current[0] == drive::kErrorAbrt; }

}  // namespace

// One drive answers every case in turn, so each answer also shows that the block before it left
// nothing behind.
TEST(DriveVendor, EachSelectorAnswersItsLayout) {
  struct Part {
    std::size_t offset;
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::uint8_t b0, b1;
    std::vector<Part> parts;
  };
  // The temperature of 255 as a little-endian 32-bit word.
  const std::string status255 = std::string("\xFF\0\0\0", 4);
  // Each case lists byte ranges of the 512-byte answer, and unlisted ranges go unchecked; the
  // reserved space of 97 shows as 0x61. The hardware answer is board and version, then six 16-byte
  // label/value pairs from offset 32; "1ST VACTABLESIZE" is exactly 16 characters, so it needs no
  // Field padding.
  const Case cases[] = {
      {"firmware name", 0x0A, 0x07, {{0, "QX480A02"}, {8, std::string(504, '\0')}}},
      {"temperature", 0x0D, 0x50, {{0, "BrLx"}, {4, std::string(12, '\0')}, {16, status255}}},
      {"link speed", 0x0D, 0x51, {{0, "BrLx"}, {16, std::string("\x02\0\0\0", 4)}}},
      {"reserved space", 0x0D, 0x53, {{0, "BrLx"}, {16, std::string("\x61\0\0\0", 4)}, {20, std::string(492, '\0')}}},
      {"sense before any failure", 0x1A, 0x00, {{0, std::string(512, '\0')}}},
      {"hardware information",
       0x21,
       0x00,
       {{0, Field("BRELLIX S10")},
        {16, Field("2.0")},
        {32, Field("AGING") + Field("1.5")},
        {64, Field("SUBTRACK") + Field("8")},
        {96, Field("BLOCKNO") + Field("4096")},
        {128, Field("1ST ECTABLESIZE") + Field("512")},
        {160, "1ST VACTABLESIZE" + Field("1024")},
        {192, Field("USEBLOCKPAIRNO") + Field("2040")},
        {224, std::string(288, '\0')}}},
  };
  TestDrive d(Supported());
  for (const auto& c : cases) {
    std::vector<std::uint8_t> answer;
    const auto out = Ask(*d, c.b0, c.b1, answer);
    ASSERT_EQ(out.current[6], kGood) << c.name;
    EXPECT_EQ(out.transferred, 512u) << c.name;
    for (const auto& p : c.parts) EXPECT_EQ(Text(answer, p.offset, p.bytes.size()), p.bytes) << c.name << " @" << p.offset;
  }
}

// Sectors 5000 to 5009 are bad, so a read there fails without the command itself being wrong.
TEST(DriveVendor, TheSenseAnswerReportsTheLastFailedCommand) {
  json description = Supported();
  description["sectors"] = 100000;
  description["faults"]["badRanges"] = {{{"first", 5000}, {"last", 5009}}};
  struct Case {
    const char* name;
    drive::AtaRequest command;
    std::uint8_t key, asc;
  };
  // Each failure leaves its own key and code, which the sense answer returns in bytes 0 and 1.
  const Case cases[] = {
      {"unrecoverable read", Transfer(0x25, 5000, 1, true), 0x03, 0x11},
      {"beyond the last sector", Transfer(0x25, 100000, 1, true), 0x05, 0x21},
      {"unknown opcode", NonData(0x01), 0x0B, 0x00},
  };
  TestDrive d(description);
  std::vector<std::uint8_t> sector(512), answer;
  for (const auto& c : cases) {
    ASSERT_EQ(d->Execute(DataIn(c.command, sector)).current[6], kFailed) << c.name;
    ASSERT_EQ(Ask(*d, 0x1A, 0x00, answer).current[6], kGood) << c.name;
    EXPECT_EQ(answer[0], c.key) << c.name;
    EXPECT_EQ(answer[1], c.asc) << c.name;
    // a successful command and refused vendor commands leave the word as it was
    d->Execute(DataIn(Transfer(0x25, 0, 1, true), sector));
    // With no block waiting, the answer read is refused, and so is a page read without
    // preparation; neither refusal may overwrite the stored sense.
    ASSERT_TRUE(Aborted(ReadAnswer(*d, answer)));
    ASSERT_TRUE(Aborted(d->Execute(DataIn(NonData(0xE4, 0x01), sector))));
    Ask(*d, 0x1A, 0x00, answer);
    EXPECT_EQ(answer[0], c.key) << c.name;
  }
}

// Each block gets a single answer; a refused answer also uses up the waiting block.
TEST(DriveVendor, AnAnswerNeedsItsOwnParameterBlockAndADataInPhase) {
  TestDrive d(Supported());
  std::vector<std::uint8_t> answer;
  EXPECT_TRUE(Aborted(ReadAnswer(*d, answer))) << "no block yet";

  Ask(*d, 0x0D, 0x50, answer);
  EXPECT_TRUE(Aborted(ReadAnswer(*d, answer))) << "the block was answered once";

  // The block itself is accepted; the unknown selector is only refused when its answer is read.
  for (auto selector : {std::pair{0x0D, 0x52}, std::pair{0x21, 0x01}, std::pair{0x00, 0x00}, std::pair{0x0A, 0x08}}) {
    SendBlock(*d, Block(selector.first, selector.second));
    EXPECT_TRUE(Aborted(ReadAnswer(*d, answer))) << "unknown selector " << selector.first << "/" << selector.second;
  }

  std::vector<std::uint8_t> twoSectors(1024, 0);
  // A block must be exactly one sector and must come with its data.
  EXPECT_TRUE(Aborted(d->Execute(DataOut(Vendor(0xFC, 2), twoSectors)))) << "a block is one sector";
  EXPECT_TRUE(Aborted(d->Execute(Vendor(0xFC, 1)))) << "a block without its data";
  EXPECT_TRUE(Aborted(d->Execute(Vendor(0xFE, 0)))) << "unknown features";

  SendBlock(*d, Block(0x0D, 0x50));
  // A count of 0 with no data phase is refused, and, as the next line shows, it still used up the
  // block.
  EXPECT_TRUE(Aborted(d->Execute(Vendor(0xFD, 0)))) << "an answer without data in";
  EXPECT_TRUE(Aborted(ReadAnswer(*d, answer))) << "the block went with the refused answer";

  SendBlock(*d, Block(0x0D, 0x53));
  // With a count of 2, the answer moves 1024 bytes: the answer sector, then a second sector of
  // zeros.
  const auto two = ReadAnswer(*d, answer, 2);
  ASSERT_EQ(two.current[6], kGood);
  EXPECT_EQ(two.transferred, 1024u);
  EXPECT_EQ(Text(answer, 0, 4), "BrLx");
  EXPECT_EQ(Text(answer, 512, 512), std::string(512, '\0'));

  SendBlock(*d, Block(0x0D, 0x50));
  SendBlock(*d, Block(0x0D, 0x51));  // a new block replaces the waiting one
  ReadAnswer(*d, answer);
  // The link speed's value is 2, so the answer read belongs to the second block.
  EXPECT_EQ(Le32(answer, 16), 2u);
}

TEST(DriveVendor, OnlyTheSupportedLinesSpeakTheProtocol) {
  struct Case {
    const char* model;
    bool speaks;
  };
  // The model text must match exactly, with its case: the lower-case "vantrel qx480" and an empty
  // model do not speak.
  const Case cases[] = {{"VANTREL QX480", true}, {"Zelvo Z1 240GB", true},  {"VANTREL QZ100", false},
                        {"vantrel qx480", false}, {"OTHERCO SSD 240", false}, {"", false}};
  for (const auto& c : cases) {
    json description = Supported();
    description["model"] = c.model;
    TestDrive d(description);
    std::vector<std::uint8_t> answer, sector(512, 0);
    EXPECT_EQ(SendBlock(*d, Block(0x0D, 0x50)).current[6] == kGood, c.speaks) << c.model;
    EXPECT_EQ(ReadAnswer(*d, answer).current[6] == kGood, c.speaks) << c.model;
    // The EEPROM preparatory read is limited to the same models as the vendor commands.
    drive::AtaRequest prepare = NonData(0xE4, 0xFE, 'P', 'R');
    prepare.current[2] = 'E';
    EXPECT_EQ(d->Execute(DataIn(prepare, sector)).current[6] == kGood, c.speaks) << c.model;
    // the drive's other commands are not affected
    EXPECT_EQ(Identify(*d, sector).current[6], kGood) << c.model;
  }
}

TEST(DriveVendor, ADescriptionCanSpoilAnAnswer) {
  struct Case {
    const char* answer;
    const char* how;
    std::uint8_t b0, b1;
    std::function<void(const drive::AtaOutcome&, const std::vector<std::uint8_t>&)> check;
  };
  // badTag reverses the tag to "xLrB" but keeps the value; short stops after 16 bytes, so offset
  // 16 keeps 0xCC; on the hardware answer, badTag blanks the first label at 32 while the board and
  // that label's value remain.
  const Case cases[] = {
      {"temperature", "badTag", 0x0D, 0x50,
       [](auto& out, auto& a) {
         EXPECT_EQ(out.current[6], kGood);
         EXPECT_EQ(Text(a, 0, 4), "xLrB");
         EXPECT_EQ(Le32(a, 16), 255u);
       }},
      {"linkSpeed", "short", 0x0D, 0x51,
       [](auto& out, auto& a) {
         EXPECT_EQ(out.current[6], kGood);
         EXPECT_EQ(out.transferred, 16u);
         EXPECT_EQ(a[16], 0xCC);  // the value never arrived
       }},
      {"reservedSpace", "garbage", 0x0D, 0x53, [](auto&, auto& a) { EXPECT_NE(Text(a, 0, 4), "BrLx"); }},
      {"hardwareInfo", "badTag", 0x21, 0x00,
       [](auto&, auto& a) {
         EXPECT_EQ(Text(a, 0, 16), Field("BRELLIX S10"));
         EXPECT_EQ(Text(a, 32, 16), std::string(16, '\0'));
         EXPECT_EQ(Text(a, 48, 16), Field("1.5"));
       }},
      {"hardwareInfo", "garbage", 0x21, 0x00, [](auto&, auto& a) { EXPECT_NE(Text(a, 0, 7), "BRELLIX"); }},
      {"firmwareName", "garbage", 0x0A, 0x07, [](auto&, auto& a) { EXPECT_NE(Text(a, 0, 8), "QX480A02"); }},
      {"sense", "short", 0x1A, 0x00, [](auto& out, auto&) { EXPECT_EQ(out.transferred, 16u); }},
  };
  // Each case spoils exactly one answer, named in "malformed", and then checks that another answer
  // stays whole.
  for (const auto& c : cases) {
    json description = Supported();
    description["vendor"]["malformed"] = {{c.answer, c.how}};
    TestDrive d(description);
    std::vector<std::uint8_t> answer;
    const auto out = Ask(*d, c.b0, c.b1, answer);
    SCOPED_TRACE(std::string(c.answer) + " " + c.how);
    c.check(out, answer);
    // the other answers stay whole
    Ask(*d, 0x0A, 0x07, answer);
    // Skipped when the firmware name answer is the one that was spoiled.
    if (std::string(c.answer) != "firmwareName") {
      EXPECT_EQ(Text(answer, 0, 8), "QX480A02");
    }
  }
}

TEST(DriveVendor, ProtocolTwoCarriesTheSameAnswersInTheVendorMode) {
  // The marker goes into the block at byte 28, and the signature bytes kVendorModeSignature[1] and
  // [2] go into the request; low defaults to 0x5A, which is accepted, while 0x00 is refused
  // further down.
  auto writeBuffer = [](drive::AtaDrive& d, std::vector<std::uint8_t> block, bool marked, std::uint8_t low = 0x5A) {
    if (marked) std::copy(drive::kVendorModeMarker.begin(), drive::kVendorModeMarker.end(), block.begin() + 28);
    drive::AtaRequest r = NonData(0xE8, 0, drive::kVendorModeSignature[1], drive::kVendorModeSignature[2]);
    r.current[2] = low;
    return d.Execute(DataOut(r, block));
  };
  auto readBuffer = [](drive::AtaDrive& d, std::uint8_t features, std::uint8_t low, std::uint8_t count,
                       std::vector<std::uint8_t>& data) {
    data.assign(512, 0xCC);
    drive::AtaRequest r = NonData(0xE4, features, drive::kVendorModeSignature[1], drive::kVendorModeSignature[2]);
    r.current[1] = count;
    r.current[2] = low;
    return d.Execute(DataIn(r, data));
  };
  TestDrive d(Supported());
  std::vector<std::uint8_t> header, chunk, viaProtocol1;
  Ask(*d, 0x21, 0x00, viaProtocol1);

  ASSERT_EQ(writeBuffer(*d, Block(0x21, 0x00), true).current[6], kGood);
  // Features 0x80 reads a header whose first word is 1, matching an answer of one sector.
  ASSERT_EQ(readBuffer(*d, 0x80, 0x5A, 0, header).current[6], kGood);
  EXPECT_EQ(Le32(header, 0), 1u);
  // Features 0 then returns the answer sector itself, identical to what protocol 1 returned for
  // the same selector.
  ASSERT_EQ(readBuffer(*d, 0, 0, 0, chunk).current[6], kGood);
  EXPECT_EQ(chunk, viaProtocol1);
  // A second chunk is refused because the one-sector answer is already used up.
  EXPECT_TRUE(Aborted(readBuffer(*d, 0, 0, 1, chunk))) << "the answer has one sector";
  EXPECT_TRUE(Aborted(readBuffer(*d, 0x80, 0x5A, 0, header))) << "the block was answered";

  EXPECT_TRUE(Aborted(writeBuffer(*d, Block(0x21, 0x00), false))) << "no marker";
  EXPECT_TRUE(Aborted(writeBuffer(*d, Block(0x21, 0x00), true, 0x00))) << "no signature";
  // The write of an unknown selector is not checked; it fails only when the header is read.
  writeBuffer(*d, Block(0x0D, 0x77), true);
  EXPECT_TRUE(Aborted(readBuffer(*d, 0x80, 0x5A, 0, header))) << "unknown selector";
}

TEST(DriveVendor, ABadVendorDescriptionNamesItsFault) {
  struct Case {
    json vendor;
    const char* message;
  };
  // The limits shown: firmwareName up to 8 characters, board 16, pcba 32, temperature within 32
  // bits (4294967296 is one too many), labels as a list of six texts. A malformation must name a
  // known answer and a known kind, and an answer without a tag cannot take badTag.
  const Case cases[] = {
      {{{"firmwareName", "123456789"}}, "firmwareName holds more than 8 characters"},
      {{{"board", "BRELLIX 12345678901"}}, "board holds more than 16 characters"},
      {{{"labels", {"AGING"}}}, "vendor.labels must be a list of six texts"},
      {{{"tables", {{"blockNo", true}}}}, "vendor.tables.blockNo must be a number or a text"},
      {{{"temperature", 4294967296ull}}, "temperature is out of range"},
      {{{"eeprom", {{"pcba", std::string(33, 'P')}}}}, "pcba holds more than 32 characters"},
      {{{"malformed", {{"firmwareName", "badTag"}}}}, "this answer has no tag"},
      {{{"malformed", {{"temperature", "late"}}}}, "must be \"badTag\", \"short\" or \"garbage\""},
      {{{"malformed", {{"voltage", "short"}}}}, "names no answer \"voltage\""},
  };
  for (const auto& c : cases) {
    json description = Supported();
    description["vendor"] = c.vendor;
    try {
      TestDrive d(description);
      ADD_FAILURE() << "accepted: " << c.vendor.dump();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // Each message also names the drive, "disk0", so the faulty description can be found.
      EXPECT_NE(std::string(e.what()).find("disk0"), std::string::npos) << e.what();
    }
  }
}

// The firmware name is the first 8 characters of the identity firmware "Z1F20301X". The board
// falls back to "BRELLIX" and the version to "2.0", the table values are empty, and the reserved
// space is 100.
TEST(DriveVendor, WithoutVendorValuesADriveAnswersItsOwnIdentity) {
  TestDrive d(json{{"model", "Zelvo Z1"}, {"firmware", "Z1F20301X"}, {"serial", "ZS1"}});
  std::vector<std::uint8_t> answer;
  Ask(*d, 0x0A, 0x07, answer);
  EXPECT_EQ(Text(answer, 0, 8), "Z1F20301");
  Ask(*d, 0x21, 0x00, answer);
  EXPECT_EQ(Text(answer, 0, 16), Field("BRELLIX"));
  EXPECT_EQ(Text(answer, 16, 16), Field("2.0"));
  EXPECT_EQ(Text(answer, 48, 16), std::string(16, '\0'));  // no table values
  Ask(*d, 0x0D, 0x53, answer);
  EXPECT_EQ(Le32(answer, 16), 100u);
}
