// The emulated drive as a disk's "drive" object describes it. Every key is optional.
//
//   "model"                text, IDENTIFY words 27-46 (40 characters, blank-padded, cut at 40)
//   "serial"               text, words 10-19 (20 characters)
//   "firmware"             text, words 23-26 (8 characters)
//   "additionalProductId"  text, words 170-173 (8 characters)
//   "sectors"              user-addressable sectors of 512 bytes (default 250069680)
//   "lba48"                48-bit address feature set (default true); without it words 100-103 are
//                          0 and the 48-bit commands are refused with ABRT
//   "wwn"                  world wide name, 16 hexadecimal digits ("5001B448B1C2D3E4"), words
//                          108-111, most significant word first; absent: no world wide name
//   "rotationRate"         word 217 (default 1: solid state; e.g. 7200 for a disk)
//   "security":            {"supported": true, "enabled": false, "locked": false, "frozen": false,
//                           "countExpired": false, "levelMax": false}
//                          words 82 bit 1, 85 bit 1, 128 bits 0-4 and 8; further keys:
//                          "userPassword": text (the password of a drive described as enabled),
//                          "masterPassword": text (default empty), "masterIdentifier": word 92
//                          (default 0xFFFE), "eraseSeconds": how long SECURITY ERASE UNIT takes
//                          (default 2.0; word 89 gives it in units of 2 minutes). A password is
//                          its first 32 bytes, zero-padded. Once the drive has changed its
//                          security state it keeps it in <name>.security.json beside its image,
//                          which then outweighs enabled, locked, levelMax and the passwords here.
//                          A drive described as enabled starts locked, as after a power-up.
//   "identifyWords":       {"<word 0-254>": value} replaces whole words after the page is built and
//                          before the checksum; a value is a number or a "0x..." text
//   "identifyRaw":         1024 hexadecimal digits (blanks allowed): the 512 bytes IDENTIFY answers,
//                          exactly as given (no signature, no checksum added)
//   "badIdentifyChecksum": true: byte 511 is off by one, so the page no longer sums to 0
//   "noIdentifySignature": true: word 255 is 0 (no 0xA5 signature, no checksum)
//   "smart": {
//     "enabled":     SMART operations enabled at power-on (default true)
//     "attributes":  [{"id": 9, "current": 100, "worst": 100, "raw": 1234, "threshold": 0,
//                      "flags": 50, "reserved": 0}]  (at most 30; worst defaults to current,
//                     current to 100, flags to 0x32, raw, threshold and reserved to 0; "threshold":
//                     null leaves the attribute out of READ ATTRIBUTE THRESHOLDS); absent: a small
//                     default table. The drive counts its own traffic on top of the raw values:
//                     0xE1 (written) and 0xF2 (read) in units of 32 MB, 0xF1 (written) in the
//                     drive type's unit (WrittenUnitSectors in Smart.h: 32 KB on the maker's
//                     BRELLIX 2.0 boards, in which a described 0xF1 raw is given too, else 32 MB),
//                     0x0C (power cycles); the counts persist in <name>.smart.json beside its image.
//     "badChecksum": true: byte 511 of READ DATA and READ THRESHOLDS is off by one
//   }
//   "timing": {  how long the drive takes (time passes on the platform's clock: the host's in the
//                program, a virtual one in tests), for its commands and for the reads and writes
//                of the files on its volumes; a command ends its time after its start (when it
//                came, or when the drive's work before it was done), however long the work took
//     "megabytesPerSecond":  media transfer rate, MB of 1 000 000 bytes (default 550: a SATA 6 Gb/s
//                            SSD; 160 for a drive whose rotationRate is not 1: a 7200-rpm disk);
//                            0: transfers take no time (with a latency of 0, a drive that only
//                            spends the time its "slow" faults give)
//     "latencyMicroseconds": time every command takes besides its transfer (default 50; 12700 for a
//                            rotating disk: average seek and half a turn at 7200 rpm)
//   }
//   "faults": {
//     "slow":      {"command": "0x25", "seconds": 5.0}          the command takes that long
//     "error":     {"command": "0xEC", "error": 4}              ERR with that error byte, no data
//     "shortData": {"command": "0xEC", "bytes": 0}              data-in moves at most that many bytes
//                  each of the three may also be a list, carry "features" (e.g. "0xD1" to single
//                  out one SMART sub-command) and "times" (how many commands it hits; default -1,
//                  every one)
//     "badRanges": [{"first": 1000, "last": 1099, "error": 64, "write": false}]
//                  reads touching the range fail at its first LBA they reach (error default 0x40
//                  UNC); with "write": true writes fail there too
//     "gone":      true: the drive has vanished (every command fails, Present() is false); or
//                  {"afterCommands": N}: it vanishes after answering N commands
//     the faults of the data a drive stores and returns (WriteFaults.cpp); each may be a list and
//     carries "first" and "last" (the LBAs it covers; default every LBA) and "times" (commands it
//     hits; default -1, every one):
//     "droppedWrite": {}              a write touching the range is reported done, nothing stored
//     "tornWrite":    {"sectors": 1}  a write touching the range stores only its first sectors
//     "bitFlip":      {}              a read returns the first sector it covers in the range with
//                                     bit 0 of its byte 100 flipped (the stored data stays good)
//     "senseWords":   [9221, 0]       the answers of successive vendor sense requests, before the
//                                     drive's own word of its last error
//     A failing write is a "badRanges" entry with "write": true (its sense word follows its error
//     byte); a failing FLUSH CACHE an "error" fault of command "0xE7".
//   }
//   "vendor": {  the maker's vendor-unique answers. Only a drive of the maker's supported lines
//                (model beginning "VANTREL QX" or "Zelvo") answers the vendor commands; any other
//                drive aborts them, whatever this object says.
//     "firmwareName":    text of at most 8 characters, bytes 0-7 of the firmware-name answer
//                        (default: "firmware")
//     "board":           hardware information: board name (default "BRELLIX")
//     "hardwareVersion": hardware version text (default "2.0")
//     "labels":          the six label texts (default "AGING", "SUBTRACK", "BLOCKNO",
//                        "1ST ECTABLESIZE", "1ST VACTABLESIZE", "USEBLOCKPAIRNO")
//     "tables":          {"aging": "1.0", "subtrack": 8, "blockNo": 4096, "ecTableSize": 512,
//                         "vacTableSize": 1024, "useBlockPairNo": 2040}: the six value texts, each a
//                        number or a text written as given (absent: an empty field)
//                        board, version, labels and values are 16-byte fields: at most 16 characters
//     "temperature":     temperature state, 32 bits (0 low, 255 high; default 0)
//     "linkSpeed":       SATA link speed code, 32 bits (1: 1.5G, 2: 3G, 3: 6G; default 3)
//     "reservedSpace":   available reserved space in percent, 32 bits (default 100)
//     "eeprom":          {"serial": text (default: "serial"), "pcba": text (default "")}, at most
//                        32 characters each; the EEPROM's world wide name is "wwn"
//     "malformed":       {"<answer>": "badTag" | "short" | "garbage"} for the answers
//                        "firmwareName", "hardwareInfo", "temperature", "linkSpeed",
//                        "reservedSpace", "sense" and "eeprom": "badTag" (status answers: the tag
//                        bytes in the wrong order; hardware information: empty label fields),
//                        "short" (the data phase stops after 16 bytes), "garbage" (bytes of no
//                        meaning in place of the answer)
//   }
// Sectors are always 512 bytes.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace drive {

constexpr std::uint32_t kSectorSize = 512;

struct SecurityDescription {
  bool supported = true;
  bool enabled = false;
  bool locked = false;
  bool frozen = false;
  bool countExpired = false;
  bool levelMax = false;
  std::string userPassword;
  std::string masterPassword;
  std::uint16_t masterIdentifier = 0xFFFE;
  double eraseSeconds = 2.0;
};

struct SmartAttribute {
  std::uint8_t id = 0;
  std::uint16_t flags = 0x0032;
  std::uint8_t current = 100;
  std::uint8_t worst = 100;
  std::uint64_t raw = 0;  // 48 bits used
  std::uint8_t threshold = 0;
  bool hasThreshold = true;  // false: no entry in READ ATTRIBUTE THRESHOLDS
  std::uint8_t reserved = 0;
};

struct SmartDescription {
  bool enabled = true;
  std::vector<SmartAttribute> attributes;
  bool badChecksum = false;
};

// One fault aimed at a command (and, when given, at one features value).
struct CommandFault {
  std::uint8_t command = 0;
  std::optional<std::uint8_t> features;
  int times = -1;  // commands it still hits; -1: every one
  double seconds = 0.0;     // "slow"
  std::uint8_t error = 0;   // "error"
  std::uint32_t bytes = 0;  // "shortData"
};

struct BadRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint8_t error = 0x40;
  bool write = false;
};

// One fault of the stored or returned data (WriteFaults.cpp).
struct DataFault {
  std::uint64_t first = 0;
  std::uint64_t last = UINT64_MAX;
  int times = -1;              // commands it still hits; -1: every one
  std::uint32_t sectors = 0;   // "tornWrite": sectors stored of each command
};

struct FaultDescription {
  std::vector<CommandFault> slow;
  std::vector<CommandFault> error;
  std::vector<CommandFault> shortData;
  std::vector<BadRange> badRanges;
  bool gone = false;
  std::optional<std::uint64_t> goneAfterCommands;
  std::vector<DataFault> droppedWrites;
  std::vector<DataFault> tornWrites;
  std::vector<DataFault> bitFlips;
  std::vector<std::uint16_t> senseWords;
};

// Reads the faults of the stored and returned data into `d` (WriteFaults.cpp). Throws
// DescriptionFault (below) with the pointer of the value inside "faults".
void ReadDataFaults(const nlohmann::json& faults, FaultDescription& d);

// The answers a malformed-answer entry can spoil.
enum class VendorAnswer { FirmwareName, HardwareInfo, Temperature, LinkSpeed, ReservedSpace, Sense, Eeprom };
enum class Malformation { None, BadTag, Short, Garbage };

struct VendorDescription {
  std::string firmwareName;  // default: the drive's "firmware"
  std::string board = "BRELLIX";
  std::string hardwareVersion = "2.0";
  std::array<std::string, 6> labels = {"AGING", "SUBTRACK", "BLOCKNO", "1ST ECTABLESIZE", "1ST VACTABLESIZE",
                                       "USEBLOCKPAIRNO"};
  std::array<std::string, 6> values;  // aging, subtrack, blockNo, ecTableSize, vacTableSize, useBlockPairNo
  std::uint32_t temperature = 0;
  std::uint32_t linkSpeed = 3;
  std::uint32_t reservedSpace = 100;
  std::string eepromSerial;  // default: the drive's "serial"
  std::string pcba;
  std::map<VendorAnswer, Malformation> malformed;
};

// The drive's pace: every command takes the latency, a read or write also its bytes at the rate.
struct TimingDescription {
  double bytesPerSecond = 550e6;  // 0: no transfer time
  double latencySeconds = 50e-6;
};

struct DriveDescription {
  std::string model;
  std::string serial;
  std::string firmware;
  std::string additionalProductId;
  std::uint64_t sectors = 250069680;
  bool lba48 = true;
  std::optional<std::uint64_t> wwn;
  std::uint16_t rotationRate = 1;
  SecurityDescription security;
  std::map<int, std::uint16_t> identifyWords;
  std::optional<std::array<std::uint8_t, 512>> identifyRaw;
  bool badIdentifyChecksum = false;
  bool noIdentifySignature = false;
  SmartDescription smart;
  FaultDescription faults;
  VendorDescription vendor;
  TimingDescription timing;
};

// A "drive" object that cannot stand. what(): "the drive description of <stateName>: <problem>";
// Pointer() is the JSON pointer of the value inside the drive object ("" for the object itself).
class DescriptionFault : public std::runtime_error {
 public:
  DescriptionFault(const std::string& stateName, std::string pointer, std::string problem)
      : std::runtime_error("the drive description of " + stateName + ": " + problem),
        pointer_(std::move(pointer)), problem_(std::move(problem)) {}
  const std::string& Pointer() const { return pointer_; }
  const std::string& Problem() const { return problem_; }

 private:
  std::string pointer_;
  std::string problem_;
};

// Reads a "drive" object. Throws DescriptionFault naming `stateName` and the fault when a value is
// of the wrong type, out of range or malformed.
DriveDescription ParseDriveDescription(const nlohmann::json& description, const std::string& stateName);

}  // namespace drive
