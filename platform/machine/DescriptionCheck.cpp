#include "platform/machine/DescriptionCheck.h"

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include <algorithm>
#include <memory>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machine/DescriptionValues.h"

namespace machine {
namespace {

using nlohmann::json;

// At most `max` characters of `text`, marked as cut when longer.
std::string Cut(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  return text.substr(0, max) + "... (" + std::to_string(text.size()) + " characters)";
}

// "line 3, column 7" of a byte offset in the text.
std::string Place(const std::string& text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Builds the description from the parser's events and knows, at every event, the JSON pointer of
// the value being read; stops the parse at the first value no machine can hold. The parser itself
// keeps its own state on the heap, so no text nests deeply enough to exhaust the stack.
class Reader {
 public:
  Reader(json& root, const std::string& text) : dom_(root, false), text_(text) {}

  bool null() { return Scalar() && dom_.null(); }
  bool boolean(bool v) { return Scalar() && dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return Scalar() && dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return Scalar() && dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const std::string& token) {
    // A whole number the parser could not hold in 64 bits arrives as a double: refused here, so
    // that no key reads a rounded value.
    if (token.find_first_of(".eE") == std::string::npos)
      return Fail(token[0] == '-' ? "is too small (at least -9223372036854775808)"
                                  : "is too large (at most 18446744073709551615)");
    return Scalar() && dom_.number_float(v, token);
  }
  bool string(std::string& v) {
    if (v.size() > kMaxTextLength)
      return Fail("is too long (" + std::to_string(v.size()) + " characters; no text of a machine is longer than " +
                  std::to_string(kMaxTextLength) + ")");
    return Scalar() && dom_.string(v);
  }
  bool binary(json::binary_t& v) { return Scalar() && dom_.binary(v); }
  bool start_object(std::size_t size) { return Open(true) && dom_.start_object(size); }
  bool key(std::string& k) {
    frames_.back().hasKey = false;  // the key itself is what is read now
    if (k.size() > kMaxKeyLength)
      return Fail("holds a key of " + std::to_string(k.size()) + " characters (\"" + Cut(k, 32) +
                  "\"); no key of a machine is longer than " + std::to_string(kMaxKeyLength));
    frames_.back().key = k;
    frames_.back().hasKey = true;
    return dom_.key(k);
  }
  bool end_object() { return Close() && dom_.end_object(); }
  bool start_array(std::size_t size) { return Open(false) && dom_.start_array(size); }
  bool end_array() { return Close() && dom_.end_array(); }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    if (e.id == 406)  // a number beyond what a double holds
      return Fail("is out of range (" + Cut(token, 40) + ")");
    std::string why = e.what();
    if (const auto at = why.find("syntax error"); at != std::string::npos) why = why.substr(at);
    return Fail(Place(text_, position ? position - 1 : 0) + ": not valid JSON (" + Cut(why, 200) + ")");
  }

  bool failed() const { return failed_; }
  const std::string& pointer() const { return pointer_; }
  const std::string& problem() const { return problem_; }

 private:
  struct Frame {
    bool object;
    bool hasKey = false;
    std::string key;        // an object's key being read
    std::size_t index = 0;  // an array's entry being read
  };

  // The pointer of the value being read.
  std::string Here() const {
    std::string pointer;
    for (const auto& f : frames_) {
      if (f.object && f.hasKey) pointer = PointerTo(pointer, f.key);
      else if (!f.object) pointer = PointerTo(pointer, f.index);
    }
    return pointer;
  }

  bool Fail(std::string problem) {
    failed_ = true;
    pointer_ = Here();
    problem_ = std::move(problem);
    return false;
  }

  bool Scalar() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    return true;
  }

  bool Open(bool object) {
    if (frames_.size() >= kMaxNesting) return Fail("nested deeper than " + std::to_string(kMaxNesting) + " levels");
    frames_.push_back({object});
    return true;
  }

  bool Close() {
    frames_.pop_back();
    return Scalar();
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  const std::string& text_;
  std::vector<Frame> frames_;
  bool failed_ = false;
  std::string pointer_;
  std::string problem_;
};

// Throws at the first value nested deeper than kMaxNesting. Iterative: a description built in
// code may nest far deeper than the stack allows. Tells whether a number lies at 2^63 or above.
bool CheckNesting(const json& description) {
  struct Step {
    const json* value;
    std::string pointer;
    std::size_t depth;
  };
  bool above63Bits = false;
  std::vector<Step> todo{{&description, "", 0}};
  while (!todo.empty()) {
    Step step = std::move(todo.back());
    todo.pop_back();
    if (step.value->is_number_unsigned() &&
        step.value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      above63Bits = true;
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
  return above63Bits;
}

// The validator reads every whole number as a signed 64-bit one, so that 2^63 and above would read
// as negative. Its copy of the description holds 2^63-1 in their place: above the maximum of every
// key but the ones that take 64 bits (or 2^63-1), whose section readers read the value exactly.
json ForTheValidator(const json& description) {
  json copy = description;  // nested no deeper than kMaxNesting: checked first
  std::vector<json*> todo{&copy};
  while (!todo.empty()) {
    json* value = todo.back();
    todo.pop_back();
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      *value = std::numeric_limits<std::int64_t>::max();
    else if (value->is_structured())
      for (auto& child : *value) todo.push_back(&child);
  }
  return copy;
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

// "1.000000" -> "1": the validator writes its bounds as doubles. One pass over the text.
std::string Whole(const std::string& text) {
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '.' && i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))) {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] == '0') ++j;
      if (j > i + 1 && (j == text.size() || !word(text[j]))) {
        i = j;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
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

json ParseDescription(const std::string& text) {
  json description;
  Reader reader(description, text);
  const bool parsed = json::sax_parse(text, &reader);
  if (reader.failed()) throw DescriptionError(reader.pointer(), reader.problem());
  if (!parsed) throw DescriptionError("", "not valid JSON");
  return description;
}

void CheckDescription(const json& description) {
  const bool above63Bits = CheckNesting(description);
  valijson::Validator validator;
  valijson::ValidationResults results;
  const json copy = above63Bits ? ForTheValidator(description) : json();
  const json& checked = above63Bits ? copy : description;
  if (validator.validate(Schema(), valijson::adapters::NlohmannJsonAdapter(checked), &results)) return;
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
  if (!found) {
    // Only summaries: a key's name failed its object's rule for names (the validator tells no
    // more than the object); else the first summary as it stands.
    best = {PointerOf(results.begin()->context), Whole(results.begin()->description)};
    std::size_t deepest = 0;
    for (const auto& error : results) {
      const std::string key = After(error.description, "schema associated with property name '", '\'');
      if (key.empty()) continue;
      const std::string pointer = PointerTo(PointerOf(error.context), key);
      const std::size_t depth = static_cast<std::size_t>(std::count(pointer.begin(), pointer.end(), '/'));
      if (depth > deepest) {
        best = {pointer, "holds a key this object does not take (a key out of the form or length the keys here have)"};
        deepest = depth;
      }
    }
  }
  throw DescriptionError(best.pointer, Cut(best.problem, 200));
}

}  // namespace machine
