#include "platform/machine/SatBridge.h"

#include <algorithm>

namespace machine::sat {
namespace {

constexpr std::uint8_t kAtaPassThrough12 = 0xA1;
constexpr std::uint8_t kAtaPassThrough16 = 0x85;

// CDB byte 1: protocol in bits 4-1, EXTEND in bit 0 (16-byte form only).
constexpr std::uint8_t kExtend = 0x01;
// CDB byte 2.
constexpr std::uint8_t kCkCond = 0x20;
constexpr std::uint8_t kTDir = 0x08;
constexpr std::uint8_t kBytBlok = 0x04;
constexpr std::uint8_t kTLength = 0x03;
constexpr std::uint8_t kTLengthInTpsiu = 0x03;
constexpr std::uint32_t kBlockBytes = 512;

// The CDB bytes of the registers of the current image (features, count, LBA low, mid, high,
// device, command) and, with EXTEND, of the previous image (features, count, LBA low, mid, high:
// the high-order bytes).
constexpr unsigned kCurrent12[7] = {3, 4, 5, 6, 7, 8, 9};
constexpr unsigned kCurrent16[7] = {4, 6, 8, 10, 12, 13, 14};
constexpr unsigned kPrevious16[5] = {3, 5, 7, 9, 11};

enum class Phase { None, In, Out, ByTDir };
struct Protocol {
  std::uint8_t code;
  Phase phase;
  bool dma;
};
constexpr Protocol kProtocols[] = {
    {3, Phase::None, false},   // non-data
    {4, Phase::In, false},     // PIO data-in
    {5, Phase::Out, false},    // PIO data-out
    {6, Phase::ByTDir, true},  // DMA
    {10, Phase::In, true},     // UDMA data-in
    {11, Phase::Out, true},    // UDMA data-out
    {12, Phase::ByTDir, true}, // FPDMA
};

struct SenseCode {
  std::uint8_t key, asc, ascq;
};
constexpr SenseCode kInvalidOpcode{kSenseKeyIllegalRequest, 0x20, 0x00};
constexpr SenseCode kInvalidField{kSenseKeyIllegalRequest, 0x24, 0x00};
constexpr SenseCode kInformationAvailable{kSenseKeyRecoveredError, 0x00, 0x1D};
constexpr SenseCode kCommandAborted{kSenseKeyAbortedCommand, 0x00, 0x00};

// A command that ended with ERR: the first row whose error bit is set, else kCommandAborted.
struct ErrorSense {
  std::uint8_t errorBit;
  SenseCode sense;
};
constexpr ErrorSense kErrorSense[] = {
    {drive::kErrorUnc, {kSenseKeyMediumError, 0x11, 0x04}},
};

Answer CheckCondition(SenseCode code) {
  Answer a;
  a.status = kStatusCheckCondition;
  a.sense[0] = 0x72;  // descriptor format, current
  a.sense[1] = code.key;
  a.sense[2] = code.asc;
  a.sense[3] = code.ascq;
  a.senseLength = 8;
  return a;
}

// Adds the ATA Status Return descriptor: extend, error, count, LBA (each 15-8 then 7-0), device,
// status.
void AddStatusReturn(Answer& a, bool extend, const drive::AtaOutcome& o) {
  const std::uint8_t* cur = o.current;
  std::uint8_t prev[5] = {};
  if (extend) std::copy_n(o.previous, 5, prev);
  const std::uint8_t descriptor[14] = {0x09,   0x0C,   static_cast<std::uint8_t>(extend), cur[0],
                                       prev[1], cur[1], prev[2], cur[2], prev[3], cur[3],
                                       prev[4], cur[4], cur[5], cur[6]};
  std::copy_n(descriptor, 14, a.sense + 8);
  a.sense[7] = 14;  // additional sense length
  a.senseLength = kMaxSenseBytes;
}

const Protocol* FindProtocol(std::uint8_t code) {
  for (const auto& p : kProtocols)
    if (p.code == code) return &p;
  return nullptr;
}

// The length T_LENGTH names: 1 the FEATURES field, 2 the COUNT field (both 16 bits with EXTEND);
// in 512-byte blocks with BYT_BLOK, else in bytes. A field of 0 moves nothing.
std::uint64_t CdbTransferLength(const std::uint8_t* cdb, bool sixteen, bool extend) {
  const std::uint8_t flags = cdb[2];
  const unsigned tLength = flags & kTLength;
  if (tLength == 0) return 0;
  std::uint32_t field;
  if (!sixteen)
    field = tLength == 1 ? cdb[3] : cdb[4];
  else if (tLength == 1)
    field = (extend ? cdb[3] << 8 : 0) | cdb[4];
  else
    field = (extend ? cdb[5] << 8 : 0) | cdb[6];
  return std::uint64_t{field} * ((flags & kBytBlok) ? kBlockBytes : 1);
}

}  // namespace

Answer Execute(const Command& command, bool translating, LengthRule rule, const Runner& run) {
  const std::uint8_t* cdb = command.cdb;
  const std::uint8_t opcode = command.cdbLength && cdb ? cdb[0] : 0;
  if (!translating || (opcode != kAtaPassThrough12 && opcode != kAtaPassThrough16))
    return CheckCondition(kInvalidOpcode);
  const bool sixteen = opcode == kAtaPassThrough16;
  if (command.cdbLength < (sixteen ? 16u : 12u)) return CheckCondition(kInvalidField);

  const Protocol* protocol = FindProtocol((cdb[1] >> 1) & 0x0F);
  if (!protocol) return CheckCondition(kInvalidField);
  const bool extend = sixteen && (cdb[1] & kExtend);
  const std::uint8_t flags = cdb[2];
  const bool tDirIn = flags & kTDir;

  drive::Direction phase = drive::Direction::None;
  if (protocol->phase == Phase::In || (protocol->phase == Phase::ByTDir && tDirIn))
    phase = drive::Direction::In;
  else if (protocol->phase == Phase::Out || protocol->phase == Phase::ByTDir)
    phase = drive::Direction::Out;

  std::uint32_t length = 0;
  if (phase != drive::Direction::None) {
    if ((flags & kTLength) == kTLengthInTpsiu) return CheckCondition(kInvalidField);
    if ((flags & kTLength) && protocol->phase != Phase::ByTDir && tDirIn != (phase == drive::Direction::In))
      return CheckCondition(kInvalidField);
    if (command.length && command.hostDirection != phase) return CheckCondition(kInvalidField);
    if (rule == LengthRule::Lenient) {
      length = command.length;
    } else {
      const std::uint64_t wanted = CdbTransferLength(cdb, sixteen, extend);
      if (wanted > command.length) return CheckCondition(kInvalidField);
      length = static_cast<std::uint32_t>(wanted);
    }
  }

  drive::AtaRequest request;
  const unsigned* current = sixteen ? kCurrent16 : kCurrent12;
  for (unsigned i = 0; i < 7; ++i) request.current[i] = cdb[current[i]];
  if (extend)
    for (unsigned i = 0; i < 5; ++i) request.previous[i] = cdb[kPrevious16[i]];
  request.is48Bit = extend;
  request.useDma = protocol->dma;
  if (length) {
    request.direction = phase;
    request.data = command.data;
    request.length = length;
  }

  const drive::AtaOutcome outcome = run(request);
  Answer answer;
  if (outcome.current[6] & drive::kStatusErr) {
    SenseCode code = kCommandAborted;
    for (const auto& row : kErrorSense)
      if (outcome.current[0] & row.errorBit) {
        code = row.sense;
        break;
      }
    answer = CheckCondition(code);
    AddStatusReturn(answer, extend, outcome);
  } else if (flags & kCkCond) {
    answer = CheckCondition(kInformationAvailable);
    AddStatusReturn(answer, extend, outcome);
  }
  answer.transferred = length ? std::min(outcome.transferred, length) : 0;
  return answer;
}

}  // namespace machine::sat
