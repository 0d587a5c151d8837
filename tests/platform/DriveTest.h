// Shared helpers of the emulated drive's tests: a drive in a temporary folder and small builders of
// the commands the tests send.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/drive/AtaDrive.h"
#include "platform/drive/Factory.h"
#include "tests/support/TempMachine.h"

namespace drive_test {

// A drive made from `description`, keeping its state in a temporary folder; Remake() makes it again
// from the same folder (a new machine start).
class TestDrive {
 public:
  // Unless the description gives its own timing, the drive takes no time of its own: only the
  // time its faults give passes.
  explicit TestDrive(nlohmann::json description = nlohmann::json::object())
      : description_(WithoutPace(std::move(description))), drive_(Make()) {}
  drive::AtaDrive& operator*() { return *drive_; }
  drive::AtaDrive* operator->() { return drive_.get(); }
  void Remake() {
    drive_.reset();
    drive_ = Make();
  }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  static nlohmann::json WithoutPace(nlohmann::json description) {
    if (description.is_object() && !description.contains("timing"))
      description["timing"] = {{"megabytesPerSecond", 0}, {"latencyMicroseconds", 0}};
    return description;
  }
  std::shared_ptr<drive::AtaDrive> Make() { return drive::MakeDrive(description_, folder_.path(), "disk0"); }
  testing_support::TempFolder folder_;
  nlohmann::json description_;
  std::shared_ptr<drive::AtaDrive> drive_;
};

// A non-data command with the given registers.
inline drive::AtaRequest NonData(std::uint8_t command, std::uint8_t features = 0, std::uint8_t lbaMid = 0,
                                 std::uint8_t lbaHigh = 0) {
  drive::AtaRequest r;
  r.current[0] = features;
  r.current[3] = lbaMid;
  r.current[4] = lbaHigh;
  r.current[5] = 0xA0;
  r.current[6] = command;
  return r;
}

inline drive::AtaRequest DataIn(drive::AtaRequest r, std::vector<std::uint8_t>& buffer) {
  r.direction = drive::Direction::In;
  r.data = buffer.data();
  r.length = static_cast<std::uint32_t>(buffer.size());
  return r;
}

inline drive::AtaRequest DataOut(drive::AtaRequest r, std::vector<std::uint8_t>& buffer) {
  r.direction = drive::Direction::Out;
  r.data = buffer.data();
  r.length = static_cast<std::uint32_t>(buffer.size());
  return r;
}

// READ/WRITE DMA (EXT) registers for `lba` and a count register value (0: the maximum).
inline drive::AtaRequest Transfer(std::uint8_t command, std::uint64_t lba, std::uint32_t count, bool lba48) {
  drive::AtaRequest r;
  r.current[1] = static_cast<std::uint8_t>(count);
  r.current[2] = static_cast<std::uint8_t>(lba);
  r.current[3] = static_cast<std::uint8_t>(lba >> 8);
  r.current[4] = static_cast<std::uint8_t>(lba >> 16);
  r.current[6] = command;
  if (lba48) {
    r.is48Bit = true;
    r.current[5] = 0x40;
    r.previous[1] = static_cast<std::uint8_t>(count >> 8);
    r.previous[2] = static_cast<std::uint8_t>(lba >> 24);
    r.previous[3] = static_cast<std::uint8_t>(lba >> 32);
    r.previous[4] = static_cast<std::uint8_t>(lba >> 40);
  } else {
    r.current[5] = static_cast<std::uint8_t>(0x40 | ((lba >> 24) & 0x0F));
  }
  r.useDma = true;
  return r;
}

inline drive::AtaOutcome Identify(drive::AtaDrive& d, std::vector<std::uint8_t>& page) {
  page.assign(512, 0);
  return d.Execute(DataIn(NonData(0xEC), page));
}

inline std::uint16_t Word(const std::vector<std::uint8_t>& page, int n) {
  return static_cast<std::uint16_t>(page[2 * n] | page[2 * n + 1] << 8);
}

// ATA text of words [first, first + words): two characters per word, the first in the high byte.
inline std::string AtaText(const std::vector<std::uint8_t>& page, int first, int words) {
  std::string s;
  for (int w = first; w < first + words; ++w) {
    s += static_cast<char>(page[2 * w + 1]);
    s += static_cast<char>(page[2 * w]);
  }
  return s;
}

inline std::uint8_t Sum(const std::vector<std::uint8_t>& block) {
  std::uint8_t s = 0;
  for (std::size_t i = 0; i < 512 && i < block.size(); ++i) s = static_cast<std::uint8_t>(s + block[i]);
  return s;
}

inline std::uint64_t FailingLba48(const drive::AtaOutcome& o) {
  return std::uint64_t{o.current[2]} | std::uint64_t{o.current[3]} << 8 | std::uint64_t{o.current[4]} << 16 |
         std::uint64_t{o.previous[2]} << 24 | std::uint64_t{o.previous[3]} << 32 | std::uint64_t{o.previous[4]} << 40;
}

inline std::uint64_t FailingLba28(const drive::AtaOutcome& o) {
  return std::uint64_t{o.current[2]} | std::uint64_t{o.current[3]} << 8 | std::uint64_t{o.current[4]} << 16 |
         std::uint64_t{o.current[5] & 0x0Fu} << 24;
}

constexpr std::uint8_t kGood = drive::kStatusDrdy | drive::kStatusDsc;               // 0x50
constexpr std::uint8_t kFailed = drive::kStatusDrdy | drive::kStatusDsc | drive::kStatusErr;  // 0x51

}  // namespace drive_test
