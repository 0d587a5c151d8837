// The SMART attribute names of the attribute list, one table per drive family.
#pragma once
#include <cstdint>
#include <span>

struct SMART_ATTRIBUTE_NAME {
  std::int32_t id;
  char name[64];
};

// The name table a table selector chooses: 4, 5, 12, 24 and 26 have tables of their own, every
// other selector (the main window passes 13) the general table.
std::span<const SMART_ATTRIBUTE_NAME> SmartAttributeNameTable(std::int32_t tableSelector);
