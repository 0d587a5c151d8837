// Records shared by the device library, discovery, the test engines and the windows.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/AnsiString.h"

// Colours of the class library (0x00BBGGRR).
constexpr std::int32_t clRed = 0x0000FF;
constexpr std::int32_t clYellow = 0x00FFFF;
constexpr std::int32_t clAqua = 0xFFFF00;
constexpr std::int32_t clWhite = 0xFFFFFF;
constexpr std::int32_t clSkyBlue = 0xF0CAA6;

// One log line of a device operation.
struct MESSAGE_REPLY {
  AnsiString text;         // the line as shown, without a line end
  std::int32_t colour = 0; // clRed, clYellow, clAqua, clWhite or clSkyBlue
};
using ReplyList = std::vector<MESSAGE_REPLY>;

// One entry of a write history.
struct ACCESS_STEP {
  std::uint64_t offset = 0;  // byte offset of the transfer in the target
  std::uint32_t length = 0;  // transfer length in bytes; 0 is skipped by a replay
  AnsiString timeStamp;      // "mmddhhnnsszzz", the text stamped into every sector of the transfer
};

// The critical section the test records hand to the engines.
struct CRITICAL_SECTION;

// Test parameters; a flag counts as on only when it is exactly 1, except continueOnError.
struct PARAM_LIST {
  std::int32_t testKind = 0;  // 1 sequential read, 2 sequential write, 3 random read, 4 random write
  std::int32_t startLba = 0;
  std::int32_t endLba = 0;
  std::int32_t transferKb = 0;
  std::int32_t amountMb = 0;
  std::int32_t timeLimitSec = 0;
  std::int32_t commandsPerPass = 0;
  std::int32_t passCount = 0;
  std::uint8_t writeOnly = 0;
  std::int32_t transferSectors = 0;
  std::int32_t maxRateKbps = 0;
  std::int32_t minRateKbps = 0;
  std::int32_t spare1 = 0, spare2 = 0, spare3 = 0, spare4 = 0;
  std::uint8_t continueOnError = 0;
  std::int32_t maxAccessMs = 0;
  std::int32_t minAccessMs = 0;
  std::uint8_t randomData = 0;
  std::uint8_t randomPattern = 0;
  std::uint8_t useAtaCommands = 0;
  std::int32_t ataTimeoutSec = 0;
  std::uint8_t bufferedPassThrough = 0;
  std::uint8_t directPortFollowUp = 0;
  std::uint8_t flushByAta = 0;
  std::uint8_t forceUnitAccess = 0;
  std::uint8_t checksum = 0;
  std::uint8_t writeLbaTag = 0;
  std::uint8_t verifyLbaTag = 0;
  std::uint8_t flushEachWrite = 0;
  std::uint8_t resume = 0;
  std::uint8_t randomLength = 0;
  std::int32_t maxRandomSectors = 0;
  std::uint8_t recordHistory = 0;
  std::uint8_t replayHistory = 0;
  std::uint8_t writeTag = 0;
  std::int32_t tagValue = 0;
  std::uint8_t saveLog = 0;
  double delayMs = 0.0;
  std::uint8_t writeTimeStamp = 0;
  std::uint8_t verifyTimeStamp = 0;
  std::uint8_t powerOff = 0;
  std::uint16_t powerOffPort = 0;
  std::int32_t powerOffData = 0;
  std::uint8_t statusOverride = 0;
  double replayFactor = 0.0;
  std::int32_t readLimitMb = 0;
  std::int32_t writeLimitMb = 0;
  AnsiString logFilePath;
  AnsiString testFileName;
  std::uint64_t testFileSizeKb = 0;
  std::uint8_t senseRetry = 0;
  std::uint8_t accumulateTotals = 0;
  CRITICAL_SECTION* bufferLock = nullptr;
  CRITICAL_SECTION* replyLock = nullptr;
};

struct TEST_TOTALS {
  std::uint64_t bytes = 0;
  std::uint64_t failedCommands = 0;
  double seconds = 0.0;
  double rateKbps = 0.0;
};

// The two write records carry the read-back rate as a fifth field.
struct WRITE_TEST_TOTALS : TEST_TOTALS {
  double readRateKbps = 0.0;
};

struct RUN_TOTALS {
  WRITE_TEST_TOTALS seqWriteTotals;
  TEST_TOTALS seqReadTotals;
  WRITE_TEST_TOTALS randomWriteTotals;
  TEST_TOTALS randomReadTotals;
};

// The result record of one test run.
struct REPLY_LIST {
  ReplyList replies;
  ReplyList sideReplies;
  std::vector<ACCESS_STEP> seqWriteHistory;
  std::vector<ACCESS_STEP> randomWriteHistory;
  RUN_TOTALS totals;
  std::int32_t statusCode = 0;
  std::int32_t statusCount = 0;
  std::uint64_t currentLba = 0;
  double progress = 0.0;
  std::int32_t passNumber = 0;
  std::uint64_t resumeOffset = 0;
  std::uint32_t resumeLength = 0;
  std::uint8_t result = 0;
  std::function<void()> onComplete;

  // Before each run: lists emptied, counters and result 0; onComplete is set by the caller.
  void Reset() {
    auto keep = std::move(onComplete);
    *this = REPLY_LIST{};
    onComplete = std::move(keep);
  }
};

// The parsed IDENTIFY DEVICE data.
struct IDENTIFY {
  std::uint8_t valid = 0;
  AnsiString serialNumber;
  AnsiString firmwareRevision;
  AnsiString modelNumber;  // always 40 characters, not trimmed
  AnsiString modelVendor;
  AnsiString modelProduct;
  AnsiString worldWideName;
  AnsiString additionalProductId;
  std::uint64_t maxLba28 = 0;
  std::uint64_t maxLba48 = 0;
  std::uint8_t securityFeatureSupported = 0;
  std::uint8_t securitySupported = 0;
  std::uint8_t securityFeatureEnabled = 0;
  std::uint8_t securityEnabled = 0;
  std::uint8_t securityLocked = 0;
  std::uint8_t securityFrozen = 0;
  std::uint8_t securityCountExpired = 0;
  std::uint8_t securityLevelMaximum = 0;
  std::uint8_t supports48Bit = 0;
  std::int32_t capacityGB = 0;
  std::uint8_t isSolidState = 0;
};

// One logical drive.
struct DRIVE_NAME_LETTER {
  std::string physicalDrivePath;  // "\\.\PhysicalDriveN"
  std::string root;               // "C:\"
  std::int32_t driveType = 0;     // GetDriveTypeA value
};
