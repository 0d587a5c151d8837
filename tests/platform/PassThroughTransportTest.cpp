// Which pass-through requests each disk transport answers, a drive that has gone, and the time a
// slow command takes.
#include "platform/win32/clock.h"
#include "tests/platform/PassThroughFixture.h"

using namespace passthrough_test;

namespace {

// One request form: its name and a factory for a fresh identify block of that form. The order of
// kKinds is the column order of the table below and of own.
struct Kind {
  const char* name;
  Block (*make)();
};
const Kind kKinds[] = {
    {"ATA", [] { return AtaBlock(ATA_FLAGS_DATA_IN, 512, kIdentifyImage); }},
    {"ATA direct", [] { return AtaDirectBlock(ATA_FLAGS_DATA_IN, 512, kIdentifyImage); }},
    {"IDE", [] { return IdeBlock(kIdentifyImage, 512); }},
    {"SCSI", [] { return ScsiBlock(kIdentifyCdb, SCSI_IOCTL_DATA_IN, 512); }},
    {"SCSI direct", [] { return ScsiDirectBlock(kIdentifyCdb, SCSI_IOCTL_DATA_IN, 512); }},
    {"CMD_IDE", [] { return CmdIdeBlock(2, {0, 0, 0, 0, 0, 0xA0, 0xEC, 0, 0, 0, 0, 0}, 512); }},
    {"LSILOGIC", [] { return LsiBlock(kIdentifyCdb, 0x10, 512); }},
};

// Marks a cell whose request must succeed and reach the drive exactly once.
constexpr DWORD OK = 0;
// A SCSI target that does not translate ATA PASS-THROUGH: the request succeeds with CHECK CONDITION.
constexpr DWORD kUnknownOpcode = 0xFFFF;

}  // namespace

// Each row gives, in kKinds order, what one transport does with each form: OK, a GetLastError
// code, or kUnknownOpcode for a SCSI request answered with CHECK CONDITION.
TEST_F(PassThroughTest, EachTransportAnswersOnlyItsOwnRequests) {
  // Rows: ATA, ATA direct, IDE, SCSI, SCSI direct, CMD_IDE, LSILOGIC.
  const std::map<std::string, std::vector<DWORD>> expected = {
      {"ata", {OK, OK, OK, OK, OK, ERROR_INVALID_FUNCTION, ERROR_INVALID_FUNCTION}},
      {"ide",
       {ERROR_INVALID_FUNCTION, ERROR_INVALID_FUNCTION, OK, ERROR_INVALID_FUNCTION, ERROR_INVALID_FUNCTION,
        ERROR_INVALID_FUNCTION, ERROR_INVALID_FUNCTION}},
      {"sat",
       {ERROR_NOT_SUPPORTED, ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION, OK, OK, ERROR_INVALID_FUNCTION,
        ERROR_INVALID_FUNCTION}},
      {"cmd-ide",
       {ERROR_NOT_SUPPORTED, ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION, kUnknownOpcode, kUnknownOpcode, OK,
        ERROR_INVALID_FUNCTION}},
      {"lsilogic",
       {ERROR_NOT_SUPPORTED, ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION, kUnknownOpcode, kUnknownOpcode,
        ERROR_INVALID_FUNCTION, OK}},
  };
  // The map key is the transport name, and row[k] is read by position, so every row needs one
  // entry per kKinds element.
  for (const auto& [transport, row] : expected) {
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
      SCOPED_TRACE(transport + ": " + kKinds[k].name);
      auto& drive = Drive(transport);
      // seen is cleared for each cell so the count checks only this request.
      drive.seen.clear();
      auto b = kKinds[k].make();
      if (row[k] == OK) {
        DWORD returned = 0;
        EXPECT_TRUE(Send(transport, b, &returned));
        EXPECT_EQ(drive.seen.size(), 1u);
      } else if (row[k] == kUnknownOpcode) {
        DWORD returned = 0;
        EXPECT_TRUE(Send(transport, b, &returned));
        const auto* h = b.As<SCSI_PASS_THROUGH>();
        // Sense sits at a different offset in the buffered and direct forms.
        const std::size_t sense = b.code == IOCTL_SCSI_PASS_THROUGH ? kSptSense : kSptdSense;
        EXPECT_EQ(h->ScsiStatus, 2);
        EXPECT_EQ(b.bytes[sense + 1], 0x05);  // ILLEGAL REQUEST
        EXPECT_EQ(b.bytes[sense + 2], 0x20);  // invalid command operation code
        EXPECT_TRUE(drive.seen.empty());
      } else {
        ExpectRefused(transport, std::move(b), row[k]);
      }
    }
  }
}

TEST(PassThrough, AnUnknownTransportAnswersNothing) {
  testing_support::TempMachine odd(
      nlohmann::json::parse(R"({"disks": [{"number": 0, "transport": "firewire"}]})"));
  // The disk is opened by path directly, and every form must fail with ERROR_INVALID_FUNCTION.
  HANDLE h = CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    auto b = kind.make();
    DWORD returned = 0;
    // The input and output of the call share the block's buffer.
    EXPECT_FALSE(DeviceIoControl(h, b.code, b.bytes.data(), static_cast<DWORD>(b.bytes.size()), b.bytes.data(),
                                 static_cast<DWORD>(b.bytes.size()), &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  }
  CloseHandle(h);
}

TEST_F(PassThroughTest, ADriveThatHasGoneFailsEveryRequest) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    // kGone names a disk with no drive, and every form fails with ERROR_DEVICE_NOT_CONNECTED.
    ExpectRefused(kGone, kind.make(), ERROR_DEVICE_NOT_CONNECTED);
  }
  // A drive that leaves while its disk stays described.
  for (const auto& transport : kTransports) Drive(transport).present = false;
  // own[k] is the transport that answers kKinds[k]. A missing drive must fail even the requests
  // its transport would accept.
  const std::vector<std::string> own = {"ata", "ata", "ide", "sat", "sat", "cmd-ide", "lsilogic"};
  for (std::size_t k = 0; k < std::size(kKinds); ++k) {
    SCOPED_TRACE(kKinds[k].name);
    ExpectRefused(own[k], kKinds[k].make(), ERROR_DEVICE_NOT_CONNECTED);
  }
}

TEST_F(PassThroughTest, ASlowCommandTakesItsTimeAndStillSucceeds) {
  // Times are read from the scoped virtual clock, which each command advances by the drive's
  // answer.seconds.
  win32::ScopedVirtualClock clock;
  const std::vector<std::string> own = {"ata", "ata", "ide", "sat", "sat", "cmd-ide", "lsilogic"};
  for (std::size_t k = 0; k < std::size(kKinds); ++k) {
    SCOPED_TRACE(kKinds[k].name);
    auto& drive = Drive(own[k]);
    drive.answer.seconds = 75.5;
    auto b = kKinds[k].make();
    const double before = clock.clock.Seconds();
    DWORD returned = 0;
    EXPECT_TRUE(Send(own[k], b, &returned));
    // The elapsed virtual time must match 75.5 s to within 1e-6.
    EXPECT_NEAR(clock.clock.Seconds() - before, 75.5, 1e-6);
  }
}
