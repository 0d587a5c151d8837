// The secure format tab on the demo machine: the frozen Zelvo drive (D:) walked through the replug
// question and erased, the answers that end the action, the refusals (system drive, a volume in use,
// a drive that went away), a failing erase step and closing the window during an erase.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/DriveCall.h"
#include "app/NComboBox.h"
#include "platform/vcl/StringTables.h"
#include "platform/win32/win32.h"
#include "tests/app/MainWindowFixture.h"

using namespace app_tests;

namespace {

constexpr int kVantrel = 0;  // disk and selector index of the system drive (C:)
constexpr int kZelvo = 1;    // frozen at power-on, volume D:
constexpr std::uint32_t kSectors = 2048;
constexpr int kFirst = 100;  // result of a task dialog's first custom button
constexpr int kSecond = 101;

std::string Text(int n) { return LoadStr(30000 + n).str(); }

// The demo machine with small supported drives, so a whole drive can be read back.
json SmallDemo(const std::function<void(json&)>& change = nullptr) {
  json m = DemoMachine();
  for (auto& d : m["disks"])
    if (d["number"] == kVantrel || d["number"] == kZelvo) d["drive"]["sectors"] = kSectors;
  if (change) change(m);
  return m;
}

json& DriveOf(json& m, int number) {
  for (auto& d : m["disks"])
    if (d["number"] == number) return d["drive"];
  throw std::runtime_error("no such disk");
}

// Straight to the emulated drive.
drive::AtaOutcome Command(machine::Machine& m, int disk, std::uint8_t opcode, std::uint32_t lba,
                          drive::Direction direction, std::vector<std::uint8_t>& data) {
  drive::AtaRequest r;
  r.current[1] = static_cast<std::uint8_t>(data.size() / 512);
  r.current[2] = static_cast<std::uint8_t>(lba);
  r.current[3] = static_cast<std::uint8_t>(lba >> 8);
  r.current[4] = static_cast<std::uint8_t>(lba >> 16);
  r.current[5] = 0x40;
  r.current[6] = opcode;
  r.direction = direction;
  r.data = data.data();
  r.length = static_cast<std::uint32_t>(data.size());
  return m.Disks()[static_cast<std::size_t>(disk)].drive->Execute(r);
}

void Fill(machine::Machine& m, int disk, std::uint32_t lba, std::uint8_t value) {
  std::vector<std::uint8_t> sector(512, value);
  ASSERT_EQ(Command(m, disk, 0xCA, lba, drive::Direction::Out, sector).current[6] & 1, 0);
}

std::uint8_t FirstByte(machine::Machine& m, int disk, std::uint32_t lba) {
  std::vector<std::uint8_t> sector(512, 0xCF);
  Command(m, disk, 0xC8, lba, drive::Direction::In, sector);
  return sector[0];
}

// True when every sector of the drive reads zero.
bool AllZero(machine::Machine& m, int disk) {
  std::vector<std::uint8_t> chunk(128 * 512);
  for (std::uint32_t lba = 0; lba < kSectors; lba += 128) {
    std::fill(chunk.begin(), chunk.end(), 0xCF);
    if (Command(m, disk, 0xC8, lba, drive::Direction::In, chunk).current[6] & 1) return false;
    if (std::any_of(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b != 0; })) return false;
  }
  return true;
}

// IDENTIFY word 128: bit 1 a password is set, bit 2 locked, bit 3 frozen.
std::uint16_t SecurityWord(machine::Machine& m, int disk) {
  std::vector<std::uint8_t> page(512, 0);
  Command(m, disk, 0xEC, 0, drive::Direction::In, page);
  return static_cast<std::uint16_t>(page[256] | page[257] << 8);
}
constexpr std::uint16_t kPasswordSet = 0x0002;
constexpr std::uint16_t kFrozen = 0x0008;

// Answers the two questions; every other box with its default. `onReplug` runs while question 42
// is open (where the user replugs the drive).
struct Answers {
  int replug = kFirst;   // question 42
  int confirm = kFirst;  // question 15
  std::function<void()> onReplug;
  int operator()(const vcl::DialogRequest& r) const {
    if (r.instruction == Text(42)) {
      if (onReplug) onReplug();
      return replug;
    }
    if (r.instruction == Text(15)) return confirm;
    return r.defaultResult;
  }
};

// Every sector of a small drive, straight from the drive.
std::vector<std::uint8_t> Sectors(machine::Machine& m, int disk) {
  std::vector<std::uint8_t> all(std::size_t{kSectors} * 512);
  for (std::uint32_t lba = 0; lba < kSectors; lba += 128) {
    std::vector<std::uint8_t> chunk(128 * 512);
    Command(m, disk, 0xC8, lba, drive::Direction::In, chunk);
    std::copy(chunk.begin(), chunk.end(), all.begin() + std::ptrdiff_t{lba} * 512);
  }
  return all;
}

// The security commands among command bytes (SET PASSWORD to DISABLE PASSWORD).
bool AnySecurityCommand(const std::vector<std::uint8_t>& commands) {
  return std::any_of(commands.begin(), commands.end(), [](std::uint8_t c) { return c >= 0xF1 && c <= 0xF6; });
}

class SecureFormatTest : public MainWindowTest {
 protected:
  void StartOn(const json& description) {
    Start(description);
    ShowAndActivate();
    Fill(**machine, kZelvo, 0, 0x5A);
    Fill(**machine, kZelvo, kSectors - 1, 0x5A);
    Fill(**machine, kVantrel, 7, 0x77);
  }
  void ClickFormat(int index) {
    form->cboDrives->SetItemIndex(index);
    form->cboDrivesChange(form->cboDrives);
    form->lbFormatClick(form->lbFormat);
  }
  void FinishErase() { ASSERT_TRUE(PumpUntil([&] { return form->busyState == kIdle; })); }
  // The Zelvo drive and the system drive as the test left them.
  void ExpectZelvoUntouched() {
    EXPECT_EQ(FirstByte(**machine, kZelvo, 0), 0x5A);
    EXPECT_EQ(SecurityWord(**machine, kZelvo) & kPasswordSet, 0);
  }
  void ExpectSystemDriveUntouched() {
    EXPECT_EQ(FirstByte(**machine, kVantrel, 7), 0x77);
    EXPECT_EQ(SecurityWord(**machine, kVantrel) & kPasswordSet, 0);
  }
  win32::ScopedVirtualClock clock;
};

}  // namespace

TEST_F(SecureFormatTest, FrozenDriveIsReplugged_ConfirmedAndErasedWhileTheListWasRebuilt) {
  StartOn(SmallDemo());
  Answers answers;
  int replugs = 0;
  answers.onReplug = [&] {
    // The user pulls the drive and plugs it in again: two rescans, the first drive selected.
    ++replugs;
    ASSERT_TRUE((*machine)->UnplugDisk(kZelvo));
    EXPECT_EQ(form->drives.size(), 3u);
    ASSERT_TRUE((*machine)->ReplugDisk(kZelvo));
    EXPECT_EQ(form->drives.size(), 4u);
    EXPECT_EQ(form->cboDrives->ItemIndex(), 0);
  };
  // What the selector holds while message 16 is shown (before the window is unlocked).
  std::vector<std::string> atReport;
  int indexAtReport = -1;
  std::function<int(const vcl::DialogRequest&)> answer = [&](const vcl::DialogRequest& r) {
    if (r.instruction == Text(16)) {
      atReport = SelectorItems(*form);
      indexAtReport = form->cboDrives->ItemIndex();
    }
    return answers(r);
  };
  vcl::ScopedDialogService dialogs(answer);
  const auto before = SelectorItems(*form);
  ClickFormat(kZelvo);

  // Running: busy state 3, the selector empty under its banner, the actions and close hidden.
  EXPECT_EQ(form->busyState, kBusySecureFormat);
  EXPECT_EQ(form->cboDrives->Items().Count(), 0);
  ASSERT_TRUE(form->comboPainter);
  EXPECT_EQ(form->comboPainter->Banner().str(), "SECURE FORMAT ...");
  EXPECT_FALSE(form->cboDrives->Enabled());
  EXPECT_FALSE(form->lbClose->Visible());
  EXPECT_FALSE(form->lbFormat->Visible());
  EXPECT_EQ(form->lbFormatW->FontColor(), 0x808080u);
  EXPECT_FALSE(form->lbScan->Visible());
  FinishErase();

  EXPECT_EQ(replugs, 1);
  EXPECT_EQ(Instructions(dialogs), (std::vector<std::string>{Text(42), Text(15), Text(16)}));
  EXPECT_EQ(form->formatResult, 1);
  EXPECT_TRUE(AllZero(**machine, kZelvo)) << "every sector of the chosen drive reads zero";
  EXPECT_EQ(SecurityWord(**machine, kZelvo) & (kPasswordSet | kFrozen), 0) << "no password left";
  ExpectSystemDriveUntouched();  // the selector's index pointed at it after the rescan
  // Restored for the report: the same items, the formatted drive selected.
  EXPECT_EQ(atReport, before);
  EXPECT_EQ(indexAtReport, kZelvo);
  // Then unlocked, and the erased drive's volume removal heard: the list rescanned shows it
  // without its letter.
  auto after = before;
  after[kZelvo] = after[kZelvo].substr(0, after[kZelvo].size() - std::string(" [D:]").size());
  ASSERT_TRUE(PumpUntil([&] { return SelectorItems(*form) == after; }));
  EXPECT_TRUE(form->comboPainter->Banner().IsEmpty());
  EXPECT_TRUE(form->cboDrives->Enabled());
  EXPECT_TRUE(form->lbClose->Visible());
  EXPECT_TRUE(form->lbFormat->Visible());
  EXPECT_TRUE(form->lbScan->Visible());
}

TEST_F(SecureFormatTest, EachQuestionsCancelLeavesTheDriveUntouched) {
  struct Case {
    const char* name;
    int replug, confirm;
    bool replugged;  // the drive was replugged (thawed) while question 42 was open
    std::vector<int> asked;
  } cases[] = {
      {"Cancel to the replug question", kSecond, kFirst, false, {42}},
      {"closing the replug question", -1, kFirst, false, {42}},
      {"Continue without a replug: asked again, then Cancel", kFirst, kFirst, false, {42, 42}},
      {"No to the confirmation", kFirst, kSecond, true, {42, 15}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartOn(SmallDemo());
    Answers answers;
    answers.replug = c.replug;
    answers.confirm = c.confirm;
    int asked42 = 0;
    answers.onReplug = [&] {
      if (c.replugged) {
        (*machine)->UnplugDisk(kZelvo);
        (*machine)->ReplugDisk(kZelvo);
      }
    };
    std::function<int(const vcl::DialogRequest&)> answer = [&](const vcl::DialogRequest& r) {
      // "Continue" without a replug: the drive stays frozen, so the question comes again.
      if (r.instruction == Text(42) && c.replug == kFirst && !c.replugged && ++asked42 == 2) return kSecond;
      if (r.instruction == Text(42) && c.replug == -1) return r.closeResult;
      return answers(r);
    };
    vcl::ScopedDialogService dialogs(answer);
    ClickFormat(kZelvo);
    std::vector<std::string> expected;
    for (int n : c.asked) expected.push_back(Text(n));
    EXPECT_EQ(Instructions(dialogs), expected);
    EXPECT_EQ(form->busyState, kIdle);
    EXPECT_EQ(form->cboDrives->Items().Count(), 4);
    ExpectZelvoUntouched();
  }
}

TEST_F(SecureFormatTest, RefusalsComeBeforeAnySecurityCommand) {
  struct Case {
    const char* name;
    int index;
    bool openFileOnD;  // a program holds a file of D: open
    bool pullOnReplug;  // the drive is unplugged and not plugged in again
    int message;
  } cases[] = {
      {"the system drive (C:)", kVantrel, false, false, 70},
      {"a volume in use", kZelvo, true, false, 71},
      {"the drive went away during the replug question", kZelvo, false, true, 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartOn(SmallDemo([&](json& m) {
      if (c.openFileOnD) DriveOf(m, kZelvo)["security"]["frozen"] = false;
    }));
    HANDLE file = INVALID_HANDLE_VALUE;
    if (c.openFileOnD) file = CreateFileA("D:\\notes.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    Answers answers;
    if (c.pullOnReplug) answers.onReplug = [&] { (*machine)->UnplugDisk(kZelvo); };
    vcl::ScopedDialogService dialogs(answers);
    ClickFormat(c.index);
    ASSERT_FALSE(Instructions(dialogs).empty());
    EXPECT_EQ(Instructions(dialogs).back(), Text(c.message));
    EXPECT_EQ(dialogs.Requests().back().icon, vcl::DialogIcon::Error);
    EXPECT_EQ(form->busyState, kIdle);
    EXPECT_TRUE(form->cboDrives->Enabled());
    ExpectSystemDriveUntouched();
    ExpectZelvoUntouched();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
}

// Where the system's disk is in doubt, or a volume of the chosen drive cannot be locked, the
// erase is refused before any security command: message 70 or 71, every sector as it was.
TEST_F(SecureFormatTest, TheSystemDriveInDoubtOrAVolumeThatCannotBeLockedIsRefused) {
  const json unmappable = {{"ioctl", {{{"code", "0x2D1080"}, {"error", 1}}}}};
  struct Case {
    const char* name;
    int index;
    std::function<void(json&)> change;
    const char* open;  // a file ("X:\\name") or a volume ("\\\\.\\X:") held open meanwhile
    int message;
  };
  const std::vector<Case> cases = {
      {"the system drive", kVantrel, nullptr, nullptr, 70},
      {"the system volume cannot be mapped to its disk", kVantrel,
       [&](json& m) { m["volumes"][0]["faults"] = unmappable; }, nullptr, 70},
      {"the system volume cannot be mapped: no drive is erased", kZelvo,
       [&](json& m) { m["volumes"][0]["faults"] = unmappable; }, nullptr, 70},
      {"the Windows directory cannot be read", kVantrel, [](json& m) { m["windows"]["directory"] = nullptr; },
       nullptr, 70},
      {"the Windows directory cannot be read: no drive is erased", kZelvo,
       [](json& m) { m["windows"]["directory"] = nullptr; }, nullptr, 70},
      {"an empty Windows directory", kVantrel, [](json& m) { m["windows"]["directory"] = ""; }, nullptr, 70},
      {"a Windows directory on a share", kVantrel,
       [](json& m) { m["windows"]["directory"] = "\\\\server\\share\\Windows"; }, nullptr, 70},
      {"a Windows directory in the long-path form", kVantrel,
       [](json& m) { m["windows"]["directory"] = "\\\\?\\C:\\Windows"; }, nullptr, 70},
      {"a Windows directory without its root", kZelvo, [](json& m) { m["windows"]["directory"] = "C:Windows"; },
       nullptr, 70},
      {"a file open on the drive's mapped volume", kZelvo, nullptr, "D:\\notes.txt", 71},
      {"a handle open on the drive's mapped volume", kZelvo, nullptr, "\\\\.\\D:", 71},
      {"a file open on a volume of the drive that cannot be mapped", kZelvo,
       [&](json& m) {
         m["volumes"].push_back({{"root", "H:\\"}, {"disk", kZelvo}, {"partition", 2}, {"faults", unmappable}});
       },
       "H:\\notes.txt", 71},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartOn(SmallDemo([&](json& m) {
      DriveOf(m, kZelvo)["security"]["frozen"] = false;
      if (c.change) c.change(m);
    }));
    std::vector<std::shared_ptr<CommandLog>> logs;
    for (int disk : {kVantrel, kZelvo}) {
      auto& d = (*machine)->Disks()[static_cast<std::size_t>(disk)];
      logs.push_back(std::make_shared<CommandLog>(d.drive));
      d.drive = logs.back();
    }
    const auto vantrel = Sectors(**machine, kVantrel);
    const auto zelvo = Sectors(**machine, kZelvo);
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.open) {
      const bool volume = c.open[0] == '\\';
      held = CreateFileA(c.open, volume ? GENERIC_READ : GENERIC_WRITE, volume ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0,
                         nullptr, volume ? OPEN_EXISTING : CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    vcl::ScopedDialogService dialogs(Answers{});
    ClickFormat(c.index);
    FinishErase();
    ASSERT_FALSE(Instructions(dialogs).empty());
    EXPECT_EQ(Instructions(dialogs).back(), Text(c.message));
    EXPECT_EQ(dialogs.Requests().back().icon, vcl::DialogIcon::Error);
    EXPECT_EQ(form->busyState, kIdle);
    for (const auto& log : logs) EXPECT_FALSE(AnySecurityCommand(log->Take())) << "a security command was sent";
    EXPECT_TRUE(Sectors(**machine, kVantrel) == vantrel);
    EXPECT_TRUE(Sectors(**machine, kZelvo) == zelvo);
    EXPECT_EQ(SecurityWord(**machine, kZelvo) & kPasswordSet, 0);
    EXPECT_EQ(SecurityWord(**machine, kVantrel) & kPasswordSet, 0);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  }
}

TEST_F(SecureFormatTest, AVolumeThatCannotBeMappedButIsIdleIsLockedAndTheEraseGoesAhead) {
  StartOn(SmallDemo([](json& m) {
    DriveOf(m, kZelvo)["security"]["frozen"] = false;
    m["volumes"].push_back({{"root", "H:\\"}, {"disk", 3}, {"faults", {{"ioctl", {{{"code", "0x2D1080"}, {"error", 1}}}}}}});
  }));
  // During the erase the volume of unknown disk is locked with the drive's own: it opens no file.
  vcl::ScopedDialogService dialogs(Answers{});
  ClickFormat(kZelvo);
  ASSERT_EQ(form->busyState, kBusySecureFormat);
  EXPECT_EQ(CreateFileA("H:\\x.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  FinishErase();
  EXPECT_EQ(Instructions(dialogs), (std::vector<std::string>{Text(15), Text(16)}));
  EXPECT_TRUE(AllZero(**machine, kZelvo));
  HANDLE file = CreateFileA("H:\\x.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << "and released after it";
  CloseHandle(file);
}

// After the erase the disk has no file system: its volume goes, the removal is heard once the
// window is unlocked, and the drive list shows the drive without letters.
TEST_F(SecureFormatTest, AfterTheEraseTheDrivesVolumeIsGoneAndTheListShowsItWithoutLetters) {
  StartOn(SmallDemo([](json& m) { DriveOf(m, kZelvo)["security"]["frozen"] = false; }));
  HANDLE file = CreateFileA("D:\\kept.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  ASSERT_EQ(SelectorItems(*form)[kZelvo].substr(SelectorItems(*form)[kZelvo].size() - 5), " [D:]");
  vcl::ScopedDialogService dialogs(Answers{});
  ClickFormat(kZelvo);
  FinishErase();
  EXPECT_EQ(Instructions(dialogs), (std::vector<std::string>{Text(15), Text(16)}));
  // The rescan held back during the erase runs once the window is unlocked.
  ASSERT_TRUE(PumpUntil([&] {
    const auto items = SelectorItems(*form);
    return items.size() == 4 && items[kZelvo].find("D:") == std::string::npos;
  }));
  ASSERT_EQ(form->drives.size(), 4u);
  EXPECT_TRUE(form->drives[kZelvo].driveRoots.empty());
  EXPECT_EQ(form->drives[kZelvo].identify.modelNumber.Trim().str().rfind("Zelvo", 0), 0u);
  EXPECT_EQ(SelectorItems(*form)[kVantrel].substr(SelectorItems(*form)[kVantrel].size() - 5), " [C:]");
  EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(CreateFileA("D:\\kept.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  ExpectSystemDriveUntouched();
  EXPECT_TRUE(AllZero(**machine, kZelvo));
  if (const char* shots = std::getenv("SORVANTA_SCREENSHOTS")) {
    form->cboDrives->SetItemIndex(kZelvo);
    form->cboDrivesChange(form->cboDrives);
    form->grab().save(QDir(shots).filePath("after-secure-format.png"));
  }
}

TEST_F(SecureFormatTest, AFailingEraseStepShowsMessage17AndLeavesNoPassword) {
  StartOn(SmallDemo([](json& m) {
    DriveOf(m, kZelvo)["security"]["frozen"] = false;
    DriveOf(m, kZelvo)["faults"] = {{"error", {{"command", "0xF4"}}}};  // ERASE UNIT refused
  }));
  vcl::ScopedDialogService dialogs(Answers{});
  ClickFormat(kZelvo);
  FinishErase();
  EXPECT_EQ(Instructions(dialogs), (std::vector<std::string>{Text(15), Text(17)}));
  EXPECT_EQ(dialogs.Requests().back().icon, vcl::DialogIcon::Error);
  ExpectZelvoUntouched();
  EXPECT_EQ(form->cboDrives->Items().Count(), 4);
  EXPECT_EQ(form->cboDrives->ItemIndex(), kZelvo);
  // The volume lock is released: files open again.
  HANDLE file = CreateFileA("D:\\after.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

TEST_F(SecureFormatTest, ClosingDuringTheEraseWaitsForItsEnd) {
  StartOn(SmallDemo([](json& m) { DriveOf(m, kZelvo)["security"]["frozen"] = false; }));
  vcl::ScopedDialogService dialogs(Answers{});
  ClickFormat(kZelvo);
  ASSERT_EQ(form->busyState, kBusySecureFormat);
  EXPECT_FALSE(form->close()) << "the window stays while the erase runs";
  EXPECT_TRUE(form->isVisible());
  ASSERT_TRUE(PumpUntil([&] { return !form->isVisible(); })) << "and closes once it has ended";
  EXPECT_EQ(Instructions(dialogs), (std::vector<std::string>{Text(15), Text(16)}));
  EXPECT_TRUE(AllZero(**machine, kZelvo));
  EXPECT_EQ(SecurityWord(**machine, kZelvo) & kPasswordSet, 0);
}

TEST_F(SecureFormatTest, DestroyingTheWindowDuringTheEraseWaitsForIt) {
  StartOn(SmallDemo([](json& m) { DriveOf(m, kZelvo)["security"]["frozen"] = false; }));
  vcl::ScopedDialogService dialogs(Answers{});
  ClickFormat(kZelvo);
  ASSERT_EQ(form->busyState, kBusySecureFormat);
  application.reset();  // the forms are deleted: the erase ends first
  EXPECT_TRUE(AllZero(**machine, kZelvo));
  EXPECT_EQ(SecurityWord(**machine, kZelvo) & kPasswordSet, 0);
}
