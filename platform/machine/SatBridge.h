// The SCSI target behind a disk's port as a SCSI pass-through request (or an "LSILOGIC" miniport
// request) reaches it: a SCSI / ATA Translation layer that turns ATA PASS-THROUGH (12) and (16)
// CDBs into ATA commands and their outcome into SCSI status and sense data.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/drive/AtaDrive.h"

namespace machine::sat {

constexpr std::uint8_t kStatusGood = 0x00;
constexpr std::uint8_t kStatusCheckCondition = 0x02;

constexpr std::uint8_t kSenseKeyRecoveredError = 0x01;
constexpr std::uint8_t kSenseKeyMediumError = 0x03;
constexpr std::uint8_t kSenseKeyIllegalRequest = 0x05;
constexpr std::uint8_t kSenseKeyAbortedCommand = 0x0B;

// Descriptor-format sense header (8 bytes) and one ATA Status Return descriptor (14 bytes).
constexpr unsigned kMaxSenseBytes = 22;

// How a bridge sizes the data phase: "lenient" takes the length from the host's request block;
// "strict" moves exactly what the CDB's T_LENGTH field names, and refuses a CDB whose length does
// not fit the host's buffer.
enum class LengthRule { Lenient, Strict };
// The rule of a disk described with "bridge": "strict" (true) or not.
inline LengthRule LengthRuleOf(bool strict) { return strict ? LengthRule::Strict : LengthRule::Lenient; }

struct Command {
  const std::uint8_t* cdb = nullptr;
  unsigned cdbLength = 0;
  drive::Direction hostDirection = drive::Direction::None;  // data phase the host's request declares
  std::uint8_t* data = nullptr;                              // the host's data area
  std::uint32_t length = 0;                                  // its length in bytes
};

struct Answer {
  std::uint8_t status = kStatusGood;
  std::uint8_t sense[kMaxSenseBytes] = {};
  unsigned senseLength = 0;      // 0 with GOOD status
  std::uint32_t transferred = 0; // data bytes moved between the host's area and the drive
};

using Runner = std::function<drive::AtaOutcome(const drive::AtaRequest&)>;

// Answers one CDB. A translating target runs ATA PASS-THROUGH (12)/(16) through `run` and answers:
//   GOOD when the command ended without ERR and CK_COND is 0;
//   CHECK CONDITION, sense key RECOVERED ERROR, ASC/ASCQ 00/1D (ATA pass through information
//   available) when it ended without ERR and CK_COND is 1;
//   CHECK CONDITION when it ended with ERR: sense key MEDIUM ERROR, 11/04 (unrecovered read error -
//   auto reallocate failed) for UNC, otherwise ABORTED COMMAND, 00/00;
// the last two with the ATA Status Return descriptor (code 09) holding the returned registers.
// Any other opcode, and every CDB for a target that does not translate, is CHECK CONDITION,
// ILLEGAL REQUEST, 20/00 (invalid command operation code); a CDB shorter than its opcode's size,
// a protocol other than non-data, PIO, DMA, UDMA or FPDMA, a T_LENGTH of 3, a T_DIR that contradicts
// a PIO or UDMA protocol, a data phase against the host's direction, or (strict) a CDB length that
// exceeds the host's buffer is CHECK CONDITION, ILLEGAL REQUEST, 24/00 (invalid field in CDB). The
// refused commands never reach the drive. All sense data is in descriptor format (0x72).
Answer Execute(const Command& command, bool translating, LengthRule rule, const Runner& run);

}  // namespace machine::sat
