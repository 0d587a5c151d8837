/*
 * Exercises a drive's sector reads and writes against its image file disk0.img in the test folder.
 * Read and Write wrap DataIn and DataOut around Transfer and set the 48-bit flag from the opcode.
 * Tests cover data surviving a Remake, zero reads and a sparse image, a count of zero, IDNF past
 * the end with the failing LBA, 28-bit addressing through the device nibble, short host buffers,
 * bad ranges, unknown and no-cost commands, a drive without 48-bit support and a locked drive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "tests/platform/DriveTest.h"

using nlohmann::json;
using namespace drive_test;

namespace {

// Byte i is seed + 13*i + i/512 cut to 8 bits; since 13*512 is a multiple of 256, the i>>9 term is
// what makes sectors differ, e.g. with seed 0 byte 0 is 0 and byte 512 is 1.
std::vector<std::uint8_t> Pattern(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 9));
  return v;
}

drive::AtaOutcome Read(drive::AtaDrive& d, std::uint8_t command, std::uint64_t lba, std::uint32_t count,
                       std::vector<std::uint8_t>& buffer) {
  // Only 0x24 and 0x25 go out as 48-bit reads, so callers name just the opcode.
  return d.Execute(DataIn(Transfer(command, lba, count, command == 0x25 || command == 0x24), buffer));
}

drive::AtaOutcome Write(drive::AtaDrive& d, std::uint8_t command, std::uint64_t lba, std::uint32_t count,
                        std::vector<std::uint8_t>& buffer) {
  // Only 0x34 and 0x35 go out as 48-bit writes.
  return d.Execute(DataOut(Transfer(command, lba, count, command == 0x35 || command == 0x34), buffer));
}

// A write opcode and a read opcode that must agree on where data lands.
struct ReadWriteCase {
  std::uint8_t write, read;
};

class DriveReadWrite : public ::testing::TestWithParam<ReadWriteCase> {};

TEST_P(DriveReadWrite, WrittenSectorsSurviveANewStart) {
  const auto c = GetParam();
  TestDrive d(json{{"sectors", 1'000'000}});
  auto data = Pattern(8 * 512, c.write);
  // Eight sectors at LBA 4000; the first write creates disk0.img.
  auto out = Write(*d, c.write, 4000, 8, data);
  ASSERT_EQ(out.current[6], kGood);
  EXPECT_EQ(out.transferred, 8u * 512);
  EXPECT_TRUE(std::filesystem::exists(d.folder() / "disk0.img"));
  // 0xE7 with count 0 is sent through Write and must end good before the Remake.
  EXPECT_EQ(Write(*d, 0xE7, 0, 0, data).current[6], kGood);

  d.Remake();
  // Ten sectors from 3999 span one unwritten sector on each side: 3999 and 4008 read as zeros,
  // 4000-4007 return the pattern.
  std::vector<std::uint8_t> back(10 * 512, 0xCF);
  out = Read(*d, c.read, 3999, 10, back);
  ASSERT_EQ(out.current[6], kGood);
  EXPECT_EQ(out.transferred, 10u * 512);
  EXPECT_TRUE(std::all_of(back.begin(), back.begin() + 512, [](auto b) { return b == 0; }));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + 512));
  EXPECT_TRUE(std::all_of(back.end() - 512, back.end(), [](auto b) { return b == 0; }));
}

// The last pair writes with the 28-bit 0xCA and reads with the 48-bit 0x25, so both addressings
// must reach the same sector; names read like Write35Read25.
INSTANTIATE_TEST_SUITE_P(Commands, DriveReadWrite,
                         ::testing::Values(ReadWriteCase{0xCA, 0xC8}, ReadWriteCase{0x35, 0x25},
                                           ReadWriteCase{0x30, 0x20}, ReadWriteCase{0x34, 0x24},
                                           ReadWriteCase{0xCA, 0x25}),
                         [](const auto& info) {
                           char name[32];
                           std::snprintf(name, sizeof name, "Write%02XRead%02X", info.param.write, info.param.read);
                           return std::string(name);
                         });

TEST(DriveIo, UnwrittenSectorsReadAsZerosAndTheImageStaysSparse) {
  // 2,000,000,000 sectors of 512 bytes make 1.024e12 bytes.
  TestDrive d(json{{"sectors", 2'000'000'000ull}});  // about 1 TB
  std::vector<std::uint8_t> buffer(512, 0xCF);
  EXPECT_EQ(Read(*d, 0x25, 1'999'999'999ull, 1, buffer).current[6], kGood);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0; }));
  EXPECT_FALSE(std::filesystem::exists(d.folder() / "disk0.img"));  // a read creates nothing

  auto data = Pattern(512, 1);
  ASSERT_EQ(Write(*d, 0x35, 1'999'999'999ull, 1, data).current[6], kGood);
  const auto image = d.folder() / "disk0.img";
  // Writing the last sector sets the file size to the full 2e9 * 512 bytes, yet st_blocks, counted
  // in 512-byte units, must show under 1 MiB allocated.
  EXPECT_EQ(std::filesystem::file_size(image), 2'000'000'000ull * 512);
  struct stat st {};
  ASSERT_EQ(stat(image.c_str(), &st), 0);
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1u << 20);
  // The sector before the written one was never written and still reads as zeros.
  EXPECT_EQ(Read(*d, 0x25, 1'999'999'998ull, 1, buffer).current[6], kGood);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0; }));
}

TEST(DriveIo, ACountOfZeroMeansTheLargestTransfer) {
  TestDrive d(json{{"sectors", 70000}});
  std::vector<std::uint8_t> buffer(65536 * 512, 0xCF);
  // For the 48-bit 0x25 a count of 0 means 65536 sectors; for the 28-bit 0xC8 below it means 256.
  auto out = Read(*d, 0x25, 0, 0, buffer);
  EXPECT_EQ(out.current[6], kGood);
  EXPECT_EQ(out.transferred, 65536u * 512);
  EXPECT_EQ(out.required, 65536u * 512);
  out = Read(*d, 0xC8, 0, 0, buffer);
  EXPECT_EQ(out.transferred, 256u * 512);
  // 70000 - 256 = 69744 is the last start from which 256 sectors fit; one sector later the read
  // overruns and fails with IDNF.
  EXPECT_EQ(Read(*d, 0xC8, 70000 - 256, 0, buffer).current[6], kGood);
  EXPECT_EQ(Read(*d, 0xC8, 70000 - 255, 0, buffer).current[0], drive::kErrorIdnf);
}

// failing is the LBA the outcome must report as the first sector beyond reach.
struct PastEndCase {
  const char* name;
  std::uint8_t command;
  std::uint64_t lba;
  std::uint32_t count;
  std::uint64_t failing;
};

class DrivePastTheEnd : public ::testing::TestWithParam<PastEndCase> {};

TEST_P(DrivePastTheEnd, FailsWithIdnfAtTheFirstMissingSector) {
  const auto& c = GetParam();
  // 0x10000010 sectors is more than 0x0FFFFFFF, so only 48-bit commands reach the top of this
  // drive.
  TestDrive d(json{{"sectors", 0x10000010ull}});
  std::vector<std::uint8_t> buffer(c.count * 512, 0xCF);
  // Only 0x25 and 0x35 report the failing LBA in 48-bit form; the writes here are 0x35 and 0xCA.
  const bool lba48 = c.command == 0x25 || c.command == 0x35;
  const auto out = (c.command == 0x35 || c.command == 0xCA) ? Write(*d, c.command, c.lba, c.count, buffer)
                                                            : Read(*d, c.command, c.lba, c.count, buffer);
  EXPECT_EQ(out.current[6], kFailed);
  EXPECT_EQ(out.current[0], drive::kErrorIdnf);
  EXPECT_EQ(lba48 ? FailingLba48(out) : FailingLba28(out), c.failing);
  EXPECT_EQ(out.current[5] & 0xF0, 0x40);  // device register echoed
  // Reads must move nothing and leave the fill; for every case, no image file means a failed write
  // stored nothing.
  if (c.command == 0x25 || c.command == 0xC8) {
    EXPECT_EQ(out.transferred, 0u);
    EXPECT_EQ(buffer[0], 0xCF);
  }
  EXPECT_FALSE(std::filesystem::exists(d.folder() / "disk0.img"));
}

// Examples: a 48-bit read of 4 from two before the end fails at 0x10000010, the first LBA beyond
// the drive; a 28-bit read of 2 from 0x0FFFFFFE fails at 0x0FFFFFFF although the drive is larger.
INSTANTIATE_TEST_SUITE_P(
    Ranges, DrivePastTheEnd,
    ::testing::Values(PastEndCase{"Read48Overlapping", 0x25, 0x10000010ull - 2, 4, 0x10000010ull},
                      PastEndCase{"Read48Beyond", 0x25, 0x20000000ull, 1, 0x20000000ull},
                      PastEndCase{"Write48Overlapping", 0x35, 0x10000010ull - 1, 2, 0x10000010ull},
                      // 28-bit commands stop at 0x0FFFFFFF sectors whatever the drive holds
                      PastEndCase{"Read28At28BitEnd", 0xC8, 0x0FFFFFFE, 2, 0x0FFFFFFF},
                      PastEndCase{"Write28At28BitEnd", 0xCA, 0x0FFFFFFF, 1, 0x0FFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

// LBA 0x0F000000 needs bit 27, which a 28-bit command carries in the device register's low nibble;
// the 48-bit read returns the same data only if that nibble was decoded.
TEST(DriveIo, TheDeviceNibbleCarriesLbaBits27To24) {
  TestDrive d(json{{"sectors", 0x0FFFFFFF}});
  auto data = Pattern(512, 7);
  ASSERT_EQ(Write(*d, 0xCA, 0x0F000000, 1, data).current[6], kGood);
  std::vector<std::uint8_t> back(512);
  ASSERT_EQ(Read(*d, 0x25, 0x0F000000, 1, back).current[6], kGood);
  EXPECT_EQ(back, data);
}

TEST(DriveIo, AShortHostBufferIsRefusedOnWriteAndFilledOnRead) {
  TestDrive d(json{{"sectors", 1000}});
  auto data = Pattern(3 * 512, 9);
  auto out = Write(*d, 0x35, 10, 4, data);  // four sectors asked, three offered
  EXPECT_EQ(out.current[6], kFailed);
  EXPECT_EQ(out.current[0], drive::kErrorAbrt);
  // required reports the four sectors asked for, and no image file appears, so not even the three
  // offered sectors were written.
  EXPECT_EQ(out.required, 4u * 512);
  EXPECT_FALSE(std::filesystem::exists(d.folder() / "disk0.img"));

  ASSERT_EQ(Write(*d, 0x35, 10, 3, data).current[6], kGood);
  std::vector<std::uint8_t> two(2 * 512, 0xCF);
  // Reads go the other way: two sectors fit, the status is good, transferred is 1024 and required
  // 1536.
  out = Read(*d, 0x25, 10, 3, two);
  EXPECT_EQ(out.current[6], kGood);
  EXPECT_EQ(out.transferred, 2u * 512);
  EXPECT_EQ(out.required, 3u * 512);
  EXPECT_TRUE(std::equal(two.begin(), two.end(), data.begin()));

  // a data-out command sent without its data moves nothing
  out = d->Execute(Transfer(0x35, 10, 1, true));
  EXPECT_EQ(out.current[0], drive::kErrorAbrt);
}

TEST(DriveIo, ABadRangeFailsReadsWithUncAtItsFirstLba) {
  TestDrive d(json{{"sectors", 100000}, {"faults", {{"badRanges", {{{"first", 1000}, {"last", 1099}}}}}}});
  std::vector<std::uint8_t> buffer(20 * 512, 0xCF);
  // Twenty sectors from 990 reach the range at 1000: ten sectors move, the error is UNC with
  // failing LBA 1000, and byte 10*512 keeps its fill.
  auto out = Read(*d, 0x25, 990, 20, buffer);
  EXPECT_EQ(out.current[6], kFailed);
  EXPECT_EQ(out.current[0], drive::kErrorUnc);
  EXPECT_EQ(FailingLba48(out), 1000u);
  EXPECT_EQ(out.transferred, 10u * 512);  // the sectors before the bad one
  EXPECT_EQ(buffer[10 * 512], 0xCF);

  // A read starting inside the range at 1050 fails there and moves nothing.
  out = Read(*d, 0xC8, 1050, 4, buffer);
  EXPECT_EQ(out.current[0], drive::kErrorUnc);
  EXPECT_EQ(FailingLba28(out), 1050u);
  EXPECT_EQ(out.transferred, 0u);

  // 1100 is just past the range's last sector 1099, so it reads good.
  EXPECT_EQ(Read(*d, 0x25, 1100, 20, buffer).current[6], kGood);
  EXPECT_EQ(Write(*d, 0x35, 995, 10, buffer).current[6], kGood);  // writes reach the range
}

TEST(DriveIo, ABadRangeMarkedForWritesFailsThemWithItsError) {
  // error 16 and write true: writes as well as reads into LBA 500 fail with 0x10.
  TestDrive d(json{{"sectors", 100000},
                   {"faults", {{"badRanges", {{{"first", 500}, {"last", 500}, {"error", 16}, {"write", true}}}}}}});
  auto data = Pattern(4 * 512, 3);
  // Four sectors from 498 reach 500 as the third, which is reported as failing.
  const auto out = Write(*d, 0xCA, 498, 4, data);
  EXPECT_EQ(out.current[6], kFailed);
  EXPECT_EQ(out.current[0], 0x10);
  EXPECT_EQ(FailingLba28(out), 500u);
  std::vector<std::uint8_t> back(3 * 512);
  const auto read = Read(*d, 0xC8, 498, 3, back);
  EXPECT_EQ(read.current[0], 0x10);  // reads fail there too
  // Reading 3 from 498 moves the 2 sectors before 500, and they match the first two written, so
  // the write stored sectors up to the bad one.
  ASSERT_EQ(read.transferred, 2u * 512);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 1024, data.begin()));  // what came before was written
}

TEST(DriveIo, UnknownCommandsAreAborted) {
  TestDrive d;
  for (std::uint8_t op : {0x00, 0x06, 0x2F, 0x40, 0x60, 0x92, 0xC4}) {
    std::vector<std::uint8_t> buffer(512, 0xCF);
    auto request = DataIn(NonData(op), buffer);
    // 0xE0 in the device slot current[5] must come back unchanged in the outcome.
    request.current[5] = 0xE0;
    const auto out = d->Execute(request);
    EXPECT_EQ(out.current[6], kFailed) << int(op);
    EXPECT_EQ(out.current[0], drive::kErrorAbrt) << int(op);
    EXPECT_EQ(out.current[5], 0xE0) << int(op);
    // No data moves although a 512-byte buffer is offered.
    EXPECT_EQ(out.transferred, 0u);
  }
}

TEST(DriveIo, CommandsThatCostNothingSucceed) {
  TestDrive d;
  for (std::uint8_t op : {0xE0, 0xE1, 0xE2, 0xE3, 0xE5, 0xE7, 0xEA, 0xEF}) {
    // Each opcode is sent without data, with 0x02 as the second NonData argument; all must end
    // good with a zero error byte.
    const auto out = d->Execute(NonData(op, 0x02));
    EXPECT_EQ(out.current[6], kGood) << int(op);
    EXPECT_EQ(out.current[0], 0) << int(op);
  }
  EXPECT_EQ(d->Execute(NonData(0xE5)).current[1], 0xFF);  // active or idle
}

TEST(DriveIo, A28BitDriveRefusesTheExtCommands) {
  TestDrive d(json{{"sectors", 100000}, {"lba48", false}});
  std::vector<std::uint8_t> buffer(512);
  // With lba48 false, the 48-bit reads and writes and 0xEA are aborted, while the 28-bit 0xC8
  // still reads LBA 0.
  for (std::uint8_t op : {0x24, 0x25, 0x34, 0x35, 0xEA}) {
    const auto out = (op == 0x34 || op == 0x35) ? Write(*d, op, 0, 1, buffer) : Read(*d, op, 0, 1, buffer);
    EXPECT_EQ(out.current[0], drive::kErrorAbrt) << int(op);
  }
  EXPECT_EQ(Read(*d, 0xC8, 0, 1, buffer).current[6], kGood);
}

TEST(DriveIo, ALockedDriveRefusesUserDataButAnswersIdentify) {
  TestDrive d(json{{"security", {{"enabled", true}, {"locked", true}}}});
  std::vector<std::uint8_t> buffer(512);
  // Security enabled and locked: a 48-bit read and a 28-bit write are both aborted, yet the
  // identify command still ends good.
  EXPECT_EQ(Read(*d, 0x25, 0, 1, buffer).current[0], drive::kErrorAbrt);
  EXPECT_EQ(Write(*d, 0xCA, 0, 1, buffer).current[0], drive::kErrorAbrt);
  EXPECT_EQ(Identify(*d, buffer).current[6], kGood);
}

}  // namespace
