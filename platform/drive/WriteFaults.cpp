// The faults of the data a drive stores and returns, as a failing SSD shows them: writes reported
// done but dropped, writes torn after their first sectors, a bit flipped on the way back, and the
// scripted answers of the vendor sense request.
#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

#include "platform/drive/Description.h"
#include "platform/drive/Faults.h"
#include "platform/drive/NumberText.h"

namespace drive {
namespace {

using nlohmann::json;

// A fault found while reading; its pointer is below "/faults".
[[noreturn]] void Bad(const std::string& at, const std::string& problem) { throw DescriptionFault("", at, problem); }

// A JSON number or a text of decimal or 0x-prefixed hexadecimal digits, read exactly.
std::uint64_t NumberOf(const json& value, const std::string& key, const std::string& at) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  if (value.is_string()) {
    std::uint64_t n = 0;
    const NumberText read = ReadNumberText(value.get_ref<const std::string&>(), n);
    if (read == NumberText::kOver) Bad(at, "faults." + key + " is out of range (at most 18446744073709551615)");
    if (read == NumberText::kNumber) return n;
  }
  Bad(at, "faults." + key + " must be a number of 0 or more");
}

std::vector<DataFault> ReadDataFaultList(const json& faults, const char* key) {
  std::vector<DataFault> out;
  if (!faults.contains(key)) return out;
  const json& value = faults.at(key);
  const bool listed = value.is_array();
  const json list = listed ? value : json::array({value});
  const std::string keyAt = std::string("/") + key;
  std::size_t index = 0;
  for (const auto& f : list) {
    const std::string at = listed ? keyAt + "/" + std::to_string(index++) : keyAt;
    if (!f.is_object()) Bad(at, std::string("faults.") + key + " must be an object or a list of them");
    DataFault fault;
    if (f.contains("first")) fault.first = NumberOf(f.at("first"), std::string(key) + ".first", at + "/first");
    if (f.contains("last")) fault.last = NumberOf(f.at("last"), std::string(key) + ".last", at + "/last");
    if (fault.last < fault.first)
      Bad(f.contains("last") ? at + "/last" : at + "/first", std::string("faults.") + key + " ends before it starts");
    if (f.contains("times")) {
      if (!f.at("times").is_number_integer() || f.at("times").get<std::int64_t>() < -1 ||
          f.at("times").get<std::int64_t>() > std::numeric_limits<int>::max())
        Bad(at + "/times", std::string("faults.") + key + ".times must be -1 or a count");
      fault.times = f.at("times").get<int>();
      if (fault.times == 0) Bad(at + "/times", std::string("faults.") + key + ".times is 0: the fault would never fire");
    }
    if (f.contains("sectors")) {
      const std::uint64_t sectors = NumberOf(f.at("sectors"), std::string(key) + ".sectors", at + "/sectors");
      if (sectors > std::numeric_limits<std::uint32_t>::max())
        Bad(at + "/sectors", std::string("faults.") + key + ".sectors is out of range (at most 4294967295)");
      fault.sectors = static_cast<std::uint32_t>(sectors);
    }
    out.push_back(fault);
  }
  return out;
}

// The first fault of the list that covers a sector of [lba, lba + sectors) and still has commands
// to hit; counts it.
DataFault* Hit(std::vector<DataFault>& faults, std::uint64_t lba, std::uint32_t sectors) {
  if (sectors == 0) return nullptr;
  const std::uint64_t last = lba + sectors - 1;
  for (auto& f : faults) {
    if (f.times == 0 || f.last < lba || f.first > last) continue;
    if (f.times > 0) --f.times;
    return &f;
  }
  return nullptr;
}

}  // namespace

void ReadDataFaults(const json& faults, FaultDescription& d) {
  d.droppedWrites = ReadDataFaultList(faults, "droppedWrite");
  d.tornWrites = ReadDataFaultList(faults, "tornWrite");
  d.bitFlips = ReadDataFaultList(faults, "bitFlip");
  if (faults.contains("senseWords")) {
    const json& words = faults.at("senseWords");
    if (!words.is_array()) Bad("/senseWords", "faults.senseWords must be a list");
    std::size_t index = 0;
    for (const auto& w : words) {
      const std::string at = "/senseWords/" + std::to_string(index++);
      const std::uint64_t word = NumberOf(w, "senseWords", at);
      if (word > 0xFFFF) Bad(at, "faults.senseWords holds a word above 0xFFFF");
      d.senseWords.push_back(static_cast<std::uint16_t>(word));
    }
  }
}

std::uint32_t Faults::StoredSectors(std::uint64_t lba, std::uint32_t sectors) {
  if (Hit(d_.droppedWrites, lba, sectors)) return 0;
  if (const DataFault* torn = Hit(d_.tornWrites, lba, sectors)) return std::min(torn->sectors, sectors);
  return sectors;
}

void Faults::SpoilRead(std::uint64_t lba, std::uint32_t sectors, std::uint8_t* data) {
  const DataFault* flip = Hit(d_.bitFlips, lba, sectors);
  if (!flip || !data) return;
  const std::uint64_t sector = std::max(flip->first, lba) - lba;
  data[sector * 512 + 100] ^= 0x01;
}

std::optional<std::uint16_t> Faults::NextSenseWord() {
  if (senseWordsUsed_ >= d_.senseWords.size()) return std::nullopt;
  return d_.senseWords[senseWordsUsed_++];
}

}  // namespace drive
