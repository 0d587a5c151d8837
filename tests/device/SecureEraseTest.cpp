// DiskDevice::SecureErase against the emulated drive of a small machine (what the drive is left
// with), and its security commands against a scripted disk (what they send).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "device/DiskDevice.h"
#include "platform/win32/messages.h"
#include "platform/win32/settings.h"
#include "platform/win32/win32.h"
#include "tests/support/ScriptedDisk.h"
#include "tests/support/TempMachine.h"

using nlohmann::json;
using testing_support::IOCTL_ANSWER;
using testing_support::With;

namespace {

// Operating-system code passed in every Addressing; only the IDE route below uses another (5).
constexpr std::int32_t kWindows7 = 11;
const char* const kPath = "\\\\.\\PhysicalDrive0";
// Result of a security command the drive refused on both of its attempts.
constexpr std::uint8_t kAtaFailed = 40;   // IOCTL_ATA_PASS_THROUGH_DIRECT - ATA Command Failed

// Word 128 bits.
constexpr std::uint16_t kSupported = 0x0001, kEnabled = 0x0002, kLocked = 0x0004;

// Owns the register arrays that the ATA_ADDRESSING out-pointers point at, so the Addressing object
// must outlive any call given its address member.
struct Addressing {
  std::uint8_t previousOut[8] = {};
  std::uint8_t registersOut[8] = {};
  ATA_ADDRESSING address;
  Addressing() {
    address.previousRegistersOut = previousOut;
    address.registersOut = registersOut;
    address.timeoutSeconds = 60;  // what the secure-format thread passes
    address.osCode = kWindows7;
  }
};

// --- the emulated drive -----------------------------------------------------------------------

// A machine with one disk whose emulated drive is described by `drive`; `settings` go to the
// machine's "settings".
class ErasableMachine {
 public:
  explicit ErasableMachine(const json& drive, const json& settings = json::object())
      : machine_(Description(drive, settings)) {}

  // The emulated drive of the machine's only disk, used directly so tests can write, read and
  // query it without going through DiskDevice.
  drive::AtaDrive& Drive() { return *machine_->Disks()[0].drive; }

  // Runs SecureErase by device path through a fresh DiskDevice. It then checks that the write
  // buffer no longer holds the configured password at offset 2, where the security blocks place
  // it.
  std::uint8_t SecureErase(ReplyList& replies) {
    DiskDevice d;
    Addressing a;
    const std::uint8_t result = d.SecureErase(AnsiString(kPath), replies, a.address);
    const std::string password = win32::ReadSetting(win32::kSecureErasePasswordSetting);
    EXPECT_NE(std::memcmp(d.WriteBuffer() + 2, password.data(), password.size()), 0)
        << "the password left in the write buffer";
    return result;
  }

  void WriteSector(std::uint64_t lba, std::uint8_t fill) {
    std::vector<std::uint8_t> data(512, fill);
    // Bit 0 of the status the drive returns in register 6 must be clear for the write to count.
    ASSERT_EQ(Drive().Execute(Request(0xCA, lba, drive::Direction::Out, data)).current[6] & 1, 0);
  }
  std::uint8_t FirstByteAt(std::uint64_t lba) {
    // Pre-filled with 0xCF, so a zero read back can only come from the drive.
    std::vector<std::uint8_t> data(512, 0xCF);
    Drive().Execute(Request(0xC8, lba, drive::Direction::In, data));
    return data[0];
  }
  std::uint16_t Word128() {
    std::vector<std::uint8_t> page(512, 0);
    Drive().Execute(Request(0xEC, 0, drive::Direction::In, page));
    // Word 128 is bytes 256 and 257 of the IDENTIFY page, low byte first.
    return static_cast<std::uint16_t>(page[256] | page[257] << 8);
  }
  // DISABLE PASSWORD straight to the drive: true when `password` is the user password it holds.
  bool HoldsPassword(const std::string& password) {
    std::vector<std::uint8_t> block(512, 0);
    std::memcpy(block.data() + 2, password.data(), password.size());
    // A matching password is also disabled by this command, so a check with the right password
    // changes the drive's state.
    return (Drive().Execute(Request(0xF6, 0, drive::Direction::Out, block)).current[6] & 1) == 0;
  }

  win32::ScopedVirtualClock clock;

 private:
  static json Description(const json& drive, const json& settings) {
    json j = {{"disks", {{{"number", 0}, {"transport", "ata"}, {"drive", drive}}}}};
    if (!settings.empty()) j["settings"] = settings;
    return j;
  }
  // Builds a one-sector request with the low 24 bits of lba in registers 2 to 4 and 0x40 in the
  // device register; the small LBAs used here fit in those bits.
  static drive::AtaRequest Request(std::uint8_t command, std::uint64_t lba, drive::Direction direction,
                                   std::vector<std::uint8_t>& data) {
    drive::AtaRequest r;
    r.current[1] = 1;
    r.current[2] = static_cast<std::uint8_t>(lba);
    r.current[3] = static_cast<std::uint8_t>(lba >> 8);
    r.current[4] = static_cast<std::uint8_t>(lba >> 16);
    r.current[5] = 0x40;
    r.current[6] = command;
    r.direction = direction;
    r.data = data.data();
    r.length = static_cast<std::uint32_t>(data.size());
    return r;
  }

  testing_support::TempMachine machine_;
};

// A substring search, so a password anywhere inside a line counts.
bool AnyLineHolds(const ReplyList& replies, const std::string& text) {
  for (const auto& r : replies)
    if (r.text.str().find(text) != std::string::npos) return true;
  return false;
}

TEST(SecureErase, SuccessWipesTheDriveAndLeavesItWithoutPassword) {
  // eraseSeconds sets how long the drive's ERASE UNIT takes, which the elapsed-time check below
  // measures.
  ErasableMachine m(json{{"security", {{"eraseSeconds", 30.0}}}});
  // Writes a non-zero sector before the erase, so reading 0 there afterwards shows the erase
  // reached the media.
  m.WriteSector(100, 0xA5);
  ReplyList replies{{"earlier", clWhite}};
  const double start = m.clock.clock.Seconds();
  EXPECT_EQ(m.SecureErase(replies), kResultPass);
  EXPECT_TRUE(replies.empty()) << "each successful security command empties the list";
  EXPECT_EQ(m.FirstByteAt(100), 0);
  // Only the supported bit is left: no password is enabled and the drive is not locked. The power
  // cycle then shows no lock comes back.
  EXPECT_EQ(m.Word128(), kSupported);
  EXPECT_NEAR(m.clock.clock.Seconds() - start, 30.0, 0.01);
  m.Drive().PowerCycle();
  EXPECT_EQ(m.Word128(), kSupported) << "no lock after the next power-up";
}

TEST(SecureErase, FrozenDriveIsRefusedBeforeAnyWrite) {
  // A frozen drive ends in kResultFail with a red last line before any password is set, so the
  // sector keeps 0x3C and the drive keeps no password.
  ErasableMachine m(json{{"security", {{"frozen", true}}}});
  m.WriteSector(5, 0x3C);
  ReplyList replies;
  EXPECT_EQ(m.SecureErase(replies), kResultFail);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back().text.str(), "Drive is in the Forzen mode !");
  EXPECT_EQ(replies.back().colour, clRed);
  EXPECT_EQ(m.FirstByteAt(5), 0x3C);
  m.Drive().PowerCycle();
  EXPECT_EQ(m.Word128(), kSupported) << "no password was set";
}

// A step after SET PASSWORD fails: the password is removed again and the failure reported.
TEST(SecureErase, AFailedStepAfterSetPasswordLeavesTheDriveUnlockedWithoutPassword) {
  struct Case {
    const char* name;
    const char* failing;  // the command the drive refuses
  } cases[] = {{"ERASE PREPARE refused", "0xF3"}, {"ERASE UNIT failing", "0xF4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One refused command is injected per case. The expected tail is two failed attempts at that
    // command, the notice, one DISABLE PASSWORD exchange and the confirmation line.
    ErasableMachine m(json{{"faults", {{"error", {{"command", c.failing}}}}}});
    m.WriteSector(9, 0x66);
    ReplyList replies;
    EXPECT_EQ(m.SecureErase(replies), kAtaFailed);
    const auto groups = testing_support::ReplyGroups(replies);
    const std::vector<std::string> tail = {"send", "return", "send", "return",
                                           "Secure erase failed : removing the security password it set",
                                           "send", "return", "Security password removed : the drive will not lock"};
    ASSERT_GE(groups.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(groups.end() - tail.size(), groups.end()), tail);
    // The refused step stops the erase, so the sector keeps 0x66 before and after the power cycle.
    EXPECT_EQ(m.FirstByteAt(9), 0x66);
    EXPECT_EQ(m.Word128(), kSupported);
    m.Drive().PowerCycle();
    EXPECT_EQ(m.Word128(), kSupported) << "no lock after the next power-up";
    EXPECT_EQ(m.FirstByteAt(9), 0x66);
  }
}

TEST(SecureErase, APasswordThatCannotBeRemovedIsReported) {
  // With both ERASE UNIT and DISABLE PASSWORD refused, the last line warns in red and word 128
  // keeps the enabled bit beside the supported bit.
  ErasableMachine m(json{{"faults", {{"error", json::array({{{"command", "0xF4"}}, {{"command", "0xF6"}}})}}}});
  ReplyList replies;
  EXPECT_EQ(m.SecureErase(replies), kAtaFailed);
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back().text.str(), "Security password could not be removed : the drive locks at its next power-up");
  EXPECT_EQ(replies.back().colour, clRed);
  EXPECT_EQ(m.Word128(), kSupported | kEnabled);
}

TEST(SecureErase, TheEraseWaitsUpTo120SecondsWhateverTheCallersTimeOut) {
  struct Case {
    double eraseSeconds;
    std::uint8_t result;
    const char* lastLine;
  } cases[] = {
      {100.0, kResultPass, nullptr},
      // the drive erases, the host gives up at 120 seconds (43) and tries again, which the drive
      // refuses without an ERASE PREPARE right before it (40): the failure stands, no password is left
      {150.0, kAtaFailed, "Security is not enabled : no password is left on the drive"},
  };
  // In both cases the virtual time spent equals the drive's erase time and the sector reads 0,
  // because the drive finishes the erase even when the host stops waiting. The failure case ends
  // on an aqua line and leaves no password behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.eraseSeconds);
    ErasableMachine m(json{{"security", {{"eraseSeconds", c.eraseSeconds}}}});
    m.WriteSector(1, 0x11);
    ReplyList replies;
    const double start = m.clock.clock.Seconds();
    EXPECT_EQ(m.SecureErase(replies), c.result);
    EXPECT_NEAR(m.clock.clock.Seconds() - start, c.eraseSeconds, 0.01);
    if (c.lastLine) {
      ASSERT_FALSE(replies.empty());
      EXPECT_EQ(replies.back().text.str(), c.lastLine);
      EXPECT_EQ(replies.back().colour, clAqua);
    }
    EXPECT_EQ(m.FirstByteAt(1), 0);
    m.Drive().PowerCycle();
    EXPECT_EQ(m.Word128(), kSupported);
  }
}

TEST(SecureErase, ThePasswordComesFromTheSettingsAndNeverReachesALine) {
  struct Case {
    json settings;
    std::string password;
  } cases[] = {
      {json::object(), "tamarind"},
      {json{{"secureErasePassword", "   "}}, "tamarind"},
      {json{{"secureErasePassword", "Juniper-42"}}, "Juniper-42"},
  };
  // An absent setting and one of only spaces both give "tamarind"; the ReadSetting check confirms
  // which password the erase will use.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    // the removal fails too, so the drive keeps the password the erase set
    ErasableMachine m(
        json{{"faults", {{"error", json::array({{{"command", "0xF3"}}, {{"command", "0xF6"}, {"times", 2}}})}}}},
        c.settings);
    // 0xF3 is refused, and 0xF6 is refused twice so that both removal attempts fail; the drive
    // therefore keeps the password the erase set.
    EXPECT_EQ(win32::ReadSetting(win32::kSecureErasePasswordSetting), c.password);
    ReplyList replies;
    EXPECT_EQ(m.SecureErase(replies), kAtaFailed);
    EXPECT_FALSE(AnyLineHolds(replies, c.password));
    // The wrong password is tried first, because a successful DISABLE PASSWORD removes the
    // password and would leave nothing for the second check.
    EXPECT_FALSE(m.HoldsPassword("wrong"));
    EXPECT_TRUE(m.HoldsPassword(c.password));
  }
}

TEST(SecureErase, DevicePathThatNeverOpensGivesTenAfterNineSeconds) {
  // Open error 2 on every attempt: SecureErase returns kResultOpenDeviceFailed after 9 virtual
  // seconds of retry waits, with six lines.
  json machine = {{"disks", {{{"number", 0}, {"transport", "ata"}, {"faults", {{"open", {{"error", 2}}}}}}}}};
  testing_support::TempMachine m(machine);
  win32::ScopedVirtualClock clock;
  const double start = clock.clock.Seconds();
  DiskDevice d;
  Addressing a;
  ReplyList replies;
  EXPECT_EQ(d.SecureErase(AnsiString(kPath), replies, a.address), kResultOpenDeviceFailed);
  EXPECT_NEAR(clock.clock.Seconds() - start, 9.0, 0.01);
  EXPECT_EQ(replies.size(), 6u);
}

// --- the commands as sent ---------------------------------------------------------------------

// The IDENTIFY block of a drive with the given word 128, signed.
std::vector<std::uint8_t> IdentifyBlock(std::uint16_t word128) {
  std::vector<std::uint8_t> b(512, 0);
  // Word 82 starts at byte 164; its bit 1 is the supported flag.
  b[2 * 82] = 0x02;  // security feature set supported
  b[256] = static_cast<std::uint8_t>(word128);
  b[257] = static_cast<std::uint8_t>(word128 >> 8);
  b[510] = 0xA5;
  std::uint8_t sum = 0;
  for (int i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
  // Byte 510 holds 0xA5, and the negated sum of bytes 0 to 510 makes the whole 512-byte block sum
  // to 0 modulo 256.
  b[511] = static_cast<std::uint8_t>(-sum);
  return b;
}

const ATA_PASS_THROUGH_DIRECT& Request(const testing_support::IOCTL_RECORD& record) {
  return *reinterpret_cast<const ATA_PASS_THROUGH_DIRECT*>(record.in.data());
}

// The command register of each recorded request, in the order sent.
std::vector<std::uint8_t> Commands(const testing_support::ScriptedDisk& disk) {
  std::vector<std::uint8_t> commands;
  for (const auto& r : disk.requests) commands.push_back(Request(r).CurrentTaskFile[6]);
  return commands;
}

// A command that passes, with a block of zeros for one that reads.
IOCTL_ANSWER Passed() {
  return With([](auto& a) { a.data = std::vector<std::uint8_t>(512, 0); });
}

// A failure status with an error register set; each security command treats this as a refusal and,
// after two attempts, returns kAtaFailed.
IOCTL_ANSWER Refused() {
  return With([](auto& a) {
    a.status = 0x51;
    a.errorRegister = 0x04;
  });
}

TEST(SecureEraseCommands, AFrozenDriveGetsNothingAfterIdentify) {
  testing_support::ScriptedDiskFixture f;
  // 0x0009 is the supported bit plus the bit that the comment calls frozen.
  f.disk().fallback.data = IdentifyBlock(0x0009);  // supported, frozen
  DiskDevice d;
  Addressing a;
  ReplyList replies;
  EXPECT_EQ(d.SecureErase(f.handle, replies, a.address), kResultFail);
  EXPECT_EQ(Commands(f.disk()), std::vector<std::uint8_t>{0xEC});
  ASSERT_GE(replies.size(), 9u);
  // The second-to-last line starts with the padded "Disk Qty : " label, so the IDENTIFY summary is
  // logged before the frozen notice.
  EXPECT_EQ(replies[replies.size() - 2].text.str().rfind("                Disk Qty : ", 0), 0u);
  EXPECT_EQ(replies.back().text.str(), "Drive is in the Forzen mode !");
}

TEST(SecureEraseCommands, TheSequenceAndWhereItStops) {
  // Traced cases: each command gets at most two attempts. SET PASSWORD failing twice leaves
  // nothing to remove. ERASE PREPARE failing twice is followed by DISABLE PASSWORD (0xF6). An
  // ERASE UNIT that runs over 120 seconds twice gives 43, and one that throws twice gives 39; both
  // end with 0xF6.
  struct Case {
    const char* name;
    std::vector<IOCTL_ANSWER> script;  // after IDENTIFY; the fallback answers the rest
    std::uint8_t result;
    std::vector<std::uint8_t> commands;
  } cases[] = {
      {"success", {}, kResultPass, {0xEC, 0xB0, 0xF1, 0xF3, 0xF4}},
      {"SMART READ DATA fails", {Refused()}, kAtaFailed, {0xEC, 0xB0}},
      {"SET PASSWORD fails twice: nothing to remove", {Passed(), Refused(), Refused()}, kAtaFailed,
       {0xEC, 0xB0, 0xF1, 0xF1}},
      {"SET PASSWORD fails once", {Passed(), Refused()}, kResultPass, {0xEC, 0xB0, 0xF1, 0xF1, 0xF3, 0xF4}},
      {"ERASE PREPARE fails twice", {Passed(), Passed(), Refused(), Refused()}, kAtaFailed,
       {0xEC, 0xB0, 0xF1, 0xF3, 0xF3, 0xF6}},
      {"ERASE UNIT slower than its 120 seconds", {Passed(), Passed(), Passed(), With([](auto& a) { a.seconds = 130; }),
                                                 With([](auto& a) { a.seconds = 130; })},
       43, {0xEC, 0xB0, 0xF1, 0xF3, 0xF4, 0xF4, 0xF6}},
      {"ERASE UNIT throws", {Passed(), Passed(), Passed(), With([](auto& a) { a.raise = [] { throw std::runtime_error("x"); }; }),
                             With([](auto& a) { a.raise = [] { throw std::runtime_error("x"); }; })},
       39, {0xEC, 0xB0, 0xF1, 0xF3, 0xF4, 0xF4, 0xF6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScriptedDiskFixture f;
    f.disk().fallback = Passed();
    // IDENTIFY answers with only the supported bit, so the sequence passes the frozen check. The
    // case's answers follow in order, and every later command gets Passed from the fallback.
    f.disk().script.push_back(With([](auto& a) { a.data = IdentifyBlock(0x0001); }));
    for (const auto& answer : c.script) f.disk().script.push_back(answer);
    DiskDevice d;
    Addressing a;
    // Buffered is requested, yet every request below is expected as IOCTL_ATA_PASS_THROUGH_DIRECT.
    a.address.bufferedIoctl = 1;  // every step goes unbuffered all the same
    ReplyList replies;
    EXPECT_EQ(d.SecureErase(f.handle, replies, a.address), c.result);
    EXPECT_EQ(Commands(f.disk()), c.commands);
    for (const auto& r : f.disk().requests) EXPECT_EQ(r.code, IOCTL_ATA_PASS_THROUGH_DIRECT);
    // ERASE UNIT has its own time-out; the others the caller's
    for (const auto& r : f.disk().requests)
      EXPECT_EQ(Request(r).TimeOutValue, Request(r).CurrentTaskFile[6] == 0xF4 ? 120u : 60u);
  }
}

TEST(SecureEraseCommands, SecurityBlocksAsSent) {
  // Traced control words: set-password flags 1,0,0,1 give 0x0000; 0,1,0,1 give 0x0100; 1,1,0,1
  // stay 0x0000; 1,0,1,0 give 0x0001. Erase-unit flags 0,1,1,0 give 0x0003, and 1,1,0,1 give
  // 0x0000.
  struct Case {
    const char* name;
    std::function<std::uint8_t(DiskDevice&, HANDLE, ReplyList&, const ATA_ADDRESSING&)> call;
    std::uint8_t command;
    std::uint16_t control;
    std::string password;  // the 32-byte field, as far as it is not zero
    std::uint16_t identifier;
  } cases[] = {
      {"user password, high",
       [](DiskDevice& d, HANDLE h, ReplyList& r, const ATA_ADDRESSING& a) {
         return d.SecuritySetPassword(h, r, a, 1, 0, 0, 1, "", "tamarind", 0);
       },
       0xF1, 0x0000, "tamarind", 0},
      {"maximum level needs high off",
       [](DiskDevice& d, HANDLE h, ReplyList& r, const ATA_ADDRESSING& a) {
         return d.SecuritySetPassword(h, r, a, 0, 1, 0, 1, "", "pw", 0x1234);
       },
       0xF1, 0x0100, "pw", 0x1234},
      {"maximum with high stays high",
       [](DiskDevice& d, HANDLE h, ReplyList& r, const ATA_ADDRESSING& a) {
         return d.SecuritySetPassword(h, r, a, 1, 1, 0, 1, "", "pw", 0);
       },
       0xF1, 0x0000, "pw", 0},
      {"master needs user off",
       [](DiskDevice& d, HANDLE h, ReplyList& r, const ATA_ADDRESSING& a) {
         return d.SecuritySetPassword(h, r, a, 1, 0, 1, 0, "", "m", 0);
       },
       0xF1, 0x0001, "m", 0},
      {"a long password gives its first 32 bytes",
       [](DiskDevice& d, HANDLE h, ReplyList& r, const ATA_ADDRESSING& a) {
         // Only the first 32 of the 40 characters fit the password field.
         return d.SecuritySetPassword(h, r, a, 1, 0, 0, 1, "", std::string(40, 'L'), 0);
       },
       0xF1, 0x0000, std::string(32, 'L'), 0},
      {"a blank password gives way to the hexadecimal text",
       [](DiskDevice& d, HANDLE h, ReplyList& r, const ATA_ADDRESSING& a) {
         // A blank password falls back to the hex text: 0x41, 0x42, and the lone 4 as 0x40, which
         // are the bytes of "AB@".
         return d.SecuritySetPassword(h, r, a, 1, 0, 0, 1, "41 42 4", "   ", 0);
       },
       0xF1, 0x0000, "AB@", 0},
      {"enhanced master erase",
       [](DiskDevice& d, HANDLE h, ReplyList& r, const ATA_ADDRESSING& a) {
         return d.SecurityEraseUnit(h, r, a, 0, 1, 1, 0, "", "m");
       },
       0xF4, 0x0003, "m", 0},
      {"normal user erase",
       [](DiskDevice& d, HANDLE h, ReplyList& r, const ATA_ADDRESSING& a) {
         return d.SecurityEraseUnit(h, r, a, 1, 1, 0, 1, "", "tamarind");
       },
       0xF4, 0x0000, "tamarind", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScriptedDiskFixture f;
    DiskDevice d;
    // The 0xEE left in the write buffer lets the reserved-byte and cleared-buffer checks catch
    // leftovers.
    std::memset(d.WriteBuffer(), 0xEE, 512);  // what earlier transfers left there
    Addressing a;
    ReplyList replies{{"earlier", clWhite}};
    ASSERT_EQ(c.call(d, f.handle, replies, a.address), kResultPass);
    EXPECT_TRUE(replies.empty());
    ASSERT_EQ(f.disk().requests.size(), 1u);
    const auto& sent = f.disk().last().dataOut;
    ASSERT_EQ(sent.size(), 512u);
    EXPECT_EQ(Request(f.disk().last()).CurrentTaskFile[6], c.command);
    // The block holds the control word in bytes 0 and 1, the password in bytes 2 to 33 and the
    // identifier in bytes 34 and 35, words low byte first, with bytes 36 to 511 zero.
    EXPECT_EQ(sent[0] | sent[1] << 8, c.control);
    std::vector<std::uint8_t> field(32, 0);
    std::memcpy(field.data(), c.password.data(), c.password.size());
    EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + 2, sent.begin() + 34), field);
    EXPECT_EQ(sent[34] | sent[35] << 8, c.identifier);
    for (int i = 36; i < 512; ++i) ASSERT_EQ(sent[i], 0) << "reserved byte " << i;
    // After the command the first 36 bytes of the write buffer are zero again, so neither the
    // control word, the password nor the identifier stays there.
    for (int i = 0; i < 36; ++i) ASSERT_EQ(d.WriteBuffer()[i], 0) << "left in the write buffer: " << i;
  }
}

TEST(SecureEraseCommands, TwoAttemptsWithoutWait) {
  testing_support::ScriptedDiskFixture f;
  f.disk().fallback = Refused();
  DiskDevice d;
  Addressing a;
  ReplyList replies;
  const double start = f.clock.clock.Seconds();
  EXPECT_EQ(d.SecurityErasePrepare(f.handle, replies, a.address), kAtaFailed);
  EXPECT_EQ(f.disk().requests.size(), 2u);
  EXPECT_EQ(testing_support::ReplyGroups(replies), (std::vector<std::string>{"send", "return", "send", "return"}));
  // Both attempts are made with no wait between them: the virtual clock has not moved.
  EXPECT_DOUBLE_EQ(f.clock.clock.Seconds(), start);
  // the other way round: the second attempt passes
  f.disk().fallback = {};
  f.disk().script.push_back(Refused());
  replies = {{"earlier", clWhite}};
  EXPECT_EQ(d.SecurityErasePrepare(f.handle, replies, a.address), kResultPass);
  EXPECT_TRUE(replies.empty());
}

// --- the password in the device's buffers, over every transport ------------------------------

// One way to the drive: the disk's port and the addressing values that choose the transport.
struct EraseRoute {
  const char* name;
  const char* port;
  const char* bridge;
  // osCode, buffered, isScsi, isUsbSas and isRaid are copied into ATA_ADDRESSING to choose the
  // transport; port and bridge go into the machine description.
  std::int32_t osCode, buffered, isScsi, isUsbSas, isRaid;
};
// Seven routes in all: ATA and SCSI pass-through each in buffered and direct form, IDE with its
// own osCode 5, and two miniports.
const EraseRoute kEraseRoutes[] = {
    {"ATA pass-through, buffered", "ata", nullptr, kWindows7, 1, 0, 0, 0},
    {"ATA pass-through, direct", "ata", nullptr, kWindows7, 0, 0, 0, 0},
    {"IDE pass-through", "ide", nullptr, 5, 0, 0, 0, 0},
    {"SCSI pass-through, buffered", "sat", "lenient", kWindows7, 1, 0, 1, 0},
    {"SCSI pass-through, direct", "sat", "lenient", kWindows7, 0, 0, 1, 0},
    {"CMD_IDE miniport", "cmd-ide", nullptr, kWindows7, 0, 1, 0, 0},
    {"LSILOGIC miniport", "lsilogic", nullptr, kWindows7, 0, 0, 0, 1},
};

// True when `bytes` hold `needle` anywhere.
bool Holds(const std::uint8_t* bytes, std::size_t size, const std::string& needle) {
  // A null buffer, or one shorter than the needle, cannot hold it; otherwise every start offset is
  // compared.
  if (!bytes || size < needle.size()) return false;
  for (std::size_t at = 0; at + needle.size() <= size; ++at)
    if (std::memcmp(bytes + at, needle.data(), needle.size()) == 0) return true;
  return false;
}

// The device's buffers that still hold `password`, by name.
std::vector<std::string> BuffersHolding(const DiskDevice& d, const std::string& password) {
  // Scans every buffer the device exposes at its full capacity, each slot and the raw transport
  // area, so a password left in any unused tail is found too. A slot holding it adds one "slot"
  // entry.
  std::vector<std::string> found;
  auto check = [&](const char* name, const std::uint8_t* bytes, std::size_t size) {
    if (Holds(bytes, size, password)) found.push_back(name);
  };
  check("read buffer", d.ReadBuffer(), d.ReadCapacity());
  check("second read buffer", d.SecondReadBuffer(), d.ReadCapacity());
  check("write buffer", d.WriteBuffer(), d.WriteCapacity());
  check("write save buffer", d.WriteSaveBuffer(), d.WriteSaveCapacity());
  check("request buffer", d.RequestBuffer(), d.RequestCapacity());
  for (int i = 0; i < kSlotCount; ++i) check("slot", d.Slot(i).data, d.Slot(i).capacity);
  check("transport area", reinterpret_cast<const std::uint8_t*>(&d.TransportArea()), sizeof(DEVICE_TRANSPORT_AREA));
  return found;
}

TEST(SecureErase, NoTransportKeepsThePasswordInABufferAfterSuccessOrFailure) {
  const std::string password = "Pw-in-no-buffer-7";
  struct Outcome {
    const char* name;
    json faults;
  } outcomes[] = {
      {"success", json::object()},
      {"ERASE UNIT refused (the password is removed again)", {{"error", {{"command", "0xF4"}}}}},
      {"every security command refused", {{"error", {{"command", "0xF1"}}}}},
  };
  // Every route meets every outcome, 7 × 3 = 21 runs, each with its own machine and clock.
  for (const auto& route : kEraseRoutes) {
    for (const auto& outcome : outcomes) {
      SCOPED_TRACE(std::string(route.name) + ", " + outcome.name);
      json disk = {{"number", 0}, {"transport", route.port},
                   {"drive", {{"sectors", 4096}, {"faults", outcome.faults}}}};
      if (route.bridge) disk["bridge"] = route.bridge;
      testing_support::TempMachine machine(
          json{{"disks", json::array({disk})}, {"settings", {{"secureErasePassword", password}}}});
      win32::ScopedVirtualClock clock;
      // The disk is opened here and the handle passed in, so the handle overload of SecureErase is
      // used with this route's addressing.
      HANDLE h = CreateFileA(kPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      Addressing a;
      SCSI_ADDRESS scsiAddress{sizeof(SCSI_ADDRESS), 0, 0, 1, 0};
      a.address.osCode = route.osCode;
      a.address.bufferedIoctl = route.buffered;
      a.address.isScsi = route.isScsi;
      a.address.isUsbSas = route.isUsbSas;
      a.address.isRaid = route.isRaid;
      a.address.scsiAddress = &scsiAddress;
      DiskDevice d;
      ReplyList replies;
      const std::uint8_t result = d.SecureErase(h, replies, a.address);
      CloseHandle(h);
      // Each route reaches the security commands (IDE carries no outgoing data, so it fails there).
      if (outcome.faults.empty() && std::string(route.port) != "ide")
        EXPECT_EQ(result, kResultPass);
      else
        EXPECT_NE(result, kResultPass);
      // Whatever the result, no buffer and no reply line may hold the password.
      EXPECT_EQ(BuffersHolding(d, password), std::vector<std::string>{});
      EXPECT_FALSE(AnyLineHolds(replies, password));
    }
  }
}

// --- the machine's volumes after the erase ----------------------------------------------------

TEST(SecureErase, ASuccessfulEraseLeavesTheDisksVolumesGoneAndAnnouncedAsRemoved) {
  struct Case {
    const char* name;
    json faults;
    bool erased;
  } cases[] = {
      {"success", json::object(), true},
      {"ERASE UNIT refused", {{"error", {{"command", "0xF4"}}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Disk 0 carries D: and E:, disk 1 carries C:, and only disk 0 is erased.
    testing_support::TempMachine machine(json{
        {"disks",
         {{{"number", 0}, {"transport", "ata"}, {"drive", {{"sectors", 4096}, {"faults", c.faults}}}},
          {{"number", 1}, {"transport", "ata"}, {"drive", {{"sectors", 4096}}}}}},
        {"volumes",
         {{{"root", "C:\\"}, {"disk", 1}},
          {{"root", "D:\\"}, {"disk", 0}},
          {{"root", "E:\\"}, {"disk", 0}, {"partition", 2}}}}});
    win32::ScopedVirtualClock clock;
    // A file on D: whose disappearance shows the volume went with the erase.
    HANDLE file = CreateFileA("D:\\data.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    std::vector<std::pair<WPARAM, DWORD>> heard;  // event and unit mask
    // Records the event and volume unit mask of each WM_DEVICECHANGE broadcast while the erase
    // runs.
    const int receiver = win32::AddBroadcastReceiver([&](UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == WM_DEVICECHANGE)
        heard.emplace_back(wParam, reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam)->dbcv_unitmask);
    });
    ReplyList replies;
    DiskDevice d;
    Addressing a;
    const std::uint8_t result = d.SecureErase(AnsiString(kPath), replies, a.address);
    win32::RemoveBroadcastReceiver(receiver);

    char roots[64] = {};
    const DWORD n = GetLogicalDriveStringsA(sizeof roots, roots);
    std::vector<std::string> listed;
    // roots holds null-terminated strings ending with an empty one; each step skips a string and
    // its terminator.
    for (DWORD at = 0; at < n && roots[at]; at += static_cast<DWORD>(std::strlen(roots + at)) + 1)
      listed.emplace_back(roots + at);
    if (c.erased) {
      EXPECT_EQ(result, kResultPass);
      EXPECT_EQ(listed, (std::vector<std::string>{"C:\\"}));
      // Unit-mask bit n is drive letter A plus n, so 1u << 3 is D: and 1u << 4 is E:, each
      // announced once as removed, in that order.
      EXPECT_EQ(heard, (std::vector<std::pair<WPARAM, DWORD>>{{DBT_DEVICEREMOVECOMPLETE, 1u << 3},
                                                               {DBT_DEVICEREMOVECOMPLETE, 1u << 4}}));
      EXPECT_EQ(CreateFileA("D:\\data.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                INVALID_HANDLE_VALUE);
      // With the volume gone, opening its file fails with ERROR_PATH_NOT_FOUND.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
      EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_NO_ROOT_DIR);
      // A replug brings no file system back.
      ASSERT_TRUE(machine->UnplugDisk(0));
      ASSERT_TRUE(machine->ReplugDisk(0));
      // E: was partition 2 of the erased disk and still has no root after the replug.
      EXPECT_EQ(GetDriveTypeA("E:\\"), DRIVE_NO_ROOT_DIR);
    } else {
      EXPECT_NE(result, kResultPass);
      EXPECT_EQ(listed, (std::vector<std::string>{"C:\\", "D:\\", "E:\\"}));
      // A refused erase leaves all three volumes listed, announces nothing and keeps the file
      // readable.
      EXPECT_TRUE(heard.empty());
      HANDLE again = CreateFileA("D:\\data.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      EXPECT_NE(again, INVALID_HANDLE_VALUE);
      CloseHandle(again);
    }
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_FIXED) << "the other disk keeps its volume";
  }
}

TEST(HexTextToBytes, PairsOfDigits) {
  // Traced: spaces are skipped and digits are taken in pairs, in either case, so "1 2 3" gives
  // 0x12 then 0x30, with the lone last digit as the high nibble. "zz12" shows a non-hex pair
  // giving 0x00. max caps the bytes written, so "0102030405" with 2 writes 0x01 and 0x02. Empty
  // text, or max 0, writes nothing.
  struct Case {
    const char* text;
    std::int32_t max;
    std::vector<std::uint8_t> bytes;  // the first bytes of a destination filled with 0xEE
  } cases[] = {
      {"1 2 3", 32, {0x12, 0x30, 0xEE}},
      {"  ab CD", 32, {0xAB, 0xCD, 0xEE}},
      {"zz12", 32, {0x00, 0x12, 0xEE}},
      {"0102030405", 2, {0x01, 0x02, 0xEE}},
      {"", 32, {0xEE}},
      {"7", 0, {0xEE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DiskDevice d;
    // Eight bytes of 0xEE, so any byte the call does not write stays 0xEE.
    std::vector<std::uint8_t> destination(8, 0xEE);
    d.HexTextToBytes(c.text, destination.data(), c.max);
    EXPECT_EQ(std::vector<std::uint8_t>(destination.begin(), destination.begin() + c.bytes.size()), c.bytes);
  }
}

}  // namespace
