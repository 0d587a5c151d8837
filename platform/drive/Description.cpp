/*
 * Turns a drive's JSON object into a DriveDescription, checking each value as it is read. Read
 * walks the top-level keys and hands each sub-object to its own reader for security, smart,
 * faults, vendor and timing. Small helpers (Number, Flag, Text, Object, HexBytes) each check one
 * value and throw BadValue carrying the JSON pointer of the offending value. An absent key keeps
 * the struct's default. ParseDriveDescription turns the first BadValue, or a json library
 * exception, into a DescriptionFault naming the state, so the first bad value ends the whole read.
 */
#include "platform/drive/Description.h"

#include <cctype>
#include <limits>
#include <stdexcept>

namespace drive {
namespace {

using nlohmann::json;

// A fault found while reading one key; turned into the DescriptionFault that names the drive.
// pointer: the JSON pointer of the value inside the drive object.
struct BadValue : std::runtime_error {
  // what() holds the problem text alone; the state name is added only when ParseDriveDescription
  // rewraps it.
  BadValue(std::string at, const std::string& problem) : std::runtime_error(problem), pointer(std::move(at)) {}
  std::string pointer;
};

// The pointer of `key` (or entry `index`) below `at`, "~" and "/" escaped.
std::string Below(const std::string& at, const std::string& key) {
  // Escapes per character, so the key "a/b" below "/x" becomes "/x/a~1b". A "~" written for "/" is
  // never escaped a second time.
  std::string out = at + "/";
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}
// A list entry's pointer is its bare index, e.g. "/smart/attributes/3".
std::string Below(const std::string& at, std::size_t index) { return at + "/" + std::to_string(index); }

// A number given as a JSON number or as a text in C notation ("0x25", "37").
std::uint64_t Number(const json& value, const std::string& key, std::uint64_t max, const std::string& at) {
  std::uint64_t n = 0;
  // The unsigned test comes first because an integer test alone would also need a sign check. A
  // JSON float such as 3.0 passes neither test and falls through to "must be a number".
  if (value.is_number_unsigned()) {
    n = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    if (value.get<std::int64_t>() < 0) throw BadValue(at, key + " must not be negative");
    n = value.get<std::uint64_t>();
  } else if (value.is_string()) {
    // Decimal or 0x-prefixed hexadecimal digits, read exactly, any length.
    const auto& text = value.get_ref<const std::string&>();
    // Only text longer than "0x" is read as hexadecimal. "0x" alone is read as decimal and fails
    // at the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned base = hex ? 16 : 10;
    // Keeps the error message short when the offending text is long.
    const std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
    // Rejects empty text, which would otherwise read as 0.
    if (text.size() <= (hex ? 2u : 0u)) throw BadValue(at, key + " is not a number: \"" + shown + "\"");
    for (std::size_t i = hex ? 2 : 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      unsigned digit = 0;
      if (std::isdigit(c)) digit = c - '0';
      else if (hex && std::isxdigit(c)) digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
      else throw BadValue(at, key + " is not a number: \"" + shown + "\"");
      // The check runs before the multiply: n * base + digit stays within 64 bits exactly when n
      // <= (max - digit) / base. Overflow is reported with the caller's `max`, like any other
      // out-of-range value.
      if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / base)
        throw BadValue(at, key + " is out of range (at most " + std::to_string(max) + ")");
      n = n * base + digit;
    }
  } else {
    throw BadValue(at, key + " must be a number");
  }
  // Every form is checked against the caller's bound here. For example, "0x100" with a bound of
  // 255 is rejected.
  if (n > max) throw BadValue(at, key + " is out of range (at most " + std::to_string(max) + ")");
  return n;
}

template <typename T>
T NumberAt(const json& object, const std::string& at, const char* key, T fallback) {
  if (!object.contains(key)) return fallback;
  // The bound is T's maximum, so the cast never loses bits; "300" read as a std::uint8_t is
  // refused rather than wrapped.
  return static_cast<T>(Number(object.at(key), key, std::numeric_limits<T>::max(), Below(at, key)));
}

bool Flag(const json& object, const std::string& at, const char* key, bool fallback) {
  if (!object.contains(key)) return fallback;
  // Only JSON booleans are accepted: 1 or "true" is refused.
  if (!object.at(key).is_boolean()) throw BadValue(Below(at, key), std::string(key) + " must be true or false");
  return object.at(key).get<bool>();
}

std::string Text(const json& object, const std::string& at, const char* key) {
  if (!object.contains(key)) return "";
  if (!object.at(key).is_string()) throw BadValue(Below(at, key), std::string(key) + " must be a text");
  return object.at(key).get<std::string>();
}

const json& Object(const json& parent, const std::string& at, const char* key) {
  // Returns a static empty object for an absent key, so the returned reference outlives the call.
  // The reader given it then sees every key as absent and keeps its defaults.
  static const json empty = json::object();
  if (!parent.contains(key)) return empty;
  if (!parent.at(key).is_object()) throw BadValue(Below(at, key), std::string(key) + " must be an object");
  return parent.at(key);
}

// Hexadecimal digits, blanks between them ignored.
std::vector<std::uint8_t> HexBytes(const std::string& text, const std::string& key, const std::string& at) {
  std::string digits;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    // Whitespace may fall anywhere, even inside a byte: "A BCD" reads as {0xAB, 0xCD}.
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw BadValue(at, key + " holds a character that is not hexadecimal");
    digits += c;
  }
  if (digits.size() % 2) throw BadValue(at, key + " has an odd number of hexadecimal digits");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

SecurityDescription ReadSecurity(const json& s) {
  const std::string at = "/security";
  SecurityDescription d;
  d.supported = Flag(s, at, "supported", d.supported);
  d.enabled = Flag(s, at, "enabled", d.enabled);
  d.locked = Flag(s, at, "locked", d.locked);
  d.frozen = Flag(s, at, "frozen", d.frozen);
  d.countExpired = Flag(s, at, "countExpired", d.countExpired);
  d.levelMax = Flag(s, at, "levelMax", d.levelMax);
  d.userPassword = Text(s, at, "userPassword");
  d.masterPassword = Text(s, at, "masterPassword");
  d.masterIdentifier = NumberAt<std::uint16_t>(s, at, "masterIdentifier", d.masterIdentifier);
  // Unlike Number, this accepts fractional values such as 0.5. Only a JSON number counts; a text
  // such as "2" is refused.
  if (s.contains("eraseSeconds")) {
    if (!s.at("eraseSeconds").is_number() || s.at("eraseSeconds").get<double>() < 0)
      throw BadValue(Below(at, "eraseSeconds"), "security.eraseSeconds must be a number of 0 or more");
    d.eraseSeconds = s.at("eraseSeconds").get<double>();
  }
  // Lengths are counted in bytes after both passwords are read. When both are too long, the user
  // password is the one named.
  if (d.userPassword.size() > 32 || d.masterPassword.size() > 32)
    throw BadValue(Below(at, d.userPassword.size() > 32 ? "userPassword" : "masterPassword"),
                   "a security password holds at most 32 bytes");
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
  const std::string at = "/smart";
  SmartDescription d;
  d.enabled = Flag(s, at, "enabled", d.enabled);
  d.badChecksum = Flag(s, at, "badChecksum", d.badChecksum);
  // An absent list gives the default table, but an empty list gives a drive with no attributes.
  if (!s.contains("attributes")) {
    d.attributes = DefaultAttributes();
    return d;
  }
  const json& list = s.at("attributes");
  const std::string listAt = Below(at, "attributes");
  if (!list.is_array()) throw BadValue(listAt, "smart.attributes must be a list");
  if (list.size() > 30) throw BadValue(listAt, "smart.attributes holds more than 30 entries");
  std::size_t index = 0;
  for (const auto& a : list) {
    const std::string entryAt = Below(listAt, index++);
    if (!a.is_object()) throw BadValue(entryAt, "smart.attributes holds an entry that is not an object");
    SmartAttribute attribute;
    // A default id of 0 makes an entry without "id" fail. The pointer names "id" when the key is
    // present, else the entry.
    attribute.id = NumberAt<std::uint8_t>(a, entryAt, "id", 0);
    if (attribute.id == 0)
      throw BadValue(a.contains("id") ? Below(entryAt, "id") : entryAt, "smart.attributes entry without an id (1-255)");
    attribute.flags = NumberAt<std::uint16_t>(a, entryAt, "flags", attribute.flags);
    attribute.current = NumberAt<std::uint8_t>(a, entryAt, "current", attribute.current);
    // The default for worst is this entry's current, read on the line above, so the two reads must
    // stay in this order.
    attribute.worst = NumberAt<std::uint8_t>(a, entryAt, "worst", attribute.current);
    // Raw is bounded to 48 bits, e.g. at most 0xFFFFFFFFFFFF.
    attribute.raw = a.contains("raw") ? Number(a.at("raw"), "raw", 0xFFFF'FFFF'FFFFull, Below(entryAt, "raw")) : 0;
    // An explicit null leaves threshold at its default of 0 and marks the attribute as having no
    // threshold entry.
    if (a.contains("threshold") && a.at("threshold").is_null())
      attribute.hasThreshold = false;
    else
      attribute.threshold = NumberAt<std::uint8_t>(a, entryAt, "threshold", attribute.threshold);
    attribute.reserved = NumberAt<std::uint8_t>(a, entryAt, "reserved", attribute.reserved);
    d.attributes.push_back(attribute);
  }
  return d;
}

// One fault object, or a list of them.
std::vector<CommandFault> ReadCommandFaults(const json& faults, const char* key) {
  std::vector<CommandFault> out;
  if (!faults.contains(key)) return out;
  const json& value = faults.at(key);
  const bool listed = value.is_array();
  // A single object is wrapped in a one-entry list. Its pointer then carries no index
  // ("/faults/slow" rather than "/faults/slow/0").
  const json list = listed ? value : json::array({value});
  const std::string keyAt = Below("/faults", key);
  std::size_t index = 0;
  for (const auto& f : list) {
    const std::string at = listed ? Below(keyAt, index++) : keyAt;
    if (!f.is_object()) throw BadValue(at, std::string("faults.") + key + " must be an object or a list of them");
    if (!f.contains("command")) throw BadValue(at, std::string("faults.") + key + " names no command");
    CommandFault fault;
    fault.command = static_cast<std::uint8_t>(Number(f.at("command"), "command", 0xFF, Below(at, "command")));
    if (f.contains("features"))
      fault.features = static_cast<std::uint8_t>(Number(f.at("features"), "features", 0xFF, Below(at, "features")));
    if (f.contains("times")) {
      // Times must be a JSON integer from -1 to INT_MAX. Floats and texts are refused, and 0 is
      // refused on the next check.
      if (!f.at("times").is_number_integer() || f.at("times").get<std::int64_t>() < -1 ||
          f.at("times").get<std::int64_t>() > std::numeric_limits<int>::max())
        throw BadValue(Below(at, "times"), "times must be -1 or a count");
      fault.times = f.at("times").get<int>();
      if (fault.times == 0) throw BadValue(Below(at, "times"), "times is 0: the fault would never fire (-1: every command)");
    }
    if (f.contains("seconds")) {
      if (!f.at("seconds").is_number() || f.at("seconds").get<double>() < 0)
        throw BadValue(Below(at, "seconds"), "seconds must be a number of 0 or more");
      fault.seconds = f.at("seconds").get<double>();
    }
    // An "error" fault defaults to 0x04 (ABRT). For "slow" and "shortData" the byte stays 0 unless
    // given. An explicit 0 for an "error" fault is refused.
    fault.error = NumberAt<std::uint8_t>(f, at, "error", std::string(key) == "error" ? 0x04 : 0);
    if (std::string(key) == "error" && fault.error == 0)
      throw BadValue(Below(at, "error"), "faults.error needs an error byte other than 0");
    // A "shortData" fault without "bytes" lets no data through at all.
    fault.bytes = NumberAt<std::uint32_t>(f, at, "bytes", 0);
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
    const std::string listAt = "/faults/badRanges";
    if (!f.at("badRanges").is_array()) throw BadValue(listAt, "faults.badRanges must be a list");
    std::size_t index = 0;
    for (const auto& r : f.at("badRanges")) {
      const std::string at = Below(listAt, index++);
      if (!r.is_object() || !r.contains("first")) throw BadValue(at, "faults.badRanges entry needs \"first\"");
      BadRange range;
      range.first = Number(r.at("first"), "first", std::numeric_limits<std::uint64_t>::max(), Below(at, "first"));
      // An entry with only "first" covers that single LBA.
      range.last = r.contains("last")
                       ? Number(r.at("last"), "last", std::numeric_limits<std::uint64_t>::max(), Below(at, "last"))
                       : range.first;
      if (range.last < range.first) throw BadValue(Below(at, "last"), "faults.badRanges entry ends before it starts");
      range.error = NumberAt<std::uint8_t>(r, at, "error", range.error);
      // Checked after reading, so an explicit "error": 0 is refused while an absent one keeps
      // 0x40.
      if (range.error == 0) throw BadValue(Below(at, "error"), "faults.badRanges needs an error byte other than 0");
      range.write = Flag(r, at, "write", false);
      d.badRanges.push_back(range);
    }
  }
  if (f.contains("gone")) {
    const json& gone = f.at("gone");
    // An object without "afterCommands", or any other type, is refused.
    if (gone.is_boolean()) {
      d.gone = gone.get<bool>();
    } else if (gone.is_object() && gone.contains("afterCommands")) {
      d.goneAfterCommands = Number(gone.at("afterCommands"), "afterCommands", std::numeric_limits<std::uint64_t>::max(),
                                   "/faults/gone/afterCommands");
    } else {
      throw BadValue("/faults/gone", "faults.gone must be true, false or {\"afterCommands\": N}");
    }
  }
  // ReadDataFaults throws a DescriptionFault whose pointer is relative to "faults". Rewrapping it
  // as BadValue with the "/faults" prefix gives one pointer from the drive object's root, and
  // ParseDriveDescription adds the state name once. Only Problem() is kept; the caught what() is
  // dropped.
  try {
    ReadDataFaults(f, d);
  } catch (const DescriptionFault& e) {
    throw BadValue("/faults" + e.Pointer(), e.Problem());
  }
  return d;
}

// A text of at most `max` characters.
std::string BoundedText(const json& object, const std::string& at, const char* key, const std::string& fallback,
                        std::size_t max) {
  // A fallback is returned unchecked, so its length bound is the caller's task (see the substr
  // calls in ReadVendor). A given text is bounded in bytes.
  if (!object.contains(key)) return fallback;
  std::string text = Text(object, at, key);
  if (text.size() > max)
    throw BadValue(Below(at, key), std::string(key) + " holds more than " + std::to_string(max) + " characters");
  return text;
}

std::uint32_t Value32(const json& object, const std::string& at, const char* key, std::uint32_t fallback) {
  return NumberAt<std::uint32_t>(object, at, key, fallback);
}

VendorDescription ReadVendor(const json& v, const DriveDescription& drive) {
  constexpr std::size_t kField = 16;  // hardware-information text fields
  const std::string at = "/vendor";
  VendorDescription d;
  // Defaults to the first 8 characters of the drive's firmware text, which Read has already
  // filled.
  d.firmwareName = BoundedText(v, at, "firmwareName", drive.firmware.substr(0, 8), 8);
  d.board = BoundedText(v, at, "board", d.board, kField);
  d.hardwareVersion = BoundedText(v, at, "hardwareVersion", d.hardwareVersion, kField);
  if (v.contains("labels")) {
    const json& labels = v.at("labels");
    const std::string labelsAt = Below(at, "labels");
    // The list must have exactly as many entries as the labels array (six).
    if (!labels.is_array() || labels.size() != d.labels.size())
      throw BadValue(labelsAt, "vendor.labels must be a list of six texts");
    for (std::size_t i = 0; i < d.labels.size(); ++i) {
      if (!labels[i].is_string()) throw BadValue(Below(labelsAt, i), "vendor.labels must be a list of six texts");
      d.labels[i] = labels[i].get<std::string>();
      if (d.labels[i].size() > kField)
        throw BadValue(Below(labelsAt, i), "vendor.labels holds a text of more than 16 characters");
    }
  }
  // The order must match the `values` array: entry i of this list fills values[i].
  static constexpr const char* kValueKeys[] = {"aging", "subtrack", "blockNo", "ecTableSize", "vacTableSize",
                                               "useBlockPairNo"};
  const json& tables = Object(v, at, "tables");
  const std::string tablesAt = Below(at, "tables");
  for (std::size_t i = 0; i < d.values.size(); ++i) {
    if (!tables.contains(kValueKeys[i])) continue;
    const json& value = tables.at(kValueKeys[i]);
    // A number is stored as the library prints it, so 8 becomes "8" and 1.5 becomes "1.5". The
    // 16-character bound applies to that printed text.
    if (value.is_string()) d.values[i] = value.get<std::string>();
    else if (value.is_number()) d.values[i] = value.dump();
    else throw BadValue(Below(tablesAt, kValueKeys[i]), std::string("vendor.tables.") + kValueKeys[i] + " must be a number or a text");
    if (d.values[i].size() > kField)
      throw BadValue(Below(tablesAt, kValueKeys[i]), std::string("vendor.tables.") + kValueKeys[i] + " holds more than 16 characters");
  }
  d.temperature = Value32(v, at, "temperature", d.temperature);
  d.linkSpeed = Value32(v, at, "linkSpeed", d.linkSpeed);
  d.reservedSpace = Value32(v, at, "reservedSpace", d.reservedSpace);
  const json& eeprom = Object(v, at, "eeprom");
  const std::string eepromAt = Below(at, "eeprom");
  // Defaults to the first 32 characters of the drive's serial.
  d.eepromSerial = BoundedText(eeprom, eepromAt, "serial", drive.serial.substr(0, 32), 32);
  d.pcba = BoundedText(eeprom, eepromAt, "pcba", "", 32);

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
  const std::string malformedAt = Below(at, "malformed");
  // Each key must name one entry of kAnswers. A value that is not text becomes "" and fails the
  // last branch below.
  for (const auto& [key, kind] : Object(v, at, "malformed").items()) {
    const Named* answer = nullptr;
    for (const auto& a : kAnswers)
      if (key == a.name) answer = &a;
    if (!answer) throw BadValue(Below(malformedAt, key), "vendor.malformed names no answer \"" + key + "\"");
    const std::string how = kind.is_string() ? kind.get<std::string>() : "";
    Malformation m;
    // "badTag" is accepted only for the answers marked as tagged; for the others it gets a
    // specific message.
    if (how == "badTag" && answer->tagged) m = Malformation::BadTag;
    else if (how == "short") m = Malformation::Short;
    else if (how == "garbage") m = Malformation::Garbage;
    else if (how == "badTag") throw BadValue(Below(malformedAt, key), "vendor.malformed." + key + ": this answer has no tag");
    else throw BadValue(Below(malformedAt, key), "vendor.malformed." + key + " must be \"badTag\", \"short\" or \"garbage\"");
    d.malformed[answer->answer] = m;
  }
  return d;
}

// "timing": defaults by the kind of drive (solid state or rotating), each value a positive number.
TimingDescription ReadTiming(const json& t, std::uint16_t rotationRate) {
  TimingDescription timing;
  // Any rotation rate other than 1, including 0, takes the rotating-disk defaults: 160 MB/s and
  // 12.7 ms.
  if (rotationRate != 1) timing = {160e6, 12700e-6};
  auto positive = [&](const char* key, double fallback) {
    if (!t.contains(key)) return fallback;
    if (!t.at(key).is_number() || t.at(key).get<double>() < 0)
      throw BadValue(Below("/timing", key), std::string("timing.") + key + " must be a number of at least 0");
    return t.at(key).get<double>();
  };
  // The default is taken from the current rate, so 550e6 bytes per second shows up as 550 and
  // comes back as 550e6.
  const double megabytes = positive("megabytesPerSecond", timing.bytesPerSecond / 1e6);
  timing.bytesPerSecond = megabytes * 1e6;  // 0: transfers take no time
  // Converts microseconds to seconds: the solid-state default of 50 becomes 50e-6.
  timing.latencySeconds = positive("latencyMicroseconds", timing.latencySeconds * 1e6) / 1e6;
  return timing;
}

DriveDescription Read(const json& j) {
  // The empty pointer names the drive object itself.
  if (!j.is_object()) throw BadValue("", "the drive description must be an object");
  DriveDescription d;
  d.model = Text(j, "", "model");
  d.serial = Text(j, "", "serial");
  d.firmware = Text(j, "", "firmware");
  d.additionalProductId = Text(j, "", "additionalProductId");
  d.sectors = NumberAt<std::uint64_t>(j, "", "sectors", d.sectors);
  // Read as a full 64-bit value, then bounded to 48-bit addressing.
  if (d.sectors > 0xFFFF'FFFF'FFFFull) throw BadValue("/sectors", "sectors is beyond 48-bit addressing");
  d.lba48 = Flag(j, "", "lba48", d.lba48);
  if (j.contains("wwn")) {
    const json& w = j.at("wwn");
    if (w.is_string()) {
      // A text is read as bare hexadecimal digits, so a "0x" prefix is refused here.
      // "5001B448B1C2D3E4" gives 0x5001B448B1C2D3E4, first byte most significant. A JSON number
      // goes through Number instead.
      const auto bytes = HexBytes(w.get<std::string>(), "wwn", "/wwn");
      if (bytes.size() != 8) throw BadValue("/wwn", "wwn must be 16 hexadecimal digits");
      std::uint64_t v = 0;
      for (auto b : bytes) v = (v << 8) | b;
      d.wwn = v;
    } else {
      d.wwn = Number(w, "wwn", std::numeric_limits<std::uint64_t>::max(), "/wwn");
    }
  }
  d.rotationRate = NumberAt<std::uint16_t>(j, "", "rotationRate", d.rotationRate);
  d.security = ReadSecurity(Object(j, "", "security"));
  for (const auto& [key, value] : Object(j, "", "identifyWords").items()) {
    std::size_t used = 0;
    int word = -1;
    try {
      // std::stoi throws on text without a leading number or beyond int. The catch leaves word at
      // -1, which the range check then rejects.
      word = std::stoi(key, &used, 10);
    } catch (const std::exception&) {
    }
    // `used` must cover the whole key, so "12a" is refused. Word 255 is outside the settable
    // range.
    if (word < 0 || word > 254 || used != key.size())
      throw BadValue(Below("/identifyWords", key), "identifyWords names word \"" + key + "\"; words 0-254 can be set");
    d.identifyWords[word] = static_cast<std::uint16_t>(Number(value, "identifyWords." + key, 0xFFFF, Below("/identifyWords", key)));
  }
  if (j.contains("identifyRaw")) {
    if (!j.at("identifyRaw").is_string()) throw BadValue("/identifyRaw", "identifyRaw must be a text");
    const auto bytes = HexBytes(j.at("identifyRaw").get<std::string>(), "identifyRaw", "/identifyRaw");
    // Exactly 512 bytes are required: 1024 digits once blanks are dropped.
    if (bytes.size() != 512) throw BadValue("/identifyRaw", "identifyRaw must hold 512 bytes (1024 hexadecimal digits)");
    std::array<std::uint8_t, 512> raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    d.identifyRaw = raw;
  }
  d.badIdentifyChecksum = Flag(j, "", "badIdentifyChecksum", false);
  d.noIdentifySignature = Flag(j, "", "noIdentifySignature", false);
  d.smart = ReadSmart(Object(j, "", "smart"));
  d.faults = ReadFaults(Object(j, "", "faults"));
  // Vendor must come after model, serial and firmware, since its defaults are drawn from them.
  // Timing must come after rotationRate for the same reason.
  d.vendor = ReadVendor(Object(j, "", "vendor"), d);
  d.timing = ReadTiming(Object(j, "", "timing"), d.rotationRate);
  return d;
}

}  // namespace

DriveDescription ParseDriveDescription(const nlohmann::json& description, const std::string& stateName) {
  try {
    // A json exception thrown while reading, such as from a get<> call, has no pointer, so its
    // fault carries "".
    return Read(description);
  } catch (const BadValue& e) {
    throw DescriptionFault(stateName, e.pointer, e.what());
  } catch (const nlohmann::json::exception& e) {
    throw DescriptionFault(stateName, "", e.what());
  }
}

}  // namespace drive
