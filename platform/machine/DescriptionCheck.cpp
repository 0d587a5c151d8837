#include "platform/machine/DescriptionCheck.h"

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include <algorithm>
#include <memory>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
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

// The schema's text, parsed once.
const json& SchemaText() {
  static const json text = json::parse(DescriptionSchema());
  return text;
}

constexpr const char* kUnknownKey = "unknown key (misspelt, or not a key of this section)";

// What the schema takes at one place of a description: the schemas (references and "oneOf"
// resolved) of which a value there must match one; `any` when the schema leaves the place free.
struct Forms {
  bool any = false;
  std::vector<const json*> schemas;

  void Add(const json& schema) {
    if (!schema.is_object()) {
      any = any || schema != false;
      return;
    }
    if (const auto ref = schema.find("$ref"); ref != schema.end() && ref->is_string()) {
      const std::string& target = ref->get_ref<const std::string&>();  // "#/definitions/..."
      Add(SchemaText().at(json::json_pointer(target.substr(1))));
    } else if (const auto alternatives = schema.find("oneOf"); alternatives != schema.end()) {
      for (const auto& alternative : *alternatives) Add(alternative);
    } else {
      schemas.push_back(&schema);
    }
  }
  void Add(const Forms& other) {
    any = any || other.any;
    schemas.insert(schemas.end(), other.schemas.begin(), other.schemas.end());
  }
  bool None() const { return !any && schemas.empty(); }
};

enum class Kind { Null, Boolean, Integer, Fraction, Text, List, Object };

// Whether a JSON Schema type name takes a value of `kind` (an integral double is an integer).
bool TypeTakes(const std::string& type, Kind kind) {
  switch (kind) {
    case Kind::Null: return type == "null";
    case Kind::Boolean: return type == "boolean";
    case Kind::Integer: return type == "integer" || type == "number";
    case Kind::Fraction: return type == "number";
    case Kind::Text: return type == "string";
    case Kind::List: return type == "array";
    case Kind::Object: return type == "object";
  }
  return false;
}

// The kind of a value.
Kind KindOf(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return Kind::Null;
    case json::value_t::boolean: return Kind::Boolean;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return Kind::Integer;
    case json::value_t::number_float:
      return std::trunc(value.get<double>()) == value.get<double>() ? Kind::Integer : Kind::Fraction;
    case json::value_t::array: return Kind::List;
    case json::value_t::object: return Kind::Object;
    default: return Kind::Text;
  }
}

// Whether a schema takes a value of `kind` by its type (a schema of values without a type: by
// the kinds of its values).
bool SchemaTakes(const json& schema, Kind kind) {
  const auto type = schema.find("type");
  if (type == schema.end()) {
    const auto values = schema.find("enum");
    return values == schema.end() ||
           std::any_of(values->begin(), values->end(), [&](const json& value) { return KindOf(value) == kind; });
  }
  if (type->is_string()) return TypeTakes(type->get_ref<const std::string&>(), kind);
  return std::any_of(type->begin(), type->end(),
                     [&](const json& t) { return t.is_string() && TypeTakes(t.get_ref<const std::string&>(), kind); });
}

// The forms of `forms` that take a value of `kind`.
Forms Taking(const Forms& forms, Kind kind) {
  Forms out;
  out.any = forms.any;
  for (const json* schema : forms.schemas)
    if (SchemaTakes(*schema, kind)) out.schemas.push_back(schema);
  return out;
}

// The forms of the member `key` of an object of the forms `objects`; None() for a key no form takes.
Forms Member(const Forms& objects, const std::string& key) {
  Forms out;
  out.any = objects.any;
  for (const json* schema : objects.schemas) {
    if (const auto properties = schema->find("properties"); properties != schema->end())
      if (const auto property = properties->find(key); property != properties->end()) {
        out.Add(*property);
        continue;
      }
    const auto others = schema->find("additionalProperties");
    if (others == schema->end()) out.any = true;
    else out.Add(*others);
  }
  return out;
}

// The forms of an entry of a list of the forms `lists`.
Forms Entry(const Forms& lists) {
  Forms out;
  out.any = lists.any;
  for (const json* schema : lists.schemas) {
    const auto items = schema->find("items");
    if (items == schema->end()) out.any = true;
    else out.Add(*items);
  }
  return out;
}

// The largest bound of entries or keys the schema sets anywhere: what a place the schema leaves
// free holds at most.
std::size_t LargestBound() {
  static const std::size_t largest = [] {
    std::size_t most = 0;
    std::vector<const json*> todo{&SchemaText()};
    while (!todo.empty()) {
      const json* node = todo.back();
      todo.pop_back();
      if (!node->is_structured()) continue;
      if (node->is_object())
        for (const char* bound : {"maxItems", "maxProperties"})
          if (const auto at = node->find(bound); at != node->end() && at->is_number_unsigned())
            most = std::max(most, at->get<std::size_t>());
      for (const auto& child : *node) todo.push_back(&child);
    }
    return most;
  }();
  return largest;
}

// The most entries a list (`keyword` "maxItems") or keys an object ("maxProperties") of the forms
// `forms` holds; an object that takes no other keys than its properties holds no more than those.
std::size_t MostOf(const Forms& forms, const char* keyword) {
  if (forms.any) return LargestBound();
  std::size_t most = 0;
  for (const json* schema : forms.schemas) {
    if (const auto bound = schema->find(keyword); bound != schema->end() && bound->is_number_unsigned()) {
      most = std::max(most, bound->get<std::size_t>());
      continue;
    }
    const auto others = schema->find("additionalProperties");
    const auto properties = schema->find("properties");
    if (others != schema->end() && *others == false)
      most = std::max(most, properties == schema->end() ? std::size_t{0} : properties->size());
    else
      return LargestBound();
  }
  return most;
}

// The forms of the value at `pointer` of a description.
Forms FormsAt(const std::string& pointer) {
  Forms here;
  here.Add(SchemaText());
  std::size_t from = 1;
  while (from <= pointer.size() && !pointer.empty()) {
    const std::size_t to = std::min(pointer.find('/', from), pointer.size());
    std::string token;
    for (std::size_t i = from; i < to; ++i) {
      if (pointer[i] == '~' && i + 1 < to) token += pointer[++i] == '1' ? '/' : '~';
      else token += pointer[i];
    }
    Forms next = Member(Taking(here, Kind::Object), token);
    if (!token.empty() && token.find_first_not_of("0123456789") == std::string::npos)
      next.Add(Entry(Taking(here, Kind::List)));
    here = std::move(next);
    from = to + 1;
  }
  return here;
}

// "a whole number, or a text of the form ^...$": the types the forms take, in words.
std::string Words(const Forms& forms) {
  static const std::vector<std::pair<std::string, std::string>> kTypeWords = {
      {"integer", "a whole number"}, {"number", "a number"}, {"boolean", "true or false"},
      {"array", "a list"},           {"object", "an object"}, {"null", "null"}};
  if (forms.any) return "";
  std::vector<std::string> words;
  auto add = [&](const std::string& word) {
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
  };
  for (const json* schema : forms.schemas) {
    const auto type = schema->find("type");
    if (const auto values = schema->find("enum"); type == schema->end() && values != schema->end()) {
      std::string listed;
      for (const auto& value : *values) listed += (listed.empty() ? "" : ", ") + value.dump();
      add("one of " + listed);
    }
    if (type == schema->end()) continue;
    const json types = type->is_array() ? *type : json::array({*type});
    for (const auto& t : types) {
      const std::string name = t.is_string() ? t.get<std::string>() : "";
      const auto pattern = schema->find("pattern");
      if (name == "string")
        add(pattern != schema->end() ? "a text of the form " + pattern->get<std::string>() : "a text");
      for (const auto& [type, word] : kTypeWords)
        if (name == type) add(word);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "" : i + 1 == words.size() ? (words.size() > 2 ? ", or " : " or ") : ", ") + words[i];
  return text;
}

// A wrong-type refusal naming what the place takes.
std::string WrongType(const Forms& forms) {
  const std::string takes = Words(forms);
  return takes.empty() ? "has the wrong type" : "has the wrong type: it takes " + takes;
}

// A tree of the description whose values of one kind a machine holds a bounded number of in the
// whole, however its lists nest: each value of the schema's definition `tree` that no other one
// holds starts a count of the values of the definition `counted` within it.
struct TreeBound {
  const char* tree;
  const char* counted;
  std::size_t most;
  const char* problem;  // "... (at most <most>)"
};
constexpr TreeBound kTreeBounds[] = {
    {"deviceNode", "deviceNode", kMaxDeviceNodes, "the device tree holds too many nodes"},
    {"usb", "usbPort", kMaxUsbPorts, "the USB tree holds too many ports"},
};
constexpr std::size_t kTrees = sizeof kTreeBounds / sizeof kTreeBounds[0];

// Whether one of the forms is the schema's definition `name`.
bool IsDefinition(const Forms& forms, const char* name) {
  const json& definition = SchemaText().at("definitions").at(name);
  return std::find(forms.schemas.begin(), forms.schemas.end(), &definition) != forms.schemas.end();
}

// Builds the description from the parser's events and knows, at every event, the JSON pointer of
// the value being read. Stops the parse at the first value no machine can hold (too deep, a key or
// a text too long, a number beyond 64 bits or a double). Meanwhile it follows the schema: at the
// first value the schema refuses by its shape (a type the place does not take, an unknown key, a
// missing required key, a list or an object holding more than the schema bounds it to, a tree
// holding more than kTreeBounds allow) it stops
// building and only reads on for the faults above, so no text costs more than its own size. The
// parser keeps its own state on the heap, so no text nests deeply enough to exhaust the stack.
class Reader {
 public:
  Reader(json& root, const std::string& text) : root_(root), text_(text) { top_.Add(SchemaText()); }

  bool null() { return Scalar(Kind::Null, nullptr); }
  bool boolean(bool v) { return Scalar(Kind::Boolean, v); }
  bool number_integer(json::number_integer_t v) { return Scalar(Kind::Integer, v); }
  bool number_unsigned(json::number_unsigned_t v) { return Scalar(Kind::Integer, v); }
  bool number_float(json::number_float_t v, const std::string& token) {
    // A whole number the parser could not hold in 64 bits arrives as a double: refused here, so
    // that no key reads a rounded value.
    if (token.find_first_of(".eE") == std::string::npos)
      return Fail(token[0] == '-' ? "is too small (at least -9223372036854775808)"
                                  : "is too large (at most 18446744073709551615)");
    return Scalar(KindOf(json(v)), v);
  }
  bool string(std::string& v) {
    if (v.size() > kMaxTextLength)
      return Fail("is too long (" + std::to_string(v.size()) + " characters; no text of a machine is longer than " +
                  std::to_string(kMaxTextLength) + ")");
    return Scalar(Kind::Text, v);
  }
  bool binary(json::binary_t& v) { return Scalar(Kind::Text, json::binary(v)); }
  bool start_object(std::size_t) { return Open(true); }
  bool key(std::string& k) {
    Frame& f = frames_.back();
    f.hasKey = false;  // the key itself is what is read now
    if (k.size() > kMaxKeyLength)
      return Fail("holds a key of " + std::to_string(k.size()) + " characters (\"" + Cut(k, 32) +
                  "\"); no key of a machine is longer than " + std::to_string(kMaxKeyLength));
    f.key = k;
    f.hasKey = true;
    if (!f.value) return true;
    if (f.value->size() >= f.limit && !f.value->contains(k)) {
      Refuse(Pointer(frames_.size() - 1), "holds too many keys (at most " + std::to_string(f.limit) + ")");
    } else {
      f.next = Member(f.forms, k);
      if (f.next.None()) Refuse(Here(), kUnknownKey);
    }
    return true;
  }
  bool end_object() {
    const Frame& f = frames_.back();
    if (f.value && !f.forms.any) {
      // Refused when every form it may take misses a required key: the first one of the first.
      std::string missing;
      bool complete = f.forms.schemas.empty();
      for (const json* schema : f.forms.schemas) {
        const auto required = schema->find("required");
        const auto lacking = required == schema->end()
                                 ? json::const_iterator()
                                 : std::find_if(required->begin(), required->end(), [&](const json& key) {
                                     return !key.is_string() || !f.value->contains(key.get_ref<const std::string&>());
                                   });
        if (required == schema->end() || lacking == required->end()) {
          complete = true;
          break;
        }
        if (missing.empty()) missing = lacking->get<std::string>();
      }
      if (!complete) Refuse(PointerTo(Pointer(frames_.size() - 1), missing), "required key is missing");
    }
    return Close();
  }
  bool start_array(std::size_t) { return Open(false); }
  bool end_array() { return Close(); }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    if (e.id == 406)  // a number beyond what a double holds
      return Fail("is out of range (" + Cut(token, 40) + ")");
    std::string why = e.what();
    if (const auto at = why.find("syntax error"); at != std::string::npos) why = why.substr(at);
    return Fail(Place(text_, position ? position - 1 : 0) + ": not valid JSON (" + Cut(why, 200) + ")");
  }

  // Throws the fault that ended the parse, else the first value the schema refuses by its shape.
  void ThrowFault() const {
    if (failed_) throw DescriptionError(pointer_, problem_);
    if (refused_) throw DescriptionError(refusedPointer_, refusedProblem_);
  }
  bool failed() const { return failed_; }

 private:
  struct Frame {
    bool object = false;
    bool hasKey = false;
    std::string key;        // an object's key being read
    std::size_t index = 0;  // an array's entry being read
    json* value = nullptr;  // the container in the tree; none once the tree is not built
    Forms forms;            // the forms of the container's kind its place takes
    Forms next;             // the forms of the value being read in it
    std::size_t limit = 0;  // the most entries or keys it holds
    unsigned trees = 0;     // the kTreeBounds whose tree it is (bit i: kTreeBounds[i])
  };

  // The count of each of kTreeBounds: the frames of its tree open, and the values counted in it.
  struct TreeCount {
    std::size_t open = 0;
    std::size_t counted = 0;
  };

  // The pointer of the value being read in the outermost `levels` containers.
  std::string Pointer(std::size_t levels) const {
    std::string pointer;
    for (std::size_t i = 0; i < levels; ++i) {
      const Frame& f = frames_[i];
      if (f.object && f.hasKey) pointer = PointerTo(pointer, f.key);
      else if (!f.object) pointer = PointerTo(pointer, f.index);
    }
    return pointer;
  }
  std::string Here() const { return Pointer(frames_.size()); }

  bool Fail(std::string problem) {
    failed_ = true;
    pointer_ = Here();
    problem_ = std::move(problem);
    return false;
  }

  // Notes the first value the schema refuses and stops building the tree.
  void Refuse(std::string pointer, std::string problem) {
    if (refused_) return;
    refused_ = true;
    refusedPointer_ = std::move(pointer);
    refusedProblem_ = std::move(problem);
    for (auto& f : frames_) f.value = nullptr;
    root_ = json();
  }

  bool Building() const { return !refused_; }
  const Forms& Expected() const { return frames_.empty() ? top_ : frames_.back().next; }

  // Checks a value of `kind` against its place before it is read: its list's bound and its type.
  void Admit(Kind kind) {
    if (!Building()) return;
    if (++values_ > kMaxValues)
      return Refuse(Here(), "is one value too many (a machine holds at most " + std::to_string(kMaxValues) + " values)");
    if (!frames_.empty() && !frames_.back().object && frames_.back().index >= frames_.back().limit)
      return Refuse(Pointer(frames_.size() - 1),
                    "holds too many entries (at most " + std::to_string(frames_.back().limit) + ")");
    if (Taking(Expected(), kind).None()) Refuse(Here(), WrongType(Expected()));
  }

  // Puts a value read into the tree; the value's place in the tree, or none.
  json* Put(json value) {
    if (!Building()) return nullptr;
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& f = frames_.back();
    if (f.object) {
      json& slot = (*f.value)[f.key];
      slot = std::move(value);
      return &slot;
    }
    f.value->push_back(std::move(value));
    return &f.value->back();
  }

  bool Scalar(Kind kind, json value) {
    Admit(kind);
    Put(std::move(value));
    Next();
    return true;
  }

  void Next() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
  }

  bool Open(bool object) {
    const Kind kind = object ? Kind::Object : Kind::List;
    Admit(kind);
    if (frames_.size() >= kMaxNesting) return Fail("nested deeper than " + std::to_string(kMaxNesting) + " levels");
    Frame f;
    f.object = object;
    if (Building()) {
      f.forms = Taking(Expected(), kind);
      f.trees = Count(f.forms);
    }
    if (Building()) {
      f.limit = MostOf(f.forms, object ? "maxProperties" : "maxItems");
      if (!object) f.next = Entry(f.forms);
      f.value = Put(object ? json::object() : json::array());
    }
    frames_.push_back(std::move(f));
    return true;
  }

  // Counts a value of the forms `forms` in the trees it belongs to, refusing the first one too
  // many; the trees it starts.
  unsigned Count(const Forms& forms) {
    unsigned starts = 0;
    for (std::size_t i = 0; i < kTrees; ++i) {
      const TreeBound& bound = kTreeBounds[i];
      TreeCount& count = trees_[i];
      if (IsDefinition(forms, bound.tree)) {
        if (count.open++ == 0) count.counted = 0;
        starts |= 1u << i;
      }
      if (count.open > 0 && IsDefinition(forms, bound.counted) && ++count.counted > bound.most)
        Refuse(Here(), std::string(bound.problem) + " (at most " + std::to_string(bound.most) + ")");
    }
    return starts;
  }

  bool Close() {
    for (std::size_t i = 0; i < kTrees; ++i)
      if (frames_.back().trees & (1u << i)) --trees_[i].open;
    frames_.pop_back();
    Next();
    return true;
  }

  json& root_;
  const std::string& text_;
  Forms top_;
  std::vector<Frame> frames_;
  TreeCount trees_[kTrees];
  std::size_t values_ = 0;  // the values read so far
  bool failed_ = false;
  std::string pointer_;
  std::string problem_;
  bool refused_ = false;
  std::string refusedPointer_;
  std::string refusedProblem_;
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
    valijson::SchemaParser parser;
    parser.populateSchema(valijson::adapters::NlohmannJsonAdapter(SchemaText()), *s);
    return s;
  }();
  return *schema;
}

// The schema of one place of the schema (a node of SchemaText()) for the validator: a document
// whose root refers to the node, beside the definitions the node's own references lead to.
// Made once per node.
const valijson::Schema& SchemaOf(const json* node) {
  static std::mutex mutex;
  static std::map<const json*, std::string> pointers;  // every object of the schema's text
  static std::map<const json*, std::unique_ptr<valijson::Schema>> made;
  std::lock_guard<std::mutex> lock(mutex);
  if (pointers.empty()) {
    std::vector<std::pair<const json*, std::string>> todo{{&SchemaText(), ""}};
    while (!todo.empty()) {
      auto [at, pointer] = std::move(todo.back());
      todo.pop_back();
      if (at->is_object()) pointers[at] = pointer;
      if (at->is_object())
        for (const auto& [key, child] : at->items()) todo.push_back({&child, PointerTo(pointer, key)});
      else if (at->is_array())
        for (std::size_t i = 0; i < at->size(); ++i) todo.push_back({&(*at)[i], PointerTo(pointer, i)});
    }
  }
  auto& schema = made[node];
  if (!schema) {
    const json document = {{"$ref", "#/schema" + pointers.at(node)},
                           {"schema", SchemaText()},
                           {"definitions", SchemaText().at("definitions")}};
    schema = std::make_unique<valijson::Schema>();
    valijson::SchemaParser parser;
    parser.populateSchema(valijson::adapters::NlohmannJsonAdapter(document), *schema);
  }
  return *schema;
}

// Whether `value` takes none of the forms `forms` (without findings: the validator stops at the
// first fault).
bool FitsNone(const json& value, const Forms& forms) {
  if (forms.any) return false;
  valijson::Validator validator;
  return std::none_of(forms.schemas.begin(), forms.schemas.end(), [&](const json* schema) {
    return validator.validate(SchemaOf(schema), valijson::adapters::NlohmannJsonAdapter(value), nullptr);
  });
}

// A copy of a refused `value` (at a place of the forms `forms`) that keeps a fault of it for the
// findings: a list keeps its entries up to the first that fits none of its forms, and only that
// one is narrowed further. The validator's findings then cost no more than the few values kept,
// however many faulty entries the lists hold.
json Narrowed(const json& value, const Forms& forms) {
  if (value.is_object()) {
    const Forms objects = Taking(forms, Kind::Object);
    json out = json::object();
    for (const auto& [key, member] : value.items())
      out[key] = member.is_structured() ? Narrowed(member, Member(objects, key)) : member;
    return out;
  }
  if (!value.is_array()) return value;
  const Forms entries = Entry(Taking(forms, Kind::List));
  json out = json::array();
  for (const auto& entry : value) {
    const bool refused = FitsNone(entry, entries);
    out.push_back(refused ? Narrowed(entry, entries) : entry);
    if (refused) break;
  }
  return out;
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
    f.problem = kUnknownKey;
  } else if (std::string key = After(d, "Missing required property '", '\''); !key.empty()) {
    f.pointer = PointerTo(f.pointer, key);
    f.problem = "required key is missing";
  } else if (d.rfind("Value type not permitted", 0) == 0) {
    f.problem = WrongType(FormsAt(f.pointer));
    f.rank = 1;
  } else if (d.rfind("Expected number less than", 0) == 0) {
    f.problem = "is too large (" + Whole(d.substr(16)) + ")";
  } else if (d.rfind("Expected number greater than", 0) == 0) {
    f.problem = "is too small (" + Whole(d.substr(16)) + ")";
  } else if (d.rfind("Failed to match regex", 0) == 0) {
    const std::string takes = Words(FormsAt(f.pointer));
    f.problem = takes.empty() ? "is not of the form this key takes" : "is not of the form this key takes: it takes " + takes;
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
  if (!parsed && !reader.failed()) throw DescriptionError("", "not valid JSON");
  reader.ThrowFault();
  return description;
}

void CheckDescription(const json& description) {
  const bool above63Bits = CheckNesting(description);
  valijson::Validator validator;
  valijson::ValidationResults results;
  const json copy = above63Bits ? ForTheValidator(description) : json();
  const json& checked = above63Bits ? copy : description;
  // Without results the validator stops at the first fault; only a refused description is gone
  // through again for the findings.
  if (validator.validate(Schema(), valijson::adapters::NlohmannJsonAdapter(checked), nullptr)) return;
  Forms top;
  top.Add(SchemaText());
  const json narrowed = Narrowed(checked, top);  // nested no deeper than kMaxNesting: checked first
  if (validator.validate(Schema(), valijson::adapters::NlohmannJsonAdapter(narrowed), &results))
    validator.validate(Schema(), valijson::adapters::NlohmannJsonAdapter(checked), &results);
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
