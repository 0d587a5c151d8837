#include "platform/drive/Description.h"

#include <cctype>
#include <limits>
#include <stdexcept>

namespace drive {
namespace {

using nlohmann::json;

// A fault found while reading one key; turned into the std::runtime_error that names the drive.
struct BadValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A number given as a JSON number or as a text in C notation ("0x25", "37").
std::uint64_t Number(const json& value, const std::string& key, std::uint64_t max) {
  std::uint64_t n = 0;
  if (value.is_number_unsigned()) {
    n = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    if (value.get<std::int64_t>() < 0) throw BadValue(key + " must not be negative");
    n = value.get<std::uint64_t>();
  } else if (value.is_string()) {
    const auto text = value.get<std::string>();
    std::size_t used = 0;
    try {
      n = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
      throw BadValue(key + " is not a number: \"" + text + "\"");
    }
    if (used != text.size() || text.empty() || text[0] == '-')
      throw BadValue(key + " is not a number: \"" + text + "\"");
  } else {
    throw BadValue(key + " must be a number");
  }
  if (n > max) throw BadValue(key + " is out of range");
  return n;
}

template <typename T>
T NumberAt(const json& object, const char* key, T fallback) {
  if (!object.contains(key)) return fallback;
  return static_cast<T>(Number(object.at(key), key, std::numeric_limits<T>::max()));
}

bool Flag(const json& object, const char* key, bool fallback) {
  if (!object.contains(key)) return fallback;
  if (!object.at(key).is_boolean()) throw BadValue(std::string(key) + " must be true or false");
  return object.at(key).get<bool>();
}

std::string Text(const json& object, const char* key) {
  if (!object.contains(key)) return "";
  if (!object.at(key).is_string()) throw BadValue(std::string(key) + " must be a text");
  return object.at(key).get<std::string>();
}

const json& Object(const json& parent, const char* key) {
  static const json empty = json::object();
  if (!parent.contains(key)) return empty;
  if (!parent.at(key).is_object()) throw BadValue(std::string(key) + " must be an object");
  return parent.at(key);
}

// Hexadecimal digits, blanks between them ignored.
std::vector<std::uint8_t> HexBytes(const std::string& text, const std::string& key) {
  std::string digits;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw BadValue(key + " holds a character that is not hexadecimal");
    digits += c;
  }
  if (digits.size() % 2) throw BadValue(key + " has an odd number of hexadecimal digits");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

SecurityDescription ReadSecurity(const json& s) {
  SecurityDescription d;
  d.supported = Flag(s, "supported", d.supported);
  d.enabled = Flag(s, "enabled", d.enabled);
  d.locked = Flag(s, "locked", d.locked);
  d.frozen = Flag(s, "frozen", d.frozen);
  d.countExpired = Flag(s, "countExpired", d.countExpired);
  d.levelMax = Flag(s, "levelMax", d.levelMax);
  d.userPassword = Text(s, "userPassword");
  d.masterPassword = Text(s, "masterPassword");
  d.masterIdentifier = NumberAt<std::uint16_t>(s, "masterIdentifier", d.masterIdentifier);
  if (s.contains("eraseSeconds")) {
    if (!s.at("eraseSeconds").is_number() || s.at("eraseSeconds").get<double>() < 0)
      throw BadValue("security.eraseSeconds must be a number of 0 or more");
    d.eraseSeconds = s.at("eraseSeconds").get<double>();
  }
  if (d.userPassword.size() > 32 || d.masterPassword.size() > 32)
    throw BadValue("a security password holds at most 32 bytes");
  return d;
}

// The attributes a drive answers when its description names none.
std::vector<SmartAttribute> DefaultAttributes() {
  //       id    flags   cur  worst raw threshold
  return {{0x05, 0x0033, 100, 100, 0, 10},   // reallocated sectors
          {0x09, 0x0032, 100, 100, 0, 0},    // power-on hours
          {0x0C, 0x0032, 100, 100, 0, 0},    // power cycles
          {0xE8, 0x0033, 100, 100, 100, 10}, // available reserved space
          {0xF1, 0x0032, 100, 100, 0, 0},    // total LBA written
          {0xF2, 0x0032, 100, 100, 0, 0}};   // total LBA read
}

SmartDescription ReadSmart(const json& s) {
  SmartDescription d;
  d.enabled = Flag(s, "enabled", d.enabled);
  d.badChecksum = Flag(s, "badChecksum", d.badChecksum);
  if (!s.contains("attributes")) {
    d.attributes = DefaultAttributes();
    return d;
  }
  const json& list = s.at("attributes");
  if (!list.is_array()) throw BadValue("smart.attributes must be a list");
  if (list.size() > 30) throw BadValue("smart.attributes holds more than 30 entries");
  for (const auto& a : list) {
    if (!a.is_object()) throw BadValue("smart.attributes holds an entry that is not an object");
    SmartAttribute attribute;
    attribute.id = NumberAt<std::uint8_t>(a, "id", 0);
    if (attribute.id == 0) throw BadValue("smart.attributes entry without an id (1-255)");
    attribute.flags = NumberAt<std::uint16_t>(a, "flags", attribute.flags);
    attribute.current = NumberAt<std::uint8_t>(a, "current", attribute.current);
    attribute.worst = NumberAt<std::uint8_t>(a, "worst", attribute.current);
    attribute.raw = a.contains("raw") ? Number(a.at("raw"), "raw", 0xFFFF'FFFF'FFFFull) : 0;
    if (a.contains("threshold") && a.at("threshold").is_null())
      attribute.hasThreshold = false;
    else
      attribute.threshold = NumberAt<std::uint8_t>(a, "threshold", attribute.threshold);
    attribute.reserved = NumberAt<std::uint8_t>(a, "reserved", attribute.reserved);
    d.attributes.push_back(attribute);
  }
  return d;
}

// One fault object, or a list of them.
std::vector<CommandFault> ReadCommandFaults(const json& faults, const char* key) {
  std::vector<CommandFault> out;
  if (!faults.contains(key)) return out;
  const json& value = faults.at(key);
  const json list = value.is_array() ? value : json::array({value});
  for (const auto& f : list) {
    if (!f.is_object()) throw BadValue(std::string("faults.") + key + " must be an object or a list of them");
    if (!f.contains("command")) throw BadValue(std::string("faults.") + key + " names no command");
    CommandFault fault;
    fault.command = static_cast<std::uint8_t>(Number(f.at("command"), "command", 0xFF));
    if (f.contains("features")) fault.features = static_cast<std::uint8_t>(Number(f.at("features"), "features", 0xFF));
    if (f.contains("times")) {
      if (!f.at("times").is_number_integer() || f.at("times").get<std::int64_t>() < -1 ||
          f.at("times").get<std::int64_t>() > std::numeric_limits<int>::max())
        throw BadValue("times must be -1 or a count");
      fault.times = f.at("times").get<int>();
    }
    if (f.contains("seconds")) {
      if (!f.at("seconds").is_number() || f.at("seconds").get<double>() < 0)
        throw BadValue("seconds must be a number of 0 or more");
      fault.seconds = f.at("seconds").get<double>();
    }
    fault.error = NumberAt<std::uint8_t>(f, "error", std::string(key) == "error" ? 0x04 : 0);
    if (std::string(key) == "error" && fault.error == 0) throw BadValue("faults.error needs an error byte other than 0");
    fault.bytes = NumberAt<std::uint32_t>(f, "bytes", 0);
    out.push_back(fault);
  }
  return out;
}

FaultDescription ReadFaults(const json& f) {
  FaultDescription d;
  d.slow = ReadCommandFaults(f, "slow");
  d.error = ReadCommandFaults(f, "error");
  d.shortData = ReadCommandFaults(f, "shortData");
  if (f.contains("badRanges")) {
    if (!f.at("badRanges").is_array()) throw BadValue("faults.badRanges must be a list");
    for (const auto& r : f.at("badRanges")) {
      if (!r.is_object() || !r.contains("first")) throw BadValue("faults.badRanges entry needs \"first\"");
      BadRange range;
      range.first = Number(r.at("first"), "first", std::numeric_limits<std::uint64_t>::max());
      range.last = r.contains("last") ? Number(r.at("last"), "last", std::numeric_limits<std::uint64_t>::max())
                                      : range.first;
      if (range.last < range.first) throw BadValue("faults.badRanges entry ends before it starts");
      range.error = NumberAt<std::uint8_t>(r, "error", range.error);
      if (range.error == 0) throw BadValue("faults.badRanges needs an error byte other than 0");
      range.write = Flag(r, "write", false);
      d.badRanges.push_back(range);
    }
  }
  if (f.contains("gone")) {
    const json& gone = f.at("gone");
    if (gone.is_boolean()) {
      d.gone = gone.get<bool>();
    } else if (gone.is_object() && gone.contains("afterCommands")) {
      d.goneAfterCommands = Number(gone.at("afterCommands"), "afterCommands", std::numeric_limits<std::uint64_t>::max());
    } else {
      throw BadValue("faults.gone must be true, false or {\"afterCommands\": N}");
    }
  }
  try {
    ReadDataFaults(f, d);
  } catch (const std::invalid_argument& e) {
    throw BadValue(e.what());
  }
  return d;
}

// A text of at most `max` characters.
std::string BoundedText(const json& object, const char* key, const std::string& fallback, std::size_t max) {
  if (!object.contains(key)) return fallback;
  std::string text = Text(object, key);
  if (text.size() > max) throw BadValue(std::string(key) + " holds more than " + std::to_string(max) + " characters");
  return text;
}

std::uint32_t Value32(const json& object, const char* key, std::uint32_t fallback) {
  return NumberAt<std::uint32_t>(object, key, fallback);
}

VendorDescription ReadVendor(const json& v, const DriveDescription& drive) {
  constexpr std::size_t kField = 16;  // hardware-information text fields
  VendorDescription d;
  d.firmwareName = BoundedText(v, "firmwareName", drive.firmware.substr(0, 8), 8);
  d.board = BoundedText(v, "board", d.board, kField);
  d.hardwareVersion = BoundedText(v, "hardwareVersion", d.hardwareVersion, kField);
  if (v.contains("labels")) {
    const json& labels = v.at("labels");
    if (!labels.is_array() || labels.size() != d.labels.size()) throw BadValue("vendor.labels must be a list of six texts");
    for (std::size_t i = 0; i < d.labels.size(); ++i) {
      if (!labels[i].is_string()) throw BadValue("vendor.labels must be a list of six texts");
      d.labels[i] = labels[i].get<std::string>();
      if (d.labels[i].size() > kField) throw BadValue("vendor.labels holds a text of more than 16 characters");
    }
  }
  static constexpr const char* kValueKeys[] = {"aging", "subtrack", "blockNo", "ecTableSize", "vacTableSize",
                                               "useBlockPairNo"};
  const json& tables = Object(v, "tables");
  for (std::size_t i = 0; i < d.values.size(); ++i) {
    if (!tables.contains(kValueKeys[i])) continue;
    const json& value = tables.at(kValueKeys[i]);
    if (value.is_string()) d.values[i] = value.get<std::string>();
    else if (value.is_number()) d.values[i] = value.dump();
    else throw BadValue(std::string("vendor.tables.") + kValueKeys[i] + " must be a number or a text");
    if (d.values[i].size() > kField)
      throw BadValue(std::string("vendor.tables.") + kValueKeys[i] + " holds more than 16 characters");
  }
  d.temperature = Value32(v, "temperature", d.temperature);
  d.linkSpeed = Value32(v, "linkSpeed", d.linkSpeed);
  d.reservedSpace = Value32(v, "reservedSpace", d.reservedSpace);
  const json& eeprom = Object(v, "eeprom");
  d.eepromSerial = BoundedText(eeprom, "serial", drive.serial.substr(0, 32), 32);
  d.pcba = BoundedText(eeprom, "pcba", "", 32);

  struct Named {
    const char* name;
    VendorAnswer answer;
    bool tagged;  // the answer carries a tag that "badTag" can spoil
  };
  static constexpr Named kAnswers[] = {
      {"firmwareName", VendorAnswer::FirmwareName, false}, {"hardwareInfo", VendorAnswer::HardwareInfo, true},
      {"temperature", VendorAnswer::Temperature, true},    {"linkSpeed", VendorAnswer::LinkSpeed, true},
      {"reservedSpace", VendorAnswer::ReservedSpace, true}, {"sense", VendorAnswer::Sense, false},
      {"eeprom", VendorAnswer::Eeprom, false}};
  for (const auto& [key, kind] : Object(v, "malformed").items()) {
    const Named* answer = nullptr;
    for (const auto& a : kAnswers)
      if (key == a.name) answer = &a;
    if (!answer) throw BadValue("vendor.malformed names no answer \"" + key + "\"");
    const std::string how = kind.is_string() ? kind.get<std::string>() : "";
    Malformation m;
    if (how == "badTag" && answer->tagged) m = Malformation::BadTag;
    else if (how == "short") m = Malformation::Short;
    else if (how == "garbage") m = Malformation::Garbage;
    else if (how == "badTag") throw BadValue("vendor.malformed." + key + ": this answer has no tag");
    else throw BadValue("vendor.malformed." + key + " must be \"badTag\", \"short\" or \"garbage\"");
    d.malformed[answer->answer] = m;
  }
  return d;
}

DriveDescription Read(const json& j) {
  if (!j.is_object()) throw BadValue("the drive description must be an object");
  DriveDescription d;
  d.model = Text(j, "model");
  d.serial = Text(j, "serial");
  d.firmware = Text(j, "firmware");
  d.additionalProductId = Text(j, "additionalProductId");
  d.sectors = NumberAt<std::uint64_t>(j, "sectors", d.sectors);
  if (d.sectors > 0xFFFF'FFFF'FFFFull) throw BadValue("sectors is beyond 48-bit addressing");
  d.lba48 = Flag(j, "lba48", d.lba48);
  if (j.contains("wwn")) {
    const json& w = j.at("wwn");
    if (w.is_string()) {
      const auto bytes = HexBytes(w.get<std::string>(), "wwn");
      if (bytes.size() != 8) throw BadValue("wwn must be 16 hexadecimal digits");
      std::uint64_t v = 0;
      for (auto b : bytes) v = (v << 8) | b;
      d.wwn = v;
    } else {
      d.wwn = Number(w, "wwn", std::numeric_limits<std::uint64_t>::max());
    }
  }
  d.rotationRate = NumberAt<std::uint16_t>(j, "rotationRate", d.rotationRate);
  d.security = ReadSecurity(Object(j, "security"));
  for (const auto& [key, value] : Object(j, "identifyWords").items()) {
    std::size_t used = 0;
    int word = -1;
    try {
      word = std::stoi(key, &used, 10);
    } catch (const std::exception&) {
    }
    if (word < 0 || word > 254 || used != key.size())
      throw BadValue("identifyWords names word \"" + key + "\"; words 0-254 can be set");
    d.identifyWords[word] = static_cast<std::uint16_t>(Number(value, "identifyWords." + key, 0xFFFF));
  }
  if (j.contains("identifyRaw")) {
    if (!j.at("identifyRaw").is_string()) throw BadValue("identifyRaw must be a text");
    const auto bytes = HexBytes(j.at("identifyRaw").get<std::string>(), "identifyRaw");
    if (bytes.size() != 512) throw BadValue("identifyRaw must hold 512 bytes (1024 hexadecimal digits)");
    std::array<std::uint8_t, 512> raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    d.identifyRaw = raw;
  }
  d.badIdentifyChecksum = Flag(j, "badIdentifyChecksum", false);
  d.noIdentifySignature = Flag(j, "noIdentifySignature", false);
  d.smart = ReadSmart(Object(j, "smart"));
  d.faults = ReadFaults(Object(j, "faults"));
  d.vendor = ReadVendor(Object(j, "vendor"), d);
  return d;
}

}  // namespace

DriveDescription ParseDriveDescription(const nlohmann::json& description, const std::string& stateName) {
  try {
    return Read(description);
  } catch (const BadValue& e) {
    throw std::runtime_error("the drive description of " + stateName + ": " + e.what());
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("the drive description of " + stateName + ": " + e.what());
  }
}

}  // namespace drive
