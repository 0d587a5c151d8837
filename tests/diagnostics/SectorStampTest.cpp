// The sector stamp of the write tests, as the replay checks it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "diagnostics/SectorStamp.h"

TEST(SectorStamp, LayoutOfEverySector) {
  DiskDevice device;
  std::vector<std::uint8_t> buffer(3 * 512, 0xEE);
  diagnostics::SECTOR_STAMP stamp;
  stamp.tag = true;
  stamp.tagValue = 0x11223344;
  ASSERT_TRUE(diagnostics::StampSectors(device, buffer.data(), 3 * 512, 0x1234 * 512ull + 0x100000000ull * 512,
                                        512, "1231235959999", stamp));
  for (std::uint64_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const std::uint8_t* sector = buffer.data() + s * 512;
    const std::uint64_t lba = 0x100001234ull + s;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(sector[i], static_cast<std::uint8_t>(lba >> (56 - 8 * i))) << i;
    EXPECT_EQ(sector[8], 0x11);  // the tag big-endian
    EXPECT_EQ(sector[11], 0x44);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector + 12), 13), "1231235959999");
    EXPECT_EQ(sector[25], 0);
    EXPECT_EQ(sector[26], 0xEE);  // the rest keeps the data
    EXPECT_EQ(device.VerifyChecksum(sector, 510), 1);
  }
}

TEST(SectorStamp, TheWordSumCoversTheWordsBeforeIt) {
  DiskDevice device;
  std::vector<std::uint8_t> sector(512, 0);
  sector[5] = 0x01, sector[6] = 0x23, sector[7] = 0x45;  // words 256 (offset 4) and 17,699 (offset 6)
  diagnostics::SECTOR_STAMP stamp;
  stamp.lbaTag = false;
  ASSERT_TRUE(diagnostics::StampSectors(device, sector.data(), 512, 0, 512, "", stamp));
  EXPECT_EQ(sector[510], 0x23);
  EXPECT_EQ(sector[511], 0x46);
}

TEST(SectorStamp, OptionsLeaveTheirBytesAlone) {
  DiskDevice device;
  std::vector<std::uint8_t> buffer(512, 0xEE);
  diagnostics::SECTOR_STAMP stamp;
  stamp.lbaTag = false;  // no tag, so no time stamp either
  stamp.checksum = false;
  ASSERT_TRUE(diagnostics::StampSectors(device, buffer.data(), 512, 0, 512, "1231235959999", stamp));
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(512, 0xEE));
  // a part of a sector at the end is not stamped; a sector too small for the stamp refuses
  std::vector<std::uint8_t> odd(700, 0xEE);
  ASSERT_TRUE(diagnostics::StampSectors(device, odd.data(), 700, 0, 512, "1231235959999", {}));
  EXPECT_EQ(odd[512 + 7], 0xEE);
  EXPECT_FALSE(diagnostics::StampSectors(device, odd.data(), 700, 0, 16, "1231235959999", {}));
}

// The scan the read tests run over a transfer names exactly the sectors the checks one by one fail.
TEST(SectorStamp, ScanNamesTheSectorsThePlainChecksFail) {
  DiskDevice device;
  const AnsiString stampText = "1231235959999";
  for (std::uint32_t bps : {512u, 520u, 4096u}) {
    const std::uint32_t sectors = 9;
    std::vector<std::uint8_t> clean(sectors * bps);
    device.FillRandomWords(clean.data(), static_cast<std::uint32_t>(clean.size()));
    const std::uint64_t firstLba = 0x1FFFFFFF0ull;
    ASSERT_TRUE(diagnostics::StampSectors(device, clean.data(), sectors * bps, firstLba * bps, bps, stampText, {}));
    // one fault a case: a byte of the data, the sum itself, the tag, the stamp; in sectors 0, 4, 8
    const std::vector<std::uint32_t> places = {0, 7, 12, 20, 63, 64, 255, bps / 2 + 1, bps - 3, bps - 2, bps - 1};
    for (std::uint32_t sector : {0u, 4u, 8u})
      for (std::uint32_t at : places)
        for (bool withStamp : {false, true}) {
          SCOPED_TRACE(testing::Message() << bps << " sector " << sector << " byte " << at << " stamp " << withStamp);
          std::vector<std::uint8_t> data = clean;
          data[sector * bps + at] ^= 0x40;
          diagnostics::SECTOR_CHECKS checks;
          checks.checksum = at != 12;  // a stamp byte is then seen by the stamp check alone
          checks.lbaTag = true;
          if (withStamp) checks.timeStamp = stampText.c_str();
          std::vector<std::uint32_t> named, failing;
          for (std::uint32_t s = diagnostics::NextSuspectSector(data.data(), sectors, 0, bps, firstLba, checks);
               s < sectors; s = diagnostics::NextSuspectSector(data.data(), sectors, s + 1, bps, firstLba, checks))
            named.push_back(s);
          for (std::uint32_t s = 0; s < sectors; ++s) {
            const std::uint8_t* p = data.data() + s * bps;
            std::uint64_t tag = 0;
            for (int b = 0; b < 8; ++b) tag = tag << 8 | p[b];
            const bool bad =
                (checks.checksum && device.VerifyChecksum(p, bps - 2) != 1) || tag != firstLba + s ||
                (withStamp && std::strncmp(reinterpret_cast<const char*>(p + 12), stampText.c_str(), 13) != 0);
            if (bad) failing.push_back(s);
          }
          EXPECT_EQ(named, failing);
          EXPECT_EQ(failing.empty(), at == 12 && !withStamp);  // the fault is seen unless no check covers it
        }
  }
  // nothing to check, or nothing left: the scan ends at once
  std::vector<std::uint8_t> zeros(1024);
  EXPECT_EQ(diagnostics::NextSuspectSector(zeros.data(), 2, 0, 512, 0, {}), 2u);
  EXPECT_EQ(diagnostics::NextSuspectSector(zeros.data(), 2, 5, 512, 0, {true, true, nullptr}), 2u);
}
