#include "platform/vcl/StringTables.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vcl::detail {
const std::vector<std::string_view>& StringTableSources();
}  // namespace vcl::detail

namespace vcl {
namespace {

struct Table {
  StringTableInfo info;
  std::map<int, std::string> texts;  // by message number
};

// Parses one table file: {"base": 30000, "language": "English", "texts": {"1": "...", ...}}.
Table ParseTable(std::string_view source) {
  Table table;
  const nlohmann::json doc = nlohmann::json::parse(source);
  table.info.base = doc.at("base").get<std::uint16_t>();
  table.info.language = doc.at("language").get<std::string>();
  for (const auto& [key, value] : doc.at("texts").items()) {
    const int number = std::stoi(key);
    if (number < 1 || number > 999) throw std::out_of_range("message number " + key);
    table.texts[number] = value.get<std::string>();
  }
  for (const auto& entry : table.texts) table.info.numbers.push_back(entry.first);
  return table;
}

// base -> table, built once from the compiled-in sources.
const std::map<int, Table>& Tables() {
  static const std::map<int, Table> tables = [] {
    std::map<int, Table> result;
    for (std::string_view source : detail::StringTableSources()) {
      try {
        Table table = ParseTable(source);
        const int base = table.info.base;
        result.emplace(base, std::move(table));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "string table unreadable: %s\n%.80s\n", e.what(), std::string(source).c_str());
        std::abort();
      }
    }
    return result;
  }();
  return tables;
}

}  // namespace

std::vector<StringTableInfo> StringTables() {
  std::vector<StringTableInfo> result;
  for (const auto& [base, table] : Tables()) result.push_back(table.info);
  return result;
}

}  // namespace vcl

AnsiString LoadStr(int id) {
  const auto& tables = vcl::Tables();
  // The table whose base is the greatest one not above id; ids below 1000 past a base are not its.
  auto it = tables.upper_bound(id);
  if (it == tables.begin()) return "";
  --it;
  const int number = id - it->first;
  if (number >= 1000) return "";
  const auto text = it->second.texts.find(number);
  return text == it->second.texts.end() ? AnsiString() : AnsiString(text->second);
}
