// Text lines for a SCSI status byte and for SCSI sense data, one list entry per line. The
// additional-sense texts and the normalisation of fixed and descriptor sense data come from the
// SCSI library (sg3_utils); the line assembly is the device library's own.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/vcl/AnsiString.h"

// The name of a SCSI status byte, bits 0 and 7 ignored ("Good", "Check Condition", ...,
// "Unknown status").
const char* ScsiStatusName(std::uint8_t status);
// The name of a sense key (low four bits).
const char* SenseKeyName(std::uint8_t key);

// Appends "SCSI Status : " + the status name.
void ScsiStatusLines(std::uint8_t status, std::vector<AnsiString>& lines);

// Appends the decoded lines of `length` sense bytes: the leading text (when not null) as a line of
// its own, the response and sense key, the additional sense, the information and sense-key-specific
// fields or the descriptors, and with `raw` 1 a hex dump of the bytes decoded. Every byte read lies
// inside the first `length` bytes; a null buffer counts as empty.
void SenseLines(const char* leading, const std::uint8_t* sense, std::int32_t length,
                std::int32_t raw, std::vector<AnsiString>& lines);
