// The sector stamp of the write tests, as the replay checks it.
#include <gtest/gtest.h>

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
