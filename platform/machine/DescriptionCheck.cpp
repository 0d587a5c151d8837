#include "platform/machine/DescriptionCheck.h"

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include <algorithm>
#include <memory>
#include <regex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machine/DescriptionValues.h"

namespace machine {
namespace {

using nlohmann::json;

// Deeper than any key of a real machine's description: the device tree's 32 levels take 2 steps
// each, plus the sections above the root and a property object below a node.
constexpr std::size_t kMaxNesting = 72;

// Throws at the first value nested deeper than kMaxNesting. Iterative: a hostile file may nest far
// deeper than the stack allows.
void CheckNesting(const json& description) {
  struct Step {
    const json* value;
    std::string pointer;
    std::size_t depth;
  };
  std::vector<Step> todo{{&description, "", 0}};
  while (!todo.empty()) {
    Step step = std::move(todo.back());
    todo.pop_back();
    if (!step.value->is_structured()) continue;
    if (step.depth >= kMaxNesting)
      throw DescriptionError(step.pointer, "nested deeper than " + std::to_string(kMaxNesting) + " levels");
    if (step.value->is_object())
      for (const auto& [key, value] : step.value->items())
        todo.push_back({&value, PointerTo(step.pointer, key), step.depth + 1});
    else
      for (std::size_t i = 0; i < step.value->size(); ++i)
        todo.push_back({&(*step.value)[i], PointerTo(step.pointer, i), step.depth + 1});
  }
}

const valijson::Schema& Schema() {
  static const std::unique_ptr<valijson::Schema> schema = [] {
    auto s = std::make_unique<valijson::Schema>();
    const json text = json::parse(DescriptionSchema());
    valijson::SchemaParser parser;
    parser.populateSchema(valijson::adapters::NlohmannJsonAdapter(text), *s);
    return s;
  }();
  return *schema;
}

// The validator's context ("<root>", "[disks]", "[0]") as a JSON pointer.
std::string PointerOf(const std::vector<std::string>& context) {
  std::string pointer;
  for (const auto& part : context)
    if (part.size() >= 2 && part.front() == '[' && part.back() == ']')
      pointer = PointerTo(pointer, std::string_view(part).substr(1, part.size() - 2));
  return pointer;
}

// "1.000000" -> "1"
std::string Whole(std::string text) {
  static const std::regex zeros(R"((\d+)\.0+\b)");
  return std::regex_replace(text, zeros, "$1");
}

// The text after `prefix`, up to `end`; empty when the description does not start so.
std::string After(const std::string& text, std::string_view prefix, char end) {
  const auto at = text.find(prefix);
  if (at == std::string::npos) return "";
  const auto from = at + prefix.size();
  const auto to = text.find(end, from);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

struct Finding {
  std::string pointer;
  std::string problem;
  int rank = 0;  // 2: a value's own fault, 1: a wrong type, 0: a summary of faults below
};

// One validator message in the file's own terms.
Finding Translate(const valijson::ValidationResults::Error& error) {
  Finding f{PointerOf(error.context), Whole(error.description), 2};
  const std::string& d = error.description;
  if (std::string key = After(d, "validated using 'properties' or 'additionalProperties' constraints: '", '\'');
      !key.empty()) {
    f.pointer = PointerTo(f.pointer, key);
    f.problem = "unknown key (misspelt, or not a key of this section)";
  } else if (std::string key = After(d, "Missing required property '", '\''); !key.empty()) {
    f.pointer = PointerTo(f.pointer, key);
    f.problem = "required key is missing";
  } else if (d.rfind("Value type not permitted", 0) == 0) {
    f.problem = "has the wrong type";
    f.rank = 1;
  } else if (d.rfind("Expected number less than", 0) == 0) {
    f.problem = "is too large (" + Whole(d.substr(16)) + ")";
  } else if (d.rfind("Expected number greater than", 0) == 0) {
    f.problem = "is too small (" + Whole(d.substr(16)) + ")";
  } else if (d.rfind("Failed to match regex", 0) == 0) {
    f.problem = "is not of the form this key takes";
  } else if (d.rfind("Failed to match against any enum", 0) == 0) {
    f.problem = "is not one of the values this key takes";
  } else if (d.rfind("String should be no more than", 0) == 0) {
    f.problem = "is too long (at most " + After(d, "no more than ", ' ') + " characters)";
  } else if (d.rfind("String should be no fewer than", 0) == 0) {
    f.problem = "is too short (at least " + After(d, "no fewer than ", ' ') + " characters)";
  } else if (d.rfind("Array should contain no more than", 0) == 0) {
    f.problem = "holds too many entries (at most " + After(d, "no more than ", ' ') + ")";
  } else if (d.rfind("Array should contain no fewer than", 0) == 0) {
    f.problem = "holds too few entries (at least " + After(d, "no fewer than ", ' ') + ")";
  } else if (d.rfind("Failed to validate against any child schemas allowed by oneOf", 0) == 0 ||
             d.rfind("Failed to validate against exactly one child schema", 0) == 0) {
    f.problem = "has none of the forms this key takes";
    f.rank = 0;
  } else if (d.rfind("Failed to validate", 0) == 0) {
    f.rank = -1;  // a summary of what failed below
  }
  return f;
}

}  // namespace

void CheckDescription(const json& description) {
  CheckNesting(description);
  valijson::Validator validator;
  valijson::ValidationResults results;
  if (validator.validate(Schema(), valijson::adapters::NlohmannJsonAdapter(description), &results)) return;
  // The deepest finding names the key itself; among those, a value's own fault says more than a
  // wrong type, and either more than a summary.
  Finding best;
  std::size_t bestDepth = 0;
  bool found = false;
  for (const auto& error : results) {
    Finding f = Translate(error);
    if (f.rank < 0) continue;
    const std::size_t depth = static_cast<std::size_t>(std::count(f.pointer.begin(), f.pointer.end(), '/'));
    if (!found || depth > bestDepth || (depth == bestDepth && f.rank > best.rank)) {
      best = std::move(f);
      bestDepth = depth;
      found = true;
    }
  }
  if (!found) best = {PointerOf(results.begin()->context), Whole(results.begin()->description)};
  throw DescriptionError(best.pointer, best.problem);
}

}  // namespace machine
