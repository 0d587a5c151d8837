// The check every machine.json passes before the machine reads it: no nesting deeper than a
// machine has, then the JSON Schema machine.schema.json (this folder; compiled in), which lists
// every section and key with its type, range and default.
#pragma once
#include <nlohmann/json.hpp>

namespace machine {

// The schema's text, as compiled in from machine.schema.json.
const char* DescriptionSchema();

// Throws DescriptionError (DescriptionValues.h) naming the key of the first fault found.
void CheckDescription(const nlohmann::json& description);

}  // namespace machine
