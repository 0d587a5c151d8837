// The emulated drive's faults of the data it stores and returns: dropped and torn writes reported
// done, a bit flipped on the way back, and the scripted answers of the vendor sense request.
#include <gtest/gtest.h>

#include "tests/platform/DriveTest.h"

using nlohmann::json;
using namespace drive_test;

namespace {

std::vector<std::uint8_t> Filled(std::size_t bytes, std::uint8_t value) { return std::vector<std::uint8_t>(bytes, value); }

drive::AtaOutcome WriteDma(drive::AtaDrive& d, std::uint64_t lba, std::uint32_t count, std::vector<std::uint8_t>& data) {
  return d.Execute(DataOut(Transfer(0x35, lba, count, true), data));
}

drive::AtaOutcome ReadDma(drive::AtaDrive& d, std::uint64_t lba, std::uint32_t count, std::vector<std::uint8_t>& data) {
  return d.Execute(DataIn(Transfer(0x25, lba, count, true), data));
}

}  // namespace

TEST(DriveDataFaults, StoredAndReturnedData) {
  struct Case {
    const char* name;
    json faults;
    std::size_t goodSectors;  // of a four-sector write at LBA 10, read back at once
    bool flipped;             // byte 100 of the first sector arrives with bit 0 flipped
  } cases[] = {
      {"no fault", json::object(), 4, false},
      {"a dropped write", {{"droppedWrite", {{"first", 12}, {"last", 12}}}}, 0, false},
      {"a dropped write elsewhere", {{"droppedWrite", {{"first", 100}}}}, 4, false},
      {"a write torn after one sector", {{"tornWrite", {{"sectors", 1}}}}, 1, false},
      {"a bit flip on the way back", {{"bitFlip", {{"times", 1}}}}, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDrive d(json{{"sectors", 4096}, {"faults", c.faults}});
    auto data = Filled(4 * 512, 0x5A);
    const auto written = WriteDma(*d, 10, 4, data);
    EXPECT_EQ(written.current[6], kGood);  // every one is reported done
    auto back = Filled(4 * 512, 0xCC);
    ASSERT_EQ(ReadDma(*d, 10, 4, back).current[6], kGood);
    auto expected = Filled(4 * 512, 0);
    std::fill(expected.begin(), expected.begin() + c.goodSectors * 512, 0x5A);
    if (c.flipped) expected[100] ^= 0x01;
    EXPECT_EQ(back, expected);
    if (c.flipped) {  // the stored data stays good: the next read returns it as written
      ASSERT_EQ(ReadDma(*d, 10, 4, back).current[6], kGood);
      EXPECT_EQ(back, Filled(4 * 512, 0x5A));
    }
  }
}

TEST(DriveDataFaults, ScriptedSenseWordsComeFirst) {
  TestDrive d(json{{"model", "VANTREL QX480"}, {"sectors", 4096}, {"faults", {{"senseWords", {0x2405, 0}}}}});
  std::uint16_t words[3] = {};
  for (auto& word : words) {
    std::vector<std::uint8_t> block(512, 0);
    block[0] = 0x1A;
    drive::AtaRequest send = NonData(0xFF, 0xFC);
    send.current[1] = 1;
    ASSERT_EQ(d->Execute(DataOut(send, block)).current[6], kGood);
    std::vector<std::uint8_t> answer(512, 0xCC);
    drive::AtaRequest read = NonData(0xFF, 0xFD);
    read.current[1] = 1;
    ASSERT_EQ(d->Execute(DataIn(read, answer)).current[6], kGood);
    word = static_cast<std::uint16_t>(answer[0] | answer[1] << 8);
  }
  EXPECT_EQ(words[0], 0x2405);
  EXPECT_EQ(words[1], 0);
  EXPECT_EQ(words[2], 0);  // then the drive's own word: no error so far
}
