// The register lines of the transports and the sense lines of the SCSI paths.
#include "device/DiskDevice.h"
#include "device/SenseLines.h"

namespace {

// Stands in for a null image, so a missing register block logs as all-zero bytes.
constexpr std::uint8_t kZeroImage[8] = {};

// "CMD=0xec,  FR=0x00, SC=..." for a sent image, "STS=0x50, ERR=0x00, SC=..." for a returned one.
AnsiString RegisterLine(const std::uint8_t* image, bool returned, std::uint8_t device) {
  if (!image) image = kZeroImage;
  // Byte 6 is logged as CMD (sent) or STS (returned) and byte 0 as FR or ERR; bytes 1 to 4 are SC,
  // SN, CL and CH. The device byte comes from the caller, not from this image.
  return FormatText("%s=0x%02x, %s=0x%02x, SC=0x%02x, SN=0x%02x, CL=0x%02x, CH=0x%02x, DEV=0x%02x",
                    returned ? "STS" : "CMD", image[6], returned ? "ERR" : " FR", image[0],
                    image[1], image[2], image[3], image[4], device);
}

const char* Prefix(bool returned) { return returned ? " In :" : "Out :"; }

}  // namespace

void DiskDevice::LogTaskFile(const std::uint8_t* image, std::int32_t returned, ReplyList& replies) {
  // Only the value 1 marks a returned image; every other value logs as sent.
  const bool in = returned == 1;
  const std::uint8_t device = image ? image[5] : 0;
  replies.push_back({AnsiString(Prefix(in)) + " " + RegisterLine(image, in, device), clWhite});
}

void DiskDevice::LogTaskFileExt(const std::uint8_t* previous, const std::uint8_t* current,
                                std::int32_t is48Bit, ReplyList& replies, std::int32_t returned) {
  const bool in = returned == 1;
  const std::uint8_t device = current ? current[5] : 0;
  // In 48-bit form both the Previous and the Current line carry the device byte of the current
  // image.
  if (is48Bit == 1) {
    replies.push_back({Prefix(in), clWhite});
    replies.push_back({"   Previous : " + RegisterLine(previous, in, device), clWhite});
    replies.push_back({"    Current : " + RegisterLine(current, in, device), clWhite});
    return;
  }
  replies.push_back({AnsiString(Prefix(in)) + " " + RegisterLine(current, in, device), clWhite});
}

void DiskDevice::LogSenseInfo(const std::uint8_t* sense, std::uint8_t senseLength,
                              std::vector<AnsiString>& lines, const std::uint8_t*,
                              const std::uint8_t*) {
  lines.push_back("Sense Information : ");
  SenseLines(nullptr, sense, senseLength, 1, lines);
}
