// Status and sense decoding into lines: fixed and descriptor sense data, the raw hex dump.
#include "device/SenseLines.h"

#include <scsi/sg_lib.h>

#include <algorithm>

namespace {

using Lines = std::vector<AnsiString>;

// Indexed by a sense key's low four bits (SenseKeyName masks with 0x0F), so each of the sixteen
// possible keys has a name.
constexpr const char* kSenseKeyNames[16] = {
    "No Sense",        "Recovered Error", "Not Ready",    "Medium Error",
    "Hardware Error",  "Illegal Request", "Unit Attention", "Data Protect",
    "Blank Check",     "Key=9",           "Copy Aborted", "Aborted Command",
    "Equal",           "Volume Overflow", "Miscompare",   "Completed"};

struct STATUS_NAME {
  std::uint8_t status;
  const char* name;
};
// ScsiStatusName searches these rows in order after clearing bits 0 and 7. A status of 0x03 is
// looked up as 0x02 and reads "Check Condition". A code not in the rows gives "Unknown status".
constexpr STATUS_NAME kStatusNames[] = {
    {0x00, "Good"},
    {0x02, "Check Condition"},
    {0x04, "Condition Met"},
    {0x08, "Busy"},
    {0x10, "Intermediate (obsolete)"},
    {0x14, "Intermediate-Condition Met (obs)"},
    {0x18, "Reservation Conflict"},
    {0x22, "Command Terminated (obsolete)"},
    {0x28, "Task set Full"},
    {0x30, "ACA Active"},
    {0x40, "Task Aborted"},
};

// Printed in place of a field when a descriptor's body is too short to hold it. It appears either
// as a line of its own or appended to a heading.
constexpr const char* kTooShort = "   >> descriptor too short";

// A window on sense bytes: a byte outside [0, length) reads as 0, so no index leaves the data.
struct SenseView {
  const std::uint8_t* data;
  int length;
  std::uint8_t at(int i) const { return (i >= 0 && i < length) ? data[i] : 0; }
  // Reads bytes i and i+1 big-endian, so 0x12 0x34 gives 0x1234 (4660). A byte past the end reads
  // as 0, so a value cut off by the data's end becomes partly zero.
  unsigned be16(int i) const { return (at(i) << 8) | at(i + 1); }
};

// "12.34" from a 16-bit progress value (65536 is 100 %).
AnsiString Progress(unsigned v) {
  // The whole percent comes first, then the hundredths from the remainder divided by 655. For v =
  // 1000: 100000 / 65536 = 1, and 100000 % 65536 = 34464, which / 655 gives 52, so the result is
  // "1.52%".
  return FormatText("%d.%02d%%", static_cast<int>(v * 100 / 65536),
                    static_cast<int>((v * 100) % 65536 / 655));
}

AnsiString AdditionalSense(std::uint8_t asc, std::uint8_t ascq) {
  char text[160];
  // The library fills the local buffer with the text for the asc/ascq pair and is told the
  // buffer's size.
  sg_get_asc_ascq_str(asc, ascq, sizeof text, text);
  return AnsiString(text);
}

// Bytes from `from`, "%02x " each, 24 per line; the first line starts with four spaces.
void RawBytes(const SenseView& s, int from, int count, Lines& lines) {
  // A count of 0 or less adds no line, as for a descriptor whose size is -1.
  if (count <= 0) return;
  AnsiString line = "    ";
  for (int j = 0; j < count; ++j) {
    // Only the first line carries the four-space indent. For 30 bytes, the first line holds 24
    // bytes and the second, unindented line holds the last 6.
    if (j > 0 && j % 24 == 0) {
      lines.push_back(line);
      line = AnsiString();
    }
    line.cat_sprintf("%02x ", s.at(from + j));
  }
  lines.push_back(line);
}

// 16 bytes per line, 60 characters each, an extra space between the eighth and the ninth byte.
void HexDump(const SenseView& s, int count, Lines& lines) {
  // A full line is 4 spaces, 16 three-character bytes and one extra space: 53 characters, padded
  // to 60. For count 20, the second line holds 4 bytes and is blank-padded to the same width.
  for (int i = 0; i < count; i += 16) {
    AnsiString line = "    ";
    for (int j = 0; j < 16 && i + j < count; ++j) {
      if (j == 8) line += " ";
      line.cat_sprintf("%02x ", s.at(i + j));
    }
    while (line.Length() < 60) line += " ";
    lines.push_back(line);
  }
}

AnsiString BitSuffix(std::uint8_t flags) {
  // The low three bits are named only when bit 3 is set. Flags 0x0D give " bit 5", while 0x05 give
  // nothing.
  return (flags & 0x08) ? FormatText(" bit %d", flags & 0x07) : AnsiString();
}

// Sense-key-specific descriptor (type 2); `b` is the descriptor's first byte.
void SenseKeySpecific(const SenseView& s, int b, int size, std::uint8_t key,
                      const AnsiString& heading, Lines& lines) {
  // A body under 6 bytes replaces each field with kTooShort. The bytes below are still read
  // through at(), so short data yields zeros.
  const bool shortOne = size < 6;
  const std::uint8_t flags = s.at(b + 4);
  const unsigned value = s.be16(b + 5);
  // The key comes from the sense header, not from this descriptor, and it decides how bytes 4 to 6
  // of the descriptor are read.
  switch (key) {
    case 0:
    case 2:
      // Progress is joined onto the heading line, so value 0x8000 gives "Progress indication:
      // 50.00%".
      lines.push_back(heading + " Progress indication: " +
                      (shortOne ? FormatText("%s\n", kTooShort) : Progress(value) + "\n"));
      return;
    case 1:
    case 3:
    case 4:
      lines.push_back(heading + " Actual retry count");
      lines.push_back(shortOne ? AnsiString(kTooShort)
                               : FormatText("    0x%02x%02x", s.at(b + 5), s.at(b + 6)));
      return;
    case 5:
      lines.push_back(heading + " Field pointer");
      // Bit 6 of the flags chooses between "Command" and "Data". The byte number is the big-endian
      // value in bytes 5 and 6.
      lines.push_back(shortOne ? AnsiString(kTooShort)
                               : FormatText("    Error in %s byte %d",
                                            (flags & 0x40) ? "Command" : "Data", value) +
                                     BitSuffix(flags));
      return;
    case 6:
      if (shortOne) {
        lines.push_back(heading + " Unit attention condition queue: ");
        lines.push_back(kTooShort);
      } else {
        lines.push_back(heading + " Unit attention condition queue: " +
                        FormatText("overflow flag is %d", flags & 0x01));
      }
      return;
    case 10:
      lines.push_back(heading + " Segment pointer");
      lines.push_back(shortOne ? AnsiString(kTooShort)
                               : FormatText(" Relative to start of %s, byte %d",
                                            (flags & 0x20) ? "segment descriptor" : "parameter list",
                                            value) +
                                     BitSuffix(flags));
      return;
    default:
      // For any other key, the body is shown raw from byte 2 of the descriptor, size bytes long.
      lines.push_back(heading + FormatText(" Sense_key: 0x%x unexpected", key));
      if (shortOne)
        lines.push_back(kTooShort);
      else
        RawBytes(s, b + 2, size, lines);
      return;
  }
}

// Takes a group's state already reduced to four bits. Values without a name return null, so the
// caller prints them as "unknown: 0x%x".
const char* TargetPortGroupState(int state) {
  switch (state) {
    case 0: return "active/optimized";
    case 1: return "active/non optimized";
    case 2: return "standby";
    case 3: return "unavailable";
    case 14: return "offline";
    case 15: return "transitioning between states";
    default: return nullptr;
  }
}

// User data segment referral descriptor (type 11).
void ReferralLines(const SenseView& s, int b, int size, Lines& lines) {
  // The referrals start at byte 4 and fill the body's remaining size - 2 bytes.
  lines.push_back(FormatText("   Not all referrals: %d", s.at(b + 2) & 0x01));
  const int body = size - 2;
  int p = b + 4;
  int index = 1;
  // k counts bytes into the referral area, and the loop goes on while more than 4 of them remain.
  // Each referral takes 20 bytes plus 4 per group, with its group count in its byte 3. For size 26
  // the area is 24 bytes: one group gives step 24 and ends the loop, while two groups give step 28
  // and the truncation line.
  for (int k = 0; k + 4 < body; ++index) {
    const int groups = s.at(p + 3);
    const int step = groups * 4 + 20;
    lines.push_back(FormatText("    Descriptor %d", index));
    if (k + step > body) {
      lines.push_back("      truncated descriptor, stop");
      return;
    }
    unsigned long long first = 0, last = 0;
    // The first LBA is bytes 4 to 11 of the referral and the last LBA is bytes 12 to 19, each read
    // big-endian.
    for (int j = 0; j < 8; ++j) {
      first = (first << 8) | s.at(p + 4 + j);
      last = (last << 8) | s.at(p + 12 + j);
    }
    lines.push_back(FormatText("      first uds LBA: 0x%.8llX", first));
    lines.push_back(FormatText("      last uds LBA:  0x%.8llX", last));
    for (int g = 0; g < groups; ++g) {
      // Each group entry is 4 bytes after the fixed 20. Its state is in the low nibble of its
      // first byte, and its group number is big-endian in its last two bytes.
      const int t = p + 20 + g * 4;
      const int state = s.at(t) & 0x0F;
      const char* name = TargetPortGroupState(state);
      lines.push_back(FormatText("        tpg: %d  state: %s", static_cast<int>(s.be16(t + 2)),
                                 name ? name : FormatText("unknown: 0x%x", state).c_str()));
    }
    k += step;
    p += step;
  }
}

// Forwarded sense data descriptor (type 12): its own sense data decoded between two markers.
void ForwardedLines(const SenseView& s, int b, int size, Lines& lines) {
  // The source is the low nibble of byte 2. Values 0 to 2 are named from kSources, and 3 to 15
  // print as reserved.
  const std::uint8_t source = s.at(b + 2) & 0x0F;
  static constexpr const char* kSources[] = {"unknown", "Extended Copy command source device",
                                             "Extended Copy command destination device"};
  lines.push_back(FormatText("    FSDT: %s", (s.at(b + 2) & 0x80) ? "set" : "clear"));
  lines.push_back(source < 3 ? FormatText("    Sense data source: %s", kSources[source])
                             : FormatText("    Sense data source: reserved [%d]", source));
  lines.push_back(FormatText("    Forwarded status: %s", ScsiStatusName(s.at(b + 3))));
  // With size 2 no forwarded bytes follow, so the markers and the nested decoding are left out.
  if (size < 3) return;
  lines.push_back(" vvvvvvvvvvvvvvvv");
  // the descriptor was cut to the data, so its body from byte 4 lies inside the view
  SenseLines(nullptr, s.data + b + 4, size - 2, 0, lines);
  lines.push_back(" ^^^^^^^^^^^^^^^^");
}

// One descriptor at byte `b` whose body has `size` bytes (-1: only its type byte remains).
void DescriptorLines(const SenseView& s, int b, int size, std::uint8_t key, Lines& lines) {
  const std::uint8_t type = s.at(b);
  static constexpr const char* kTypeNames[] = {
      "Information",          "Command specific",
      "Sense key specific:",  "Field replaceable unit",
      "Stream commands",      "Block commands",
      "OSD object identification", "OSD response integrity check value",
      "OSD attribute identification", "ATA Status Return",
      "Progress indication",  "User data segment referral",
      "Forwarded sense data"};
  // Types 0 to 12 take their name from kTypeNames, and any higher type prints its value in
  // hexadecimal.
  const AnsiString heading =
      "Descriptor type: " + (type < 13 ? AnsiString(kTypeNames[type])
                                       : FormatText("Unknown or vendor specific [0x%x]", type));
  // Type 2 puts the heading into its own lines, so it returns before the heading is pushed here.
  if (type == 2) {
    SenseKeySpecific(s, b, size, key, heading, lines);
    return;
  }
  lines.push_back(heading);
  // Prints bytes 4 to 11 as one hexadecimal number. The callers check size >= 10 first, so all
  // eight bytes lie in the body.
  auto eightBytes = [&] {
    AnsiString line = "    0x";
    for (int j = 4; j < 12; ++j) line.cat_sprintf("%02x", s.at(b + j));
    lines.push_back(line);
  };
  auto tooShortAndRaw = [&] {
    lines.push_back(kTooShort);
    RawBytes(s, b + 2, size, lines);
  };
  switch (type) {
    case 0:
      // Type 0 shows the eight bytes only when bit 7 of its byte 2 is set. Otherwise, or when the
      // body is shorter, the body is printed raw.
      if (size >= 10 && (s.at(b + 2) & 0x80)) eightBytes();
      else RawBytes(s, b + 2, size, lines);
      break;
    case 1:
      if (size >= 10) eightBytes();
      else RawBytes(s, b + 2, size, lines);
      break;
    case 3:
      if (size >= 2) lines.push_back(FormatText("    code=0x%x\n", s.at(b + 3)));
      else RawBytes(s, b + 2, size, lines);
      break;
    case 4:
      if (size >= 2) {
        const std::uint8_t bits = s.at(b + 3);
        AnsiString line;
        if (bits & 0x80) line += "    FILEMARK";
        if (bits & 0x40) line += "    End Of Medium (EOM)";
        if (bits & 0x20) line += "    Incorrect Length Indicator (ILI)";
        if (!line.IsEmpty()) lines.push_back(line);
      } else {
        RawBytes(s, b + 2, size, lines);
      }
      break;
    case 5:
      if (size >= 2)
        lines.push_back(FormatText("    Incorrect Length Indicator (ILI) %s",
                                   (s.at(b + 3) & 0x20) ? "set" : "clear"));
      else
        tooShortAndRaw();
      break;
    case 9:
      // size >= 12 keeps bytes up to 13 inside the body. Byte 4 is added to the count as its high
      // byte only when extend is set. The LBA is gathered from alternating bytes: 11, 9, 7 for 24
      // bits, with 10, 8, 6 in front when extended.
      if (size >= 12) {
        const int extend = s.at(b + 2) & 0x01;
        const int count = s.at(b + 5) + (extend ? s.at(b + 4) * 256 : 0);
        lines.push_back(FormatText("    extend=%d  error=0x%x  sector_count=0x%x", extend,
                                   s.at(b + 3), count));
        if (extend)
          lines.push_back(FormatText("    lba=0x%02x%02x%02x%02x%02x%02x", s.at(b + 10),
                                     s.at(b + 8), s.at(b + 6), s.at(b + 11), s.at(b + 9),
                                     s.at(b + 7)));
        else
          lines.push_back(FormatText("    lba=0x%02x%02x%02x", s.at(b + 11), s.at(b + 9),
                                     s.at(b + 7)));
        lines.push_back(FormatText("    device=0x%x  status=0x%x", s.at(b + 12), s.at(b + 13)));
      } else {
        RawBytes(s, b + 2, size, lines);
      }
      break;
    case 10:
      // The value in bytes 6 and 7 goes through Progress and is followed by the key, asc and ascq
      // held in bytes 2 to 4.
      if (size >= 6)
        lines.push_back("    " + Progress(s.be16(b + 6)) +
                        FormatText(" [sense_key=0x%x asc,ascq=0x%x,0x%x]", s.at(b + 2),
                                   s.at(b + 3), s.at(b + 4)));
      else
        tooShortAndRaw();
      break;
    case 11:
      if (size >= 2) ReferralLines(s, b, size, lines);
      else tooShortAndRaw();
      break;
    case 12:
      if (size >= 2) ForwardedLines(s, b, size, lines);
      else tooShortAndRaw();
      break;
    default:  // 6, 7, 8 and unknown types
      RawBytes(s, b + 2, size, lines);
      break;
  }
}

// The descriptors from byte 8, over the additional length cut to the data.
void Descriptors(const SenseView& s, std::uint8_t key, Lines& lines) {
  // The additional length in byte 7 is cut to the bytes after the 8-byte header. For 20 bytes of
  // data with byte 7 = 30, total is 12.
  const int total = std::min<int>(s.at(7), s.length - 8);
  for (int k = 0; k < total;) {
    const int b = 8 + k;
    // When only a descriptor's type byte remains (k = total - 1), its length byte is missing, so
    // size is -1.
    int size = (k < total - 1) ? s.at(b + 1) : -1;
    // Example: total 12, k 0 and a length byte of 14 gives 0 + 2 + 14 > 12, so size becomes 10.
    if (size >= 0 && k + 2 + size > total) size = total - k - 2;  // cut to what remains
    DescriptorLines(s, b, size, key, lines);
    // A size of -1 can only occur at the last byte, so the walk ends after its heading.
    if (size < 0) {
      lines.push_back("    short descriptor");
      return;
    }
    k += size + 2;
  }
}

void FixedFormatLines(const SenseView& s, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                      Lines& lines) {
  const int len = s.length;
  // With 2 bytes or fewer, neither the flags in byte 2 nor any later field exists.
  if (len <= 2) {
    lines.push_back(FormatText(" fixed descriptor length too short, len=%d", len));
    return;
  }
  if (len > 12) lines.push_back(AdditionalSense(asc, ascq));
  const bool valid = s.at(0) & 0x80;
  // Bytes 3 to 6 are read big-endian, so 00 00 12 34 gives info 0x1234 [4660]. With fewer than 7
  // bytes the value is 0.
  const unsigned info = len >= 7 ? (s.at(3) << 24 | s.at(4) << 16 | s.at(5) << 8 | s.at(6)) : 0;
  AnsiString line;
  // With the valid bit set, the information is shown even when 0. Without it, only a non-zero
  // value is shown, marked Valid=0.
  if (valid)
    line = FormatText("  Info fld=0x%x [%u] ", info, info);
  else if (info != 0)
    line = FormatText("  Valid=0, Info fld=0x%x [%u] ", info, info);
  const std::uint8_t b2 = s.at(2);
  if (b2 & 0x80) line += " FMK";
  if (b2 & 0x40) line += " EOM";
  if (b2 & 0x20) line += " ILI";
  if (!line.IsEmpty()) lines.push_back(line);
  if (len >= 14 && s.at(14) != 0)
    lines.push_back(FormatText("  Field replaceable unit code: %d", s.at(14)));
  // The sense-key-specific field needs 18 bytes and bit 7 of byte 15 set. Otherwise nothing more
  // is printed.
  if (len < 18 || !(s.at(15) & 0x80)) return;
  const std::uint8_t flags = s.at(15);
  const unsigned value = s.be16(16);
  switch (key) {
    case 0:
    case 2:
      lines.push_back("  Progress indication: " + Progress(value));
      break;
    case 1:
    case 3:
    case 4:
      lines.push_back(FormatText("  Actual retry count: 0x%02x%02x", s.at(16), s.at(17)));
      break;
    case 5:
      lines.push_back(FormatText("  Sense Key Specific: Error in %s byte %d",
                                 (flags & 0x40) ? "Command" : "Data", value) +
                      BitSuffix(flags));
      break;
    case 6:
      lines.push_back("  Unit attention condition queue: " +
                      FormatText("overflow flag is %d", flags & 0x01));
      break;
    case 10:
      lines.push_back("  Segment pointer: " +
                      FormatText("Relative to start of %s, byte %d",
                                 (flags & 0x20) ? "segment descriptor" : "parameter list", value) +
                      BitSuffix(flags));
      break;
    default:
      lines.push_back(FormatText("  Sense_key: 0x%x unexpected", key));
      break;
  }
}

}  // namespace

const char* ScsiStatusName(std::uint8_t status) {
  const std::uint8_t code = status & 0x7E;
  for (const auto& row : kStatusNames)
    if (row.status == code) return row.name;
  return "Unknown status";
}

const char* SenseKeyName(std::uint8_t key) { return kSenseKeyNames[key & 0x0F]; }

void ScsiStatusLines(std::uint8_t status, std::vector<AnsiString>& lines) {
  lines.push_back(AnsiString("SCSI Status : ") + ScsiStatusName(status));
}

void SenseLines(const char* leading, const std::uint8_t* sense, std::int32_t length,
                std::int32_t raw, std::vector<AnsiString>& lines) {
  // A null buffer or a length below 1 gives only "sense buffer empty", and leading is not printed.
  if (length < 1 || !sense) {
    lines.push_back("sense buffer empty");
    return;
  }
  if (leading) lines.push_back(leading);
  SenseView s{sense, length};
  const std::uint8_t b0 = s.at(0);

  // When bits 4 to 6 of byte 0 are not all set, the data is read in the non-extended layout
  // instead.
  if ((b0 & 0x70) != 0x70) {  // not sense data of the extended form
    if (length < 4) {
      lines.push_back("sense buffer too short (4 byte minimum)");
      return;
    }
    lines.push_back("Probably uninitialized data.");
    lines.push_back("  Try to view as SCSI-1 non-extended sense:");
    lines.push_back(FormatText("  AdValid=%d  Error class=%d  Error code=%d", (b0 & 0x80) ? 1 : 0,
                               (b0 >> 4) & 0x07, b0 & 0x0F));
    // The LBA joins the low five bits of byte 1 with bytes 2 and 3. Bytes 0x21 0x02 0x03 give 1 *
    // 65536 + 512 + 3 = 66051.
    if (b0 & 0x80)
      lines.push_back(FormatText("  lba=0x%x\n",
                                 (s.at(1) & 0x1F) * 65536 + s.at(2) * 256 + s.at(3)));
    if (raw == 1) {
      lines.push_back("Raw sense data (in hex):");
      HexDump(s, length, lines);
    }
    return;
  }

  // The header starts zeroed, so any field the fallback below leaves unset reads as 0.
  sg_scsi_sense_hdr header{};
  // Bit 7 is dropped, so 0xF0 is treated as 0x70.
  const std::uint8_t response = b0 & 0x7F;
  if (!sg_scsi_normalize_sense(sense, length, &header)) {
    // response codes 0x74 to 0x7F: read in the descriptor layout
    header.response_code = response;
    header.sense_key = s.at(1) & 0x0F;
    header.asc = s.at(2);
    header.ascq = s.at(3);
  }
  AnsiString responseText;
  switch (response) {
    case 0x70: responseText = "Fixed format, current"; break;
    case 0x71: responseText = "Fixed format, <<<deferred>>>"; break;
    case 0x72: responseText = "Descriptor format, current"; break;
    case 0x73: responseText = "Descriptor format, <<<deferred>>>"; break;
    default: responseText = FormatText("Unknown response code: 0x%x", response); break;
  }
  lines.push_back(responseText + ";  " + "  Sense key: " + SenseKeyName(header.sense_key));

  int len = length;
  // Fixed data is cut to its additional length plus 8. With 252 bytes and byte 7 = 10, only 18
  // bytes are decoded and dumped.
  if ((response == 0x70 || response == 0x71) && len >= 8) len = std::min(len, s.at(7) + 8);
  const SenseView used{sense, len};
  // Only 0x72 and 0x73 take the descriptor path. 0x70, 0x71 and unknown codes are read in the
  // fixed layout.
  if (response == 0x72 || response == 0x73) {
    lines.push_back(AdditionalSense(header.asc, header.ascq));
    Descriptors(used, header.sense_key, lines);
  } else {
    FixedFormatLines(used, header.sense_key, header.asc, header.ascq, lines);
  }
  if (raw == 1) {
    lines.push_back("Raw sense data (in hex):");
    // The dump covers only the bytes decoded, so fixed-format bytes beyond the additional length
    // are not shown.
    HexDump(used, len, lines);
  }
}
