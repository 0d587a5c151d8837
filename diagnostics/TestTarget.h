// The target of a test entry and the rules every test keeps with it: the raw drive (sized by
// IDENTIFY, or by its geometry) or a test file on one of the drive's own volumes. The entry runs
// its engine through RunOnTarget, which resolves the target, opens it, hands the engine the open
// handles and the target's size, and closes everything afterwards.
//
// Test files: a name stays on its volume (no "..", no second ':', no leading "\\"); a name with a
// drive letter must name a volume of the tested drive; ATA commands (which address the drive, not
// the file) are refused with a test file; a file that exists and was not created by this program
// is never resized, overwritten or deleted (the run ends with 8 and a red line naming it). A file
// this program creates carries a mark in its last sector (one whole sector of the volume's size,
// outside the area the engine is given; the file's size is whole sectors), so that a test file an
// interrupted run left behind is recognised and used again. It is created already marked: made and
// marked under a temporary name of its own ("<name>.~N"), then renamed. The mark is the file's
// first write, made at its place before the file is sized, so a file this program creates or
// resizes is empty or marked at every moment; a run that creates a test file first deletes every
// "<name>.~N" that is empty or marked (what interrupted creations left), never one holding data of
// its own; the temporary a run made itself goes when the run ends, whatever a failed creation left
// in it. Only a file so marked, or created by this run, is deleted at the end; every handle on
// the file is closed first, on every way out of the run; a link is never followed, used or deleted.
//
// The raw drive's size: IDENTIFY's sector count x 512, else the geometry's size, with the
// geometry's rounding made good (FullTargetBytes) but never past the drive's own end.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "device/AtaAddressing.h"
#include "device/DiskDevice.h"
#include "device/Records.h"

namespace diagnostics {

struct TARGET_REQUEST {
  const char* command = "";        // the entry's name in its lines: "CommandRunner-" + command
  std::string devicePath;
  std::string testFileName;        // empty or blank: the raw drive
  std::uint64_t testFileSizeKb = 0;
  bool rawWithoutVolume = true;    // a name on a drive without volumes: the raw drive, or (false) result 0
  std::uint8_t randomAccess = 0;   // the form of the test-file open
  bool ataCommands = false;        // the engine's ATA-command setting: refused (8) with a test file
};

// What the engine gets: the handle it transfers on, the drive's handle for ATA commands, the
// target's size in bytes and the drive's bytes per sector.
struct OPEN_TARGET {
  HANDLE data = nullptr;
  HANDLE drive = nullptr;
  std::uint64_t totalBytes = 0;
  std::uint32_t bytesPerSector = 0;
  bool isFile = false;
};

using TargetEngine = std::function<std::uint8_t(const OPEN_TARGET&)>;

// The whole entry around an engine. Results besides the engine's: 8 for a test-file name that
// leaves its volume, names a drive letter not on this drive or names a file of someone else (or a
// link), for ATA commands with a test file and for a test file too small for its mark; 0
// when the drive's volumes cannot be looked up (or, without rawWithoutVolume, the drive has none);
// 10, 2, 119, 133 from the opens; 10 for a volume that is not ready; 11 when the geometry cannot be
// read; 119 after an exception (with the red lines "CommandRunner-<command> ... Exception Error").
std::uint8_t RunOnTarget(DiskDevice& device, ReplyList& replies, const TARGET_REQUEST& request,
                         const ATA_ADDRESSING& address, const TargetEngine& engine);

// Marks an existing file as a test file of this program, as a run that created it would: its last
// whole sector (of `bytesPerSector`, at least 512 bytes) receives the mark. For tools that hand the
// test a prepared file. False when the file cannot be written or is smaller than two sectors.
bool MarkAsTestFile(const std::string& windowsPath, std::uint32_t bytesPerSector = 512);

// The addressing values an entry hands IDENTIFY and its engine, from the drive record's values.
ATA_ADDRESSING EntryAddress(std::uint8_t* previousRegisters, std::uint8_t* currentRegisters, std::int32_t legacyPort1,
                            std::int32_t legacyPort2, std::uint8_t legacyPortFlag, std::int32_t ataTimeoutSec,
                            std::uint8_t isScsi, SCSI_ADDRESS* scsiAddress, std::int32_t osCode,
                            std::uint8_t isUsbSas, std::uint8_t isRaid);

// True when `name` stays on the volume it is put on.
bool StaysOnItsVolume(const AnsiString& name);

}  // namespace diagnostics
