// The check every machine.json passes before the machine reads it: the text is read by a parser
// that stops at the first value a machine can never hold (nesting deeper than a machine has, a key
// or a text longer than any key takes, a number beyond 64 bits or beyond a double), then the JSON
// Schema machine.schema.json (this folder; compiled in), which lists every section and key with
// its type, range and default.
#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace machine {

// Deeper than any key of a real machine's description: the device tree's 32 levels take 2 steps
// each, plus the sections above the root and a property object below a node.
constexpr std::size_t kMaxNesting = 72;
// The longest key any object of the description takes (a registry key's path).
constexpr std::size_t kMaxKeyLength = 512;
// The longest text any key takes (a device property's or a USB port's bytes).
constexpr std::size_t kMaxTextLength = 131072;
// The most nodes a device tree holds in the whole (a real PC has a few hundred), and the most ports
// the USB tree lists under all its hubs: every list of either is bounded by the schema, but lists
// within lists are not, so the parse counts these across the tree.
constexpr std::size_t kMaxDeviceNodes = 4096;
constexpr std::size_t kMaxUsbPorts = 4096;
// The most values (texts, numbers, lists, objects and the rest) a description holds in the whole:
// the demo machine holds about 500, a machine with both trees at their bounds some tens of
// thousands. Places that hold many small texts (device properties, registry values) are bounded
// only by this.
constexpr std::size_t kMaxValues = 262144;
// The largest machine.json the machine opens; a real one is a few kilobytes.
constexpr std::size_t kMaxDescriptionBytes = 16 * 1024 * 1024;

// The schema's text, as compiled in from machine.schema.json.
const char* DescriptionSchema();

// Reads a machine description's text. Throws DescriptionError (DescriptionValues.h) naming the
// pointer of the value where the text breaks off or that cannot stand; a syntax fault's problem
// starts with its place ("line 3, column 7: not valid JSON (...)"). Else the first value the
// schema refuses by its shape: a type its place does not take ("has the wrong type: it takes a
// list"), an unknown key, a missing required key, a list or an object holding more entries or keys
// than the schema's maxItems or maxProperties (or, where the schema leaves a place free, the
// largest of those), a device tree of more than kMaxDeviceNodes nodes or a USB tree of more than
// kMaxUsbPorts ports (named by the first node or port too many), a description of more than
// kMaxValues values in the whole (named by the first value too many). The tree is built only up to
// that value, so the cost stays linear in the text's length. Iterative.
nlohmann::json ParseDescription(const std::string& text);

// Throws DescriptionError (DescriptionValues.h) naming the key of the first fault found; a wrong
// type or form names the forms the key takes ("it takes a whole number or a text of the form ...").
void CheckDescription(const nlohmann::json& description);

}  // namespace machine
