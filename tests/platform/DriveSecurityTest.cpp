// The emulated drive's security feature set: the state machine behind IDENTIFY word 128, the erase,
// power-ups and the state kept in the machine's folder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/DriveTest.h"

using nlohmann::json;
using namespace drive_test;

namespace {

// Opcodes of the security feature set. Send sends kPrepare and kFreeze as non-data commands; the
// others carry a password block.
constexpr std::uint8_t kSetPassword = 0xF1, kUnlock = 0xF2, kPrepare = 0xF3, kErase = 0xF4, kFreeze = 0xF5,
                       kDisable = 0xF6;
// Control-word bits written into bytes 0–1 of the password block: bit 0 picks the master password,
// bit 1 asks for the enhanced erase, and bit 8 sets the maximum security level.
constexpr std::uint16_t kMaster = 0x0001, kEnhanced = 0x0002, kMaximum = 0x0100;

// Word 128 bits.
constexpr std::uint16_t kSupported = 0x0001, kEnabled = 0x0002, kLocked = 0x0004, kFrozen = 0x0008,
                        kExpired = 0x0010, kLevelMax = 0x0100;

// One security command; `ok` is the answer expected (false: ABRT).
struct Step {
  // Defaults let a bare {kPrepare} or {kFreeze} mean a command with no control bits, no password
  // and a success expected.
  Step(std::uint8_t op, std::uint16_t c = 0, std::string pw = "", bool expectOk = true)
      : opcode(op), control(c), password(std::move(pw)), ok(expectOk) {}
  // Sent as the command register and checked by Send to choose between a non-data and a data-out
  // command.
  std::uint8_t opcode;
  std::uint16_t control;
  // Only its first 32 bytes reach the drive; an empty password leaves bytes 2–33 all zero.
  std::string password;
  // Picks both expected registers: status 0x50 with error 0 when true, status 0x51 with ABRT when
  // false.
  bool ok;
};

// Sends one security command the way the drive expects it. SECURITY ERASE PREPARE and FREEZE LOCK
// go without data. Every other opcode carries a 512-byte block: the control word goes
// little-endian in bytes 0–1, and the password follows from byte 2, cut to 32 bytes, with the rest
// zero. For example, kMaximum puts 0x00 in byte 0 and 0x01 in byte 1, and "user-pw" fills bytes 2
// to 8.
drive::AtaOutcome Send(drive::AtaDrive& d, const Step& s) {
  if (s.opcode == kPrepare || s.opcode == kFreeze) return d.Execute(NonData(s.opcode));
  std::vector<std::uint8_t> block(512, 0);
  block[0] = static_cast<std::uint8_t>(s.control);
  block[1] = static_cast<std::uint8_t>(s.control >> 8);
  std::memcpy(block.data() + 2, s.password.data(), std::min<std::size_t>(s.password.size(), 32));
  return d.Execute(DataOut(NonData(s.opcode), block));
}

// Reads IDENTIFY and returns word 128. It also checks that the 512 bytes sum to zero modulo 256,
// and that word 85 bit 1 mirrors word 128 bit 1 (enabled). These EXPECTs record a failure but
// still return the word, so the caller's own comparison runs too.
std::uint16_t Word128(drive::AtaDrive& d) {
  std::vector<std::uint8_t> page;
  Identify(d, page);
  EXPECT_EQ(Sum(page), 0);
  EXPECT_EQ((Word(page, 85) >> 1) & 1, (Word(page, 128) >> 1) & 1) << "word 85 bit 1 follows word 128 bit 1";
  return Word(page, 128);
}

// Writes one 512-byte sector of `fill` with command 0x35 and 48-bit registers; the outcome is
// returned so callers can assert on it.
drive::AtaOutcome WriteSector(drive::AtaDrive& d, std::uint64_t lba, std::uint8_t fill) {
  std::vector<std::uint8_t> data(512, fill);
  return d.Execute(DataOut(Transfer(0x35, lba, 1, true), data));
}

// The buffer starts as 0xCF, so a read the drive refuses leaves 0xCF rather than a zero that would
// look like erased data. The outcome itself is not checked here.
std::uint8_t FirstByteAt(drive::AtaDrive& d, std::uint64_t lba) {
  std::vector<std::uint8_t> data(512, 0xCF);
  d.Execute(DataIn(Transfer(0x25, lba, 1, true), data));
  return data[0];
}

// A drive described with its user password set: it starts locked, as after a power-up.
json Enabled(bool levelMax = false) {
  // Both passwords are given with "enabled" true, so security is on from the start; levelMax
  // chooses the maximum level, under which the master password no longer unlocks.
  return json{{"security",
               {{"enabled", true}, {"levelMax", levelMax}, {"userPassword", "user-pw"},
                {"masterPassword", "master-pw"}}}};
}

// The steps that leave such a drive unlocked.
const Step kUnlockIt{kUnlock, 0, "user-pw"};
// A failed ERASE UNIT: one attempt used up.
const std::vector<Step> kFailedErase = {{kPrepare}, {kErase, 0, "wrong", false}};

// Concatenates step lists in the order given, so repeated blocks such as five kFailedErase runs
// form one sequence.
std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One table row: `name` becomes the test's name, `description` builds the drive, `steps` run in
// order, and `word128` is the word expected after the last step.
struct SecurityCase {
  const char* name;
  json description;
  std::vector<Step> steps;
  std::uint16_t word128;
};

class DriveSecurityStates : public ::testing::TestWithParam<SecurityCase> {};

// Each step is judged by the status register (current[6]) and the error register (current[0]); a
// failure names the step's index. Word 128 is checked once, after all steps.
TEST_P(DriveSecurityStates, CommandsAndTheStateTheyLeave) {
  const auto& c = GetParam();
  TestDrive d(c.description);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const auto out = Send(*d, c.steps[i]);
    EXPECT_EQ(out.current[6], c.steps[i].ok ? kGood : kFailed) << "step " << i;
    EXPECT_EQ(out.current[0], c.steps[i].ok ? 0 : drive::kErrorAbrt) << "step " << i;
  }
  EXPECT_EQ(Word128(*d), c.word128);
}

// Cases to note. After five wrong UNLOCKs even the right password is refused for UNLOCK and ERASE,
// and the expired bit is set; four wrong ones still allow the unlock. Failed UNLOCK or DISABLE on
// an already unlocked drive use up no attempt. Five failed erases expire the count, yet DISABLE
// with the right password still works. An ERASE UNIT is accepted only as the very next command
// after PREPARE. A drive with security disabled erases only with the master password.
INSTANTIATE_TEST_SUITE_P(
    Table, DriveSecurityStates,
    ::testing::Values(
        SecurityCase{"SetUserPasswordEnables", json::object(), {{kSetPassword, 0, "pw"}}, kSupported | kEnabled},
        SecurityCase{"SetUserPasswordAtMaximumLevel", json::object(), {{kSetPassword, kMaximum, "pw"}},
                     kSupported | kEnabled | kLevelMax},
        SecurityCase{"SetMasterPasswordLeavesSecurityDisabled", json::object(), {{kSetPassword, kMaster, "m"}},
                     kSupported},
        SecurityCase{"FrozenRefusesEveryChange",
                     json{{"security", {{"frozen", true}}}},
                     {{kSetPassword, 0, "pw", false}, {kPrepare, 0, "", false}, {kErase, 0, "", false},
                      {kDisable, 0, "", false}, {kUnlock, 0, "", false}, {kFreeze}},
                     kSupported | kFrozen},
        SecurityCase{"FreezeLockFreezes", json::object(), {{kFreeze}, {kSetPassword, 0, "pw", false}},
                     kSupported | kFrozen},
        SecurityCase{"LockedRefusesSetPasswordFreezeAndDisable", Enabled(),
                     {{kSetPassword, 0, "user-pw", false}, {kFreeze, 0, "", false}, {kDisable, 0, "user-pw", false}},
                     kSupported | kEnabled | kLocked},
        SecurityCase{"UnlockWithTheUserPassword", Enabled(), {{kUnlock, 0, "user-pw"}}, kSupported | kEnabled},
        SecurityCase{"UnlockWithTheMasterPasswordAtHighLevel", Enabled(), {{kUnlock, kMaster, "master-pw"}},
                     kSupported | kEnabled},
        SecurityCase{"MaximumLevelMasterDoesNotUnlock", Enabled(true),
                     {{kUnlock, kMaster, "master-pw", false}},
                     kSupported | kEnabled | kLocked | kLevelMax},
        SecurityCase{"FiveWrongPasswordsExpireTheCount", Enabled(),
                     {{kUnlock, 0, "a", false},
                      {kUnlock, 0, "b", false},
                      {kUnlock, 0, "c", false},
                      {kUnlock, 0, "d", false},
                      {kUnlock, 0, "e", false},
                      {kUnlock, 0, "user-pw", false},
                      {kPrepare},
                      {kErase, 0, "user-pw", false}},
                     kSupported | kEnabled | kLocked | kExpired},
        SecurityCase{"FourWrongPasswordsStillUnlock", Enabled(),
                     {{kUnlock, 0, "a", false},
                      {kUnlock, 0, "b", false},
                      {kUnlock, 0, "c", false},
                      {kUnlock, 0, "d", false},
                      {kUnlock, 0, "user-pw"}},
                     kSupported | kEnabled},
        SecurityCase{"DisablePasswordWithTheRightPassword", Enabled(),
                     {kUnlockIt, {kDisable, 0, "wrong", false}, {kDisable, 0, "user-pw"}}, kSupported},
        SecurityCase{"DescribedEnabledStartsLocked",
                     json{{"security", {{"enabled", true}, {"locked", false}, {"userPassword", "pw"}}}}, {},
                     kSupported | kEnabled | kLocked},
        SecurityCase{"UnlockOfAnUnlockedDriveUsesUpNoAttempt", Enabled(),
                     {kUnlockIt,
                      {kUnlock, 0, "a", false},
                      {kUnlock, 0, "b", false},
                      {kUnlock, 0, "c", false},
                      {kUnlock, 0, "d", false},
                      {kUnlock, 0, "e", false},
                      kUnlockIt},
                     kSupported | kEnabled},
        SecurityCase{"WrongDisablePasswordsUseUpNoAttempt", Enabled(),
                     {kUnlockIt,
                      {kDisable, 0, "a", false},
                      {kDisable, 0, "b", false},
                      {kDisable, 0, "c", false},
                      {kDisable, 0, "d", false},
                      {kDisable, 0, "e", false},
                      kUnlockIt,
                      {kDisable, 0, "user-pw"}},
                     kSupported},
        SecurityCase{"FailedErasesExpireTheCountButDisableStillTakesTheRightPassword", Enabled(),
                     Join({{kUnlockIt}, kFailedErase, kFailedErase, kFailedErase, kFailedErase, kFailedErase,
                           {{kPrepare}, {kErase, 0, "user-pw", false}, {kUnlock, 0, "user-pw", false},
                            {kDisable, 0, "user-pw"}}}),
                     kSupported | kExpired},
        SecurityCase{"DisableOnADisabledDriveIsRefused", json::object(), {{kDisable, 0, "", false}}, kSupported},
        SecurityCase{"EraseOnlyRightAfterPrepare", Enabled(),
                     {kUnlockIt, {kErase, 0, "user-pw", false}, {kPrepare}, {kUnlock, 0, "user-pw"},
                      {kErase, 0, "user-pw", false}},
                     kSupported | kEnabled},
        SecurityCase{"EraseAfterPrepareDisablesSecurity", Enabled(true), {{kPrepare}, {kErase, 0, "user-pw"}},
                     kSupported},
        SecurityCase{"EraseWithTheMasterPasswordAtMaximumLevel", Enabled(true),
                     {{kPrepare}, {kErase, kMaster, "master-pw"}}, kSupported},
        SecurityCase{"EraseWithAWrongPasswordKeepsTheLock", Enabled(),
                     {{kPrepare}, {kErase, 0, "wrong", false}}, kSupported | kEnabled | kLocked},
        SecurityCase{"EnhancedEraseIsNotSupported", Enabled(),
                     {kUnlockIt, {kPrepare}, {kErase, kEnhanced, "user-pw", false}}, kSupported | kEnabled},
        SecurityCase{"EraseOnADisabledDriveNeedsTheMasterPassword", json{{"security", {{"masterPassword", "m"}}}},
                     {{kPrepare}, {kErase, 0, "", false}, {kPrepare}, {kErase, kMaster, "m"}}, kSupported},
        SecurityCase{"NotSupportedRefusesEverything", json{{"security", {{"supported", false}}}},
                     {{kSetPassword, 0, "pw", false}, {kPrepare, 0, "", false}, {kFreeze, 0, "", false}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// While locked, READ DMA EXT and both flushes end in ABRT; after the user password unlocks the
// drive, the same three commands succeed.
TEST(DriveSecurity, ALockedDriveRefusesUserDataAndFlushesUntilUnlocked) {
  TestDrive d(Enabled());
  std::vector<std::uint8_t> data(512);
  EXPECT_EQ(d->Execute(DataIn(Transfer(0x25, 0, 1, true), data)).current[0], drive::kErrorAbrt);
  EXPECT_EQ(d->Execute(NonData(0xE7)).current[0], drive::kErrorAbrt);  // FLUSH CACHE
  EXPECT_EQ(d->Execute(NonData(0xEA)).current[0], drive::kErrorAbrt);  // FLUSH CACHE EXT
  EXPECT_EQ(Send(*d, kUnlockIt).current[6], kGood);
  EXPECT_EQ(d->Execute(DataIn(Transfer(0x25, 0, 1, true), data)).current[6], kGood);
  EXPECT_EQ(d->Execute(NonData(0xE7)).current[6], kGood);
  EXPECT_EQ(d->Execute(NonData(0xEA)).current[6], kGood);
}

// With "eraseSeconds" 250, IDENTIFY word 89 gives the time rounded up to 2-minute units: 250 / 120
// = 2.08, which rounds up to 3. PREPARE takes no time, and the ERASE outcome reports the full 250
// seconds. Afterwards sector 7 reads back 0, word 128 shows security disabled, and DISABLE with
// the old password is refused.
TEST(DriveSecurity, EraseWipesTheImageAndTakesTheDescribedTime) {
  TestDrive d(json{{"security", {{"eraseSeconds", 250.0}}}});
  ASSERT_EQ(WriteSector(*d, 7, 0x5A).current[6], kGood);
  std::vector<std::uint8_t> page;
  Identify(*d, page);
  EXPECT_EQ(Word(page, 89), 3);  // 250 seconds: 3 units of 2 minutes

  ASSERT_EQ(Send(*d, {kSetPassword, 0, "pw"}).current[6], kGood);
  EXPECT_EQ(Send(*d, {kPrepare}).seconds, 0.0);
  const auto out = Send(*d, {kErase, 0, "pw"});
  EXPECT_EQ(out.current[6], kGood);
  EXPECT_DOUBLE_EQ(out.seconds, 250.0);
  EXPECT_EQ(FirstByteAt(*d, 7), 0);
  EXPECT_EQ(Word128(*d), kSupported);
  // the password went with it: a new one can be set, the old one disables nothing
  EXPECT_EQ(Send(*d, {kDisable, 0, "pw"}).current[0], drive::kErrorAbrt);
}

// An ERASE refused for a wrong password after a valid PREPARE must leave the sector written before
// it unchanged (0x77).
TEST(DriveSecurity, ARefusedEraseKeepsTheData) {
  TestDrive d(Enabled());
  ASSERT_EQ(Send(*d, kUnlockIt).current[6], kGood);
  ASSERT_EQ(WriteSector(*d, 3, 0x77).current[6], kGood);
  Send(*d, {kPrepare});
  EXPECT_EQ(Send(*d, {kErase, 0, "wrong"}).current[6], kFailed);
  EXPECT_EQ(FirstByteAt(*d, 3), 0x77);
}

// A power cycle clears the described frozen state, leaving only the supported bit. Each failed
// erase needs its own PREPARE, and five of them set the expired bit without locking. The next
// power cycle clears the expired bit, locks the enabled drive, and lets the right password unlock
// it again.
TEST(DriveSecurity, PowerUpThawsLocksAnEnabledDriveAndRestoresTheAttempts) {
  TestDrive d(json{{"security", {{"frozen", true}}}});
  d->PowerCycle();
  EXPECT_EQ(Word128(*d), kSupported);
  ASSERT_EQ(Send(*d, {kSetPassword, 0, "pw"}).current[6], kGood);
  for (const char* wrong : {"1", "2", "3", "4", "5"}) {
    Send(*d, {kPrepare});
    Send(*d, {kErase, 0, wrong});
  }
  EXPECT_EQ(Word128(*d), kSupported | kEnabled | kExpired);
  d->PowerCycle();
  EXPECT_EQ(Word128(*d), kSupported | kEnabled | kLocked);
  EXPECT_EQ(Send(*d, {kUnlock, 0, "pw"}).current[6], kGood);
}

// Remake alone keeps the password, the enabled bit and the maximum level but not a lock. Only a
// PowerCycle followed by Remake comes back locked. The kept password still unlocks the drive, and
// once disabled, a later Remake shows security off.
TEST(DriveSecurity, ADriveMadeAgainFromItsFolderKeepsPasswordEnabledAndLocked) {
  TestDrive d;
  ASSERT_EQ(Send(*d, {kSetPassword, kMaximum, "kept"}).current[6], kGood);
  d.Remake();
  EXPECT_EQ(Word128(*d), kSupported | kEnabled | kLevelMax);
  d->PowerCycle();
  d.Remake();
  EXPECT_EQ(Word128(*d), kSupported | kEnabled | kLocked | kLevelMax);
  EXPECT_EQ(Send(*d, {kUnlock, 0, "other", false}).current[0], drive::kErrorAbrt);
  EXPECT_EQ(Send(*d, {kUnlock, 0, "kept"}).current[6], kGood);
  EXPECT_EQ(Send(*d, {kDisable, 0, "kept"}).current[6], kGood);
  d.Remake();
  EXPECT_EQ(Word128(*d), kSupported);
}

// The file name joins the folder with the "disk0" name that TestDrive passes to MakeDrive. Broken
// JSON there must make Remake throw a runtime_error whose message holds that name.
TEST(DriveSecurity, AnUnreadableStateFileNamesItself) {
  TestDrive d;
  Send(*d, {kSetPassword, 0, "pw"});
  std::ofstream(d.folder() / "disk0.security.json") << "{not json";
  try {
    d.Remake();
    FAIL() << "made a drive from a broken state file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("disk0.security.json"), std::string::npos) << e.what();
  }
}

// The described identifier text "0x1234" is shown as word 92. A master SET PASSWORD carries the
// new identifier little-endian in block bytes 34–35, so 0x78, 0x56 turns word 92 into 0x5678.
TEST(DriveSecurity, MasterPasswordIdentifierIsWord92) {
  TestDrive d(json{{"security", {{"masterIdentifier", "0x1234"}}}});
  std::vector<std::uint8_t> page;
  Identify(*d, page);
  EXPECT_EQ(Word(page, 92), 0x1234);
  std::vector<std::uint8_t> block(512, 0);
  block[0] = 1;                        // master password
  block[34] = 0x78, block[35] = 0x56;  // identifier 0x5678
  ASSERT_EQ(d->Execute(DataOut(NonData(kSetPassword), block)).current[6], kGood);
  Identify(*d, page);
  EXPECT_EQ(Word(page, 92), 0x5678);
}

// A description is refused when a password is 33 bytes, one more than the block holds, and when
// eraseSeconds is negative.
TEST(DriveSecurity, DescriptionRejectsAPasswordLongerThan32Bytes) {
  EXPECT_THROW(TestDrive(json{{"security", {{"userPassword", std::string(33, 'x')}}}}), std::runtime_error);
  EXPECT_THROW(TestDrive(json{{"security", {{"eraseSeconds", -1}}}}), std::runtime_error);
}

}  // namespace
