// One set of target rules, kept alike by the four test engines (random read, random write,
// sequential read, sequential write): ATA commands never with a test file, the LBA settings read
// the same way everywhere, settings whose products overflow refused before anything is written, a
// stop never rescued into a pass. Each case runs every engine on the small machine and compares
// the whole disk image and the volume's files before and after. Then the test file itself (its
// mark on 512- and 4096-byte sectors, a creation a kill interrupted, links), its creation broken
// off (a failed sizing, a cancel, a failed mark, a failure or a kill at any of its steps: no file
// and no handle left behind, and the next run clears what a kill left), the geometry's correction
// on drives of full size, and the "100.0" step of a run that a cumulative limit ends.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "diagnostics/TestTarget.h"
#include "tests/diagnostics/RandomWriteFixture.h"
#include "tests/diagnostics/SeqReadFixture.h"
#include "tests/diagnostics/SeqWriteFixture.h"
#include "tests/support/RecordingBackend.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using rr_test::kSectors;
using rr_test::RandomReadMachine;
using testing_support::CallKind;
using testing_support::FILE_CALL;
using testing_support::RecordingBackend;

enum Engine { kRandomRead, kRandomWrite, kSeqRead, kSeqWrite };
constexpr std::array<Engine, 4> kEngines{kRandomRead, kRandomWrite, kSeqRead, kSeqWrite};
const char* const kEntryNames[] = {"RadnomRead", "RandomWrite", "SeqRead", "SeqWrite"};
const char* const kEngineHeads[] = {"DiskDevice-RandomRead", "DiskDevice-RandomWrite", "DiskDevice-SeqRead",
                                    "DiskDevice-SeqWrite"};
bool Writes(Engine e) { return e == kRandomWrite || e == kSeqWrite; }

// Short settings every engine can run: 64 KB transfers, 5 commands of a random test, one pass;
// the write tests stamp random data and record their history.
PARAM_LIST BaseParams(Engine e) {
  PARAM_LIST p;
  p.testKind = e == kRandomRead ? 3 : e == kRandomWrite ? 4 : e == kSeqRead ? 1 : 2;
  p.transferKb = 64;
  p.passCount = 1;
  p.commandsPerPass = 5;
  p.replayFactor = 1.0;
  p.accumulateTotals = 1;
  if (Writes(e)) {
    p.randomData = 1;
    p.writeLbaTag = p.writeTimeStamp = p.checksum = 1;
    p.recordHistory = 1;
  }
  return p;
}

std::uint8_t RunEngine(Engine e, RandomReadMachine& m, REPLY_LIST& reply) {
  switch (e) {
    case kRandomRead: return rr_test::RunRandomRead(m.device, m.drive, m.params, reply);
    case kRandomWrite: return rw_test::RunRandomWrite(m.device, m.drive, m.params, reply);
    case kSeqRead: return sr_test::RunSeqRead(m.device, m.drive, m.params, reply);
    case kSeqWrite: return sw_test::RunSeqWrite(m.device, m.drive, m.params, reply);
  }
  return 0;
}

// The LBAs the run reported (its LBA hook), in order.
std::vector<std::uint64_t> RunCollectingLbas(Engine e, RandomReadMachine& m) {
  auto lbas = std::make_shared<std::vector<std::uint64_t>>();
  m.reply.currentLba = ~std::uint64_t{0};
  m.device.SetSynchronizeHook([lbas, &m](const std::function<void()>& procedure) {
    const std::uint64_t before = m.reply.currentLba;
    procedure();
    if (m.reply.currentLba != before) lbas->push_back(m.reply.currentLba);
  });
  RunEngine(e, m, m.reply);
  m.device.SetSynchronizeHook(nullptr);
  return *lbas;
}

bool HasLineContaining(const ReplyList& replies, const std::string& text, std::int32_t colour) {
  for (const auto& r : replies)
    if (r.text.str() == text && r.colour == colour) return true;
  return false;
}

constexpr std::uint64_t kNone = ~std::uint64_t{0};  // no sector may change, no LBA be addressed

struct RuleCase {
  const char* name;
  std::function<void(PARAM_LIST&, REPLY_LIST&)> set;
  json driveFaults;
  int stopAtCommand;
  std::array<std::uint8_t, 4> result;  // per engine
  // The red line each engine must show: the entry's ("CommandRunner-<name> " + text) or the
  // engine's (its head + " " + text); null: none asked for.
  bool entryLine;
  std::array<const char*, 4> line;
  std::uint64_t first, last;  // the LBAs the run may address and the write tests may change
};

const json kSlowCommands = {
    {"slow", json::array({{{"command", "0x25"}, {"seconds", 0.01}}, {{"command", "0x35"}, {"seconds", 0.01}}})}};

TEST(TargetRules, EveryEngineKeepsTheSameRules) {
  constexpr std::uint64_t kLast = kSectors - 1;
  const char* const kAtaLine =
      "Parameter List Error : ATA commands on the test file D:\\Test.tmp ; the file and the drive are left as they "
      "are";
  const char* const kBeyond4GB = "Parameter List Error : transfer length beyond 4 GB";
  const char* const kBound = "Parameter List Error : random length bound beyond 4 GB";
  const RuleCase cases[] = {
      {"a test file with ATA commands",
       [](PARAM_LIST& p, REPLY_LIST&) {
         p.testFileName = "Test.tmp";
         p.testFileSizeKb = 1024;
         p.useAtaCommands = 1;
       },
       json::object(), 0, {8, 8, 8, 8}, true, {kAtaLine, kAtaLine, kAtaLine, kAtaLine}, kNone, kNone},
      {"start -5, end 100: LBA 100 to the last LBA",
       [](PARAM_LIST& p, REPLY_LIST&) {
         p.startLba = -5;
         p.endLba = 100;
       },
       json::object(), 0, {1, 1, 1, 1}, false, {}, 100, kLast},
      {"start 10, end 0: LBA 0 to 10",
       [](PARAM_LIST& p, REPLY_LIST&) {
         p.startLba = 10;
         p.endLba = 0;
         p.transferSectors = 4;
       },
       json::object(), 0, {1, 1, 1, 1}, false, {}, 0, 10},
      {"start -5, end -3: past every LBA",
       [](PARAM_LIST& p, REPLY_LIST&) {
         p.startLba = -5;
         p.endLba = -3;
       },
       json::object(), 0, {73, 73, 73, 73}, false, {}, kNone, kNone},
      {"a transfer of 4 GB + 512 bytes",
       [](PARAM_LIST& p, REPLY_LIST&) { p.transferSectors = 8388609; }, json::object(), 0, {8, 8, 8, 8}, false,
       {kBeyond4GB, kBeyond4GB, kBeyond4GB, kBeyond4GB}, kNone, kNone},
      {"a transfer of 4 GB + 1 KB",
       [](PARAM_LIST& p, REPLY_LIST&) { p.transferKb = 4194305; }, json::object(), 0, {8, 8, 8, 8}, false,
       {kBeyond4GB, kBeyond4GB, kBeyond4GB, kBeyond4GB}, kNone, kNone},
      // The sequential tests take no random lengths: they run their range.
      {"a random length bound beyond 4 GB",
       [](PARAM_LIST& p, REPLY_LIST&) {
         p.randomLength = 1;
         p.maxRandomSectors = -1;
         p.startLba = 0;
         p.endLba = 255;
       },
       json::object(), 0, {8, 8, 1, 1}, false, {kBound, kBound, nullptr, nullptr}, 0, 255},
      {"a stop with the rescue rule on",
       [](PARAM_LIST& p, REPLY_LIST& r) {
         p.statusOverride = 1;
         r.statusCode = 22;
         p.startLba = 1000;
         p.endLba = 3000;
         p.commandsPerPass = 50;
       },
       kSlowCommands, 3, {2, 2, 2, 2}, false, {}, 1000, 3000},
  };
  for (const auto& c : cases) {
    for (Engine e : kEngines) {
      SCOPED_TRACE(std::string(c.name) + " / " + kEntryNames[e]);
      RandomReadMachine m(c.driveFaults);
      m.params = BaseParams(e);
      c.set(m.params, m.reply);
      m.clock.stopAtCommand = c.stopAtCommand;
      const auto imageBefore = m.ReadRaw(0, kSectors * 512);
      const auto filesBefore = rw_test::FilesOf(m.volumeFolder());

      const auto lbas = RunCollectingLbas(e, m);

      EXPECT_EQ(m.reply.result, c.result[e]);
      if (c.line[e]) {
        const std::string head = c.entryLine ? std::string("CommandRunner-") + kEntryNames[e] : kEngineHeads[e];
        EXPECT_TRUE(HasLineContaining(m.reply.replies, head + " " + c.line[e], clRed))
            << rr_test::HasLinesInOrder(m.reply.replies, {head + " " + c.line[e]}).message();
      }
      EXPECT_FALSE(m.reply.result != 1 && rr_test::AnyLineBeginsWith(m.reply.replies, "Execution Pass"));
      for (std::uint64_t lba : lbas) {
        EXPECT_GE(lba, c.first);
        EXPECT_LE(lba, c.last);
      }
      // The whole disk: nothing outside the range changed; a read changed nothing at all.
      const auto imageAfter = m.ReadRaw(0, kSectors * 512);
      std::uint64_t changed = 0;
      for (std::uint64_t s = 0; s < kSectors; ++s) {
        if (std::equal(imageBefore.begin() + s * 512, imageBefore.begin() + (s + 1) * 512,
                       imageAfter.begin() + s * 512))
          continue;
        ++changed;
        EXPECT_TRUE(Writes(e) && c.first != kNone && s >= c.first && s <= c.last) << "sector " << s << " changed";
      }
      if (Writes(e) && c.result[e] == 1) {
        EXPECT_GT(changed, 0u);
      }
      // The volume: the same files with the same bytes, no test file left behind.
      EXPECT_EQ(rw_test::FilesOf(m.volumeFolder()), filesBefore);
      EXPECT_EQ(win32::OpenHandleCount(), 0u);
    }
  }
}

// The scan tab's two passes (random read, then random write into Test.tmp), on a drive of
// 4096-byte sectors, in the test file and on the raw drive. The settings are the scan's (512 KB
// transfers, 300 commands per cycle, random data, a flush after each write), with one cycle in
// place of the 60 s and a smaller file and amount so that the run stays short.
TEST(TargetRules, TheScansTwoPassesOnA4096ByteSectorDrive) {
  for (const bool inFile : {true, false}) {
    SCOPED_TRACE(inFile ? "test file" : "raw drive");
    RandomReadMachine m(kSlowCommands, json::object(), true, kSectors, json::object(), json::object(),
                        json::object(),
                        {{"geometry", {{"bytesPerSector", 4096}, {"sectorsPerTrack", 63}, {"tracksPerCylinder", 255}}}});
    PARAM_LIST read = rr_test::ReadScanParams();
    read.timeLimitSec = 0;  // one cycle of 300 commands (a test file's reads spend no drive time)
    if (inFile) {
      read.testFileName = "Test.tmp";
      read.testFileSizeKb = 4096;
    }
    m.params = read;
    EXPECT_EQ(rr_test::RunRandomRead(m.device, m.drive, m.params, m.reply), 1)
        << rr_test::Texts(m.reply.replies).back();

    PARAM_LIST write;
    write.testKind = 4;
    write.transferKb = 512;
    write.amountMb = 8;
    write.commandsPerPass = 300;
    write.passCount = 1;
    write.randomData = 1;
    write.flushEachWrite = 1;
    write.replayFactor = 1.0;
    if (inFile) {
      write.testFileName = "Test.tmp";
      write.testFileSizeKb = 4096;
    }
    m.params = write;
    REPLY_LIST writeReply;
    EXPECT_EQ(rw_test::RunRandomWrite(m.device, m.drive, m.params, writeReply), 1)
        << rr_test::Texts(writeReply.replies).back();
    EXPECT_FALSE(rr_test::AnyLineBeginsWith(writeReply.replies, "WriteFile Error"));
    EXPECT_FALSE(rr_test::AnyLineBeginsWith(writeReply.replies, "ReadFile Error"));
    EXPECT_FALSE(std::filesystem::exists(m.volumeFolder() / "Test.tmp"));
  }
}

// The mark is one whole sector of the volume: a size that is no whole number of 4096-byte sectors
// is raised to one, and the mark lies in the file's last 4096 bytes.
TEST(TargetRules, TheTestFileIsWholeSectorsWithItsMarkInTheLastOne) {
  RandomReadMachine m(json::object(), json::object(), true, kSectors, json::object(), json::object(),
                      json::object(),
                      {{"geometry", {{"bytesPerSector", 4096}, {"sectorsPerTrack", 63}, {"tracksPerCylinder", 255}}}});
  m.params = BaseParams(kSeqWrite);
  m.params.testFileName = "Test.tmp";
  m.params.testFileSizeKb = 1025;  // raised to 1028 KB: 257 sectors, the last one the mark
  m.params.endLba = 0;
  const auto view = m.volumeFolder().parent_path() / "test-view";
  // A link to the file the run creates keeps its bytes readable after the run removes it.
  m.device.SetSynchronizeHook([&](const std::function<void()>& procedure) {
    procedure();
    if (!std::filesystem::exists(view) && std::filesystem::exists(m.volumeFolder() / "Test.tmp"))
      std::filesystem::create_hard_link(m.volumeFolder() / "Test.tmp", view);
  });
  ASSERT_EQ(sw_test::RunSeqWrite(m.device, m.drive, m.params, m.reply), 1) << rr_test::Texts(m.reply.replies).back();
  const std::string bytes = rr_test::HostFile(view);
  ASSERT_EQ(bytes.size(), 1028u * 1024);
  EXPECT_EQ(bytes.substr(bytes.size() - 4096, 18), "SORVANTA TEST FILE");
  std::uint64_t covered = 0;
  for (const auto& entry : m.reply.seqWriteHistory) covered += entry.length;
  EXPECT_EQ(covered, 256u * 4096);  // every sector but the mark
  EXPECT_TRUE(rr_test::HasLinesInOrder(m.reply.replies, {"File do not exist ! ", "Create File : D:\\Test.tmp"}));
}

// A kill can interrupt the creation of a test file only before its rename: what it leaves is a
// file of the temporary name, never an unmarked Test.tmp. A file of that name holding data of its
// own (1 MB of zeros, unmarked: no state of this program's creation) is someone else's: a second
// run works and leaves it alone. A kill during the run leaves the marked Test.tmp, which the next
// run takes up and removes.
TEST(TargetRules, AnInterruptedCreationAndTheNextRun) {
  for (Engine e : kEngines) {
    SCOPED_TRACE(kEntryNames[e]);
    RandomReadMachine m;
    const auto leftover = m.volumeFolder() / "Test.tmp.~0";
    std::ofstream(leftover, std::ios::binary) << std::string(1048576, '\0');  // sized, not marked
    m.params = BaseParams(e);
    m.params.testFileName = "Test.tmp";
    m.params.testFileSizeKb = 1024;
    EXPECT_EQ(RunEngine(e, m, m.reply), 1) << rr_test::Texts(m.reply.replies).back();
    EXPECT_TRUE(rr_test::HasLinesInOrder(m.reply.replies, {"Create File : D:\\Test.tmp"}));
    EXPECT_EQ(rw_test::FilesOf(m.volumeFolder()),
              (std::map<std::string, std::string>{{"Test.tmp.~0", std::string(1048576, '\0')}}));

    // Killed while the engine ran: the file is there, marked.
    std::ofstream(m.volumeFolder() / "Test.tmp", std::ios::binary) << std::string(1048576, 'x');
    ASSERT_TRUE(diagnostics::MarkAsTestFile("D:\\Test.tmp"));
    REPLY_LIST second;
    EXPECT_EQ(RunEngine(e, m, second), 1) << rr_test::Texts(second.replies).back();
    EXPECT_TRUE(rr_test::HasLinesInOrder(second.replies, {"Test file of an earlier run : D:\\Test.tmp"}));
    EXPECT_FALSE(std::filesystem::exists(m.volumeFolder() / "Test.tmp"));
    EXPECT_TRUE(std::filesystem::exists(leftover));
    EXPECT_EQ(win32::OpenHandleCount(), 0u);
  }
}

// A link named as the test file is never followed, used or deleted: a dangling one, and one to a
// file this program marked.
TEST(TargetRules, ALinkAsTheTestFileIsRefusedAndLeftInPlace) {
  for (Engine e : kEngines) {
    for (const bool dangling : {true, false}) {
      SCOPED_TRACE(std::string(kEntryNames[e]) + (dangling ? " / dangling link" : " / link to a marked file"));
      RandomReadMachine m;
      const auto link = m.volumeFolder() / "Test.tmp";
      const auto target = m.volumeFolder() / "Target.tmp";
      if (!dangling) {
        std::ofstream(target, std::ios::binary) << std::string(1048576, 't');
        ASSERT_TRUE(diagnostics::MarkAsTestFile("D:\\Target.tmp"));
      }
      std::filesystem::create_symlink(target.filename(), link);
      const std::string targetBytes = dangling ? "" : rr_test::HostFile(target);
      m.params = BaseParams(e);
      m.params.testFileName = "Test.tmp";
      m.params.testFileSizeKb = 1024;
      EXPECT_EQ(RunEngine(e, m, m.reply), 8);
      EXPECT_TRUE(rr_test::HasLinesInOrder(
          m.reply.replies, {std::string("CommandRunner-") + kEntryNames[e] +
                            " Test File Error : D:\\Test.tmp exists and is not a test file of this program ; it is "
                            "left as it is"}));
      EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
      EXPECT_EQ(std::filesystem::read_symlink(link), target.filename());
      if (!dangling) {
        EXPECT_EQ(rr_test::HostFile(target), targetBytes);
      }
      // nothing else is left: the temporary file of the refused creation is gone
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m.volumeFolder())) ++entries;
      EXPECT_EQ(entries, dangling ? 1u : 2u);
      EXPECT_EQ(win32::OpenHandleCount(), 0u);
    }
  }
}

// The geometry of a 250,069,680-sector drive rounds down to 250,067,790 sectors; the engines take
// a drive's own size (IDENTIFY), so that a drive of either size is tested to its own last LBA and
// never past it. Sparse drives of both sizes, ranges near their ends.
TEST(TargetRules, DrivesOfTheFullAndTheRoundedSizeAreTestedToTheirOwnEnd) {
  for (const std::uint64_t sectors : {std::uint64_t{250069680}, std::uint64_t{250067790}}) {
    const std::uint64_t last = sectors - 1;
    for (Engine e : kEngines) {
      SCOPED_TRACE(std::to_string(sectors) + " / " + kEntryNames[e]);
      RandomReadMachine m(json::object(), json::object(), true, sectors);
      m.params = BaseParams(e);
      m.params.startLba = static_cast<std::int32_t>(last - 299);
      m.params.endLba = -1;  // past every LBA: the drive's last
      const auto lbas = RunCollectingLbas(e, m);
      EXPECT_EQ(m.reply.result, 1) << rr_test::Texts(m.reply.replies).back();
      ASSERT_FALSE(lbas.empty());
      for (std::uint64_t lba : lbas) {
        EXPECT_GE(lba, last - 299);
        EXPECT_LE(lba, last);
      }
      if (e == kSeqWrite) {
        const ACCESS_STEP& end = m.reply.seqWriteHistory.back();
        EXPECT_EQ(end.offset + end.length, sectors * 512);  // written up to and with the last LBA
      }
      if (e == kSeqRead) {
        EXPECT_EQ(lbas.back(), last - 299 + 256);  // the remainder reaches the last LBA
      }
      EXPECT_FALSE(rr_test::AnyLineBeginsWith(m.reply.replies, "ReadFile Error"));
      EXPECT_FALSE(rr_test::AnyLineBeginsWith(m.reply.replies, "WriteFile Error"));
    }
  }
}

// A run that a cumulative limit ends before its first command shows "100.0" (the sequential read
// excepted) in its own result record, never in the record of an earlier run (freed by then).
TEST(TargetRules, TheHundredPercentStepOfARunEndedByALimitWritesItsOwnRecord) {
  for (Engine e : kEngines) {
    SCOPED_TRACE(kEntryNames[e]);
    RandomReadMachine m;
    m.params = BaseParams(e);
    auto earlier = std::make_unique<REPLY_LIST>();
    ASSERT_EQ(RunEngine(e, m, *earlier), 1);
    earlier.reset();  // the earlier run's record is gone

    REPLY_LIST current;
    current.totals.seqReadTotals.bytes = current.totals.randomReadTotals.bytes = 2 * 1048576;
    current.totals.seqWriteTotals.bytes = current.totals.randomWriteTotals.bytes = 2 * 1048576;
    m.params.readLimitMb = 1;
    m.params.writeLimitMb = 1;
    EXPECT_EQ(RunEngine(e, m, current), 1);
    // The sequential read goes from such a limit straight to its common end, without the step.
    EXPECT_EQ(current.progress, e == kSeqRead ? 0.0 : 100.0);
  }
}

// --- the test file's creation broken off ---

// A run of engine `e` on a new 1 MB test file D:\Test.tmp.
void OnANewTestFile(Engine e, RandomReadMachine& m) {
  m.params = BaseParams(e);
  m.params.testFileName = "Test.tmp";
  m.params.testFileSizeKb = 1024;
}

bool IsTemporary(const std::string& path) { return path.rfind("D:\\Test.tmp.~", 0) == 0; }

std::string Joined(const std::vector<std::string>& paths) {
  std::string all;
  for (const auto& p : paths) all += "[" + p + "] ";
  return all;
}

// The sizing fails, a cancel comes right after the open, the mark cannot be written (the machine
// refuses the call), the volume writes only part of the mark: every engine ends with the temporary
// file closed and deleted (nothing on the volume, no handle open), and the next run passes. A
// failed sizing shows "Resize file error !" among the creation's lines, a failed mark its cause.
TEST(TargetRules, ACreationThatFailsOrIsCancelledLeavesNoFileAndNoHandle) {
  struct Case {
    const char* name;
    std::optional<CallKind> fails;  // the first call of this kind on the temporary file fails
    bool cancelAfterOpen;
    json volumeFaults;
    std::uint8_t result;
    bool resizeLine;
    const char* markLine;  // after "CommandRunner-<entry> "
  };
  const Case cases[] = {
      {"the sizing's SetEndOfFile fails", CallKind::SetEnd, false, json::object(), 0, true, nullptr},
      {"a cancel right after the open", std::nullopt, true, json::object(), 2, false, nullptr},
      {"the mark's write fails", CallKind::Write, false, json::object(), 0, false,
       "Test File Error : D:\\Test.tmp cannot be marked as a test file (512-byte sectors , Error Code : <*"},
      {"the mark's write stops short", std::nullopt, false, {{"write", {{"short", 100}, {"times", 1}}}}, 0, false,
       "Test File Error : D:\\Test.tmp cannot be marked as a test file (512-byte sectors , the write stopped short "
       ": 100 of 512 bytes written)"},
  };
  for (const auto& c : cases) {
    for (Engine e : kEngines) {
      SCOPED_TRACE(std::string(c.name) + " / " + kEntryNames[e]);
      RandomReadMachine m(json::object(), json::object(), true, kSectors, c.volumeFaults);
      OnANewTestFile(e, m);
      RecordingBackend recorder(win32::CurrentBackend());
      bool created = false;
      recorder.onCall = [&](const FILE_CALL& call) {
        if (!IsTemporary(call.path)) return;
        if (c.fails && call.kind == *c.fails && recorder.failAt == SIZE_MAX) recorder.failAt = call.index;
        if (call.kind != CallKind::Open || call.disposition != CREATE_ALWAYS) return;
        created = true;
        if (c.cancelAfterOpen) m.device.HoldStop();
      };
      EXPECT_EQ(RunEngine(e, m, m.reply), c.result) << rr_test::Texts(m.reply.replies).back();
      m.device.ReleaseStop();
      EXPECT_TRUE(created) << "the temporary file was made";
      if (c.resizeLine) {
        EXPECT_TRUE(rr_test::HasLinesInOrder(m.reply.replies, {"Create File : D:\\Test.tmp",
                                                                "File Size = 1048576 (Bytes)*", "Resize file error !"}));
        EXPECT_EQ(rr_test::ColourOf(m.reply.replies, "Resize file error !"), clRed);
      } else {
        EXPECT_FALSE(rr_test::AnyLineBeginsWith(m.reply.replies, "Resize file error !"));
      }
      if (c.markLine) {
        EXPECT_TRUE(rr_test::HasLinesInOrder(m.reply.replies,
                                             {std::string("CommandRunner-") + kEntryNames[e] + " " + c.markLine}));
      }
      EXPECT_TRUE(rw_test::FilesOf(m.volumeFolder()).empty());
      EXPECT_TRUE(recorder.OpenPaths().empty()) << Joined(recorder.OpenPaths());
      EXPECT_EQ(win32::OpenHandleCount(), 0u);

      recorder.onCall = nullptr;
      REPLY_LIST second;
      EXPECT_EQ(RunEngine(e, m, second), 1) << rr_test::Texts(second.replies).back();
      EXPECT_TRUE(rw_test::FilesOf(m.volumeFolder()).empty());
      EXPECT_EQ(win32::OpenHandleCount(), 0u);
    }
  }
}

// The creation broken off at each of its steps, from the first call on the temporary name to the
// first on the test file after the rename: the step fails, or the program dies there. No handle of
// the run stays open; a second run passes and leaves nothing: what the first one left (an empty or
// marked "Test.tmp.~N", or the marked Test.tmp) is the program's own and goes.
TEST(TargetRules, ACreationBrokenOffAtAnyStepIsClearedByTheNextRun) {
  for (Engine e : kEngines) {
    SCOPED_TRACE(kEntryNames[e]);
    std::size_t first = SIZE_MAX, last = 0;
    {
      RandomReadMachine m;
      OnANewTestFile(e, m);
      RecordingBackend recorder(win32::CurrentBackend());
      ASSERT_EQ(RunEngine(e, m, m.reply), 1);
      for (const FILE_CALL& call : recorder.Calls()) {
        if (first == SIZE_MAX && IsTemporary(call.path)) first = call.index;
        if (call.kind == CallKind::Move) {
          last = call.index + 1;
          break;
        }
      }
    }
    ASSERT_LT(first, last);
    int leftBehind = 0;  // runs broken off that left a file for the next run
    for (std::size_t k = first; k <= last; ++k) {
      for (const bool kill : {false, true}) {
        SCOPED_TRACE(testing::Message() << (kill ? "killed at call " : "call failed: ") << k);
        RandomReadMachine m;
        OnANewTestFile(e, m);
        {
          RecordingBackend recorder(win32::CurrentBackend());
          (kill ? recorder.killAt : recorder.failAt) = k;
          RunEngine(e, m, m.reply);
          EXPECT_TRUE(recorder.OpenPaths().empty()) << Joined(recorder.OpenPaths());
        }
        EXPECT_EQ(win32::OpenHandleCount(), 0u);
        leftBehind += !rw_test::FilesOf(m.volumeFolder()).empty();

        REPLY_LIST second;
        EXPECT_EQ(RunEngine(e, m, second), 1) << rr_test::Texts(second.replies).back();
        EXPECT_TRUE(rw_test::FilesOf(m.volumeFolder()).empty());
        EXPECT_EQ(win32::OpenHandleCount(), 0u);
      }
    }
    EXPECT_GT(leftBehind, 0) << "some step left a file behind";
  }
}

// An earlier run's test file that a run sizes anew (smaller or larger) takes its mark at its new
// last sector before the sizing: killed at that write or at the sizing, the run leaves the file
// marked, and the next run takes it up and removes it.
TEST(TargetRules, AnEarlierRunsFileKilledWhileSizedAnewIsTakenUpByTheNextRun) {
  for (const std::uint64_t sizeKb : {std::uint64_t{512}, std::uint64_t{2048}}) {
    for (const CallKind at : {CallKind::Write, CallKind::SetEnd}) {
      SCOPED_TRACE(testing::Message() << sizeKb << " KB, killed at the " << (at == CallKind::Write ? "mark" : "sizing"));
      RandomReadMachine m;
      std::ofstream(m.volumeFolder() / "Test.tmp", std::ios::binary) << std::string(1048576, 'x');
      ASSERT_TRUE(diagnostics::MarkAsTestFile("D:\\Test.tmp"));
      OnANewTestFile(kRandomRead, m);
      m.params.testFileSizeKb = sizeKb;
      {
        RecordingBackend recorder(win32::CurrentBackend());
        bool killed = false;
        recorder.onCall = [&](const FILE_CALL& call) {
          if (!killed && call.path == "D:\\Test.tmp" && call.kind == at) recorder.killAt = call.index;
          killed = killed || recorder.killAt != SIZE_MAX;
        };
        RunEngine(kRandomRead, m, m.reply);
        EXPECT_TRUE(killed);
      }
      ASSERT_TRUE(fs::exists(m.volumeFolder() / "Test.tmp"));
      REPLY_LIST second;
      EXPECT_EQ(RunEngine(kRandomRead, m, second), 1) << rr_test::Texts(second.replies).back();
      EXPECT_TRUE(rr_test::HasLinesInOrder(second.replies, {"Test file of an earlier run : D:\\Test.tmp"}));
      EXPECT_TRUE(rw_test::FilesOf(m.volumeFolder()).empty());
      EXPECT_EQ(win32::OpenHandleCount(), 0u);
    }
  }
}

// Before it makes its own, a run deletes what earlier creations left under the temporary names
// (empty or marked files; a hundred of them do not use the names up). A file of such a name that
// holds data of its own is someone else's and stays as it is, as do a folder and links (never
// followed: not even to an empty or a marked file).
TEST(TargetRules, LeftoversOfEarlierCreationsGoAndOtherEntriesOfTheirNamesStay) {
  const std::string userData = std::string(4096, 'u') + "the user's own data";
  for (const bool allEmpty : {true, false}) {
    for (Engine e : kEngines) {
      SCOPED_TRACE(std::string(allEmpty ? "a hundred empty leftovers" : "leftovers among other entries") + " / " +
                   kEntryNames[e]);
      RandomReadMachine m;
      const fs::path volume = m.volumeFolder();
      auto name = [&](int n) { return volume / ("Test.tmp.~" + std::to_string(n)); };
      for (int n = 0; n < 100; ++n) std::ofstream(name(n), std::ios::binary);
      if (!allEmpty) {
        for (int n = 1; n < 100; n += 2) {
          std::ofstream(name(n), std::ios::binary) << std::string(4096, 'x');
          ASSERT_TRUE(diagnostics::MarkAsTestFile("D:\\Test.tmp.~" + std::to_string(n)));
        }
        std::ofstream(name(5), std::ios::binary) << userData;
        std::ofstream(volume / "Empty.bin", std::ios::binary);
        std::ofstream(volume / "Marked.bin", std::ios::binary) << std::string(4096, 'm');
        ASSERT_TRUE(diagnostics::MarkAsTestFile("D:\\Marked.bin"));
        for (const int n : {6, 7, 8}) fs::remove(name(n));
        fs::create_symlink("Empty.bin", name(6));
        fs::create_symlink("Marked.bin", name(7));
        fs::create_directory(name(8));
      }
      const auto markedBytes = rr_test::HostFile(volume / "Marked.bin");
      OnANewTestFile(e, m);
      EXPECT_EQ(RunEngine(e, m, m.reply), 1) << rr_test::Texts(m.reply.replies).back();

      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(volume)) left.insert(entry.path().filename().string());
      if (allEmpty) {
        EXPECT_TRUE(left.empty()) << left.size();
        continue;
      }
      EXPECT_EQ(left, (std::set<std::string>{"Empty.bin", "Marked.bin", "Test.tmp.~5", "Test.tmp.~6", "Test.tmp.~7",
                                             "Test.tmp.~8"}));
      EXPECT_EQ(rr_test::HostFile(name(5)), userData);
      EXPECT_EQ(fs::read_symlink(name(6)), "Empty.bin");
      EXPECT_EQ(fs::read_symlink(name(7)), "Marked.bin");
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(name(8))));
      EXPECT_EQ(rr_test::HostFile(volume / "Marked.bin"), markedBytes);
      EXPECT_EQ(win32::OpenHandleCount(), 0u);
    }
  }
}

}  // namespace
