// The attribute names of the SMART attribute list, as each drive family names them.
#include "device/SmartNames.h"

#include <iterator>

namespace {

// Names for table selector 4. The IDs run in ascending order, but BuildRow scans linearly and
// takes the first match, so the order matters only if an ID were repeated.
constexpr SMART_ATTRIBUTE_NAME kTable4[] = {
    {0x01, "Raw Read Error Rate"},
    {0x05, "Re-allocated Sector Count"},
    {0x09, "Power-On Hours Count"},
    {0x0C, "Power Cycle Count"},
    {0xB1, "Wear Leveling Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xB5, "Program Fail Count (Total)"},
    {0xB6, "Erase Fail Count (Total)"},
    {0xBB, "Uncorrectable Error Count"},
    {0xBC, "Aveage Erase Count"},
    {0xBD, "Maximum Erase Count"},
    {0xC0, "Unsafe Shutdown Count"},
    {0xC4, "Re-allocated Event Count"},
    {0xC6, "Off-line Scan Uncorrectable Sector Count"},
    {0xC7, "Ultra CRC Error Count"},
    {0xE8, "Available Reserved Space"},
    {0xF1, "Total LBA Written"},
    {0xF2, "Total LBA Read"},
};
// Each table's row count is pinned here, so adding or removing a row also means changing its
// assert.
static_assert(std::size(kTable4) == 18);

// Names for selector 5. As in every table, BuildRow scales the raw values of 0xF1 and 0xF2 to
// megabytes regardless of the name.
constexpr SMART_ATTRIBUTE_NAME kTable5[] = {
    {0x05, "Re-allocated Sector Count"},
    {0x0C, "Power Cycle Count"},
    {0xAF, "Program Fail Count"},
    {0xB0, "Erase Fail Count"},
    {0xB1, "Wear Leveling Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xB3, "Used Reserved Block Count (Total)"},
    {0xB4, "UnUsed Reserved Block Count (Total)"},
    {0xB5, "Program Fail Count (Total)"},
    {0xB6, "Erase Fail Count (Total)"},
    {0xBB, "Uncorrectable Error Count"},
    {0xC3, "ECC Rate"},
    {0xF1, "Total LBA written"},
    {0xF2, "Total LBA read"},
};
static_assert(std::size(kTable5) == 14);

// Names for selector 12. An attribute ID not listed here gets no description, even when the
// general table names it.
constexpr SMART_ATTRIBUTE_NAME kTable12[] = {
    {0x01, "Raw Read Error Rate"},
    {0x05, "Re-allocated Sector Count"},
    {0x09, "Power-On Hours Count"},
    {0x0C, "Power Cycle Count"},
    {0xAD, "Average Program/Erase Count"},
    {0xAE, "Unexpected Power Loss count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xB4, "UnUsed Reserved Block Count (Total)"},
    {0xBB, "Uncorrectable Error Count"},
    {0xC0, "Unsafe Shutdown Count"},
    {0xE9, "NAND GB written"},
    {0xF1, "HOST GB written"},
};
static_assert(std::size(kTable12) == 12);

// Names for selector 24, which share many IDs with the general table but name some of them
// differently, such as 0xAD.
constexpr SMART_ATTRIBUTE_NAME kTable24[] = {
    {0x01, "Raw Read Error Rate"},
    {0x05, "Re-allocated Sector Count"},
    {0x09, "Power-On Hours Count"},
    {0x0C, "Power Cycle Count"},
    {0xAB, "Program Fail Count"},
    {0xAC, "Erase Fail Count"},
    {0xAD, "Wear Leveling Count"},
    {0xAE, "Unexpected Power Loss Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xBB, "Uncorrectable Error Count"},
    {0xC0, "Unsafe Shutdown Count"},
    {0xE6, "Total Write/Erase count"},
    {0xE8, "Spare blocks remaining"},
    {0xF1, "Total LBA Written"},
    {0xF2, "Total LBA Read"},
};
static_assert(std::size(kTable24) == 15);

// Names for selector 26, including 0xE9, whose raw value BuildRow also turns into a
// garbage-collection status text.
constexpr SMART_ATTRIBUTE_NAME kTable26[] = {
    {0x01, "Raw Read Error Rate"},
    {0x05, "Re-allocated Sector Count"},
    {0x09, "Power-On Hours Count"},
    {0x0C, "Power Cycle Count"},
    {0xB1, "Wear Leveling Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xB5, "Program Fail Count (Total)"},
    {0xB6, "Erase Fail Count (Total)"},
    {0xBB, "Uncorrectable Error Count"},
    {0xC0, "Unsafe Shutdown Count"},
    {0xC4, "Re-allocated Event Count"},
    {0xC6, "Off-line Scan Uncorrectable Sector Count"},
    {0xC7, "Ultra CRC Error Count"},
    {0xE8, "Available Reserved Space"},
    {0xE9, "GC status"},
    {0xEA, "Program Fail Count"},
    {0xEB, "Available Free Blocks Count"},
    {0xEC, "Bad Blocks Count"},
    {0xED, "Max EC Count"},
    {0xEE, "Average EC Count"},
    {0xEF, "Min EC Count"},
};
static_assert(std::size(kTable26) == 21);

// The fallback for every selector not in kTables, such as 8. It is the widest list, covering IDs
// from 0x01 to 0xF6.
constexpr SMART_ATTRIBUTE_NAME kGeneral[] = {
    {0x01, "Raw Read Error Rate"},
    {0x03, "Spin Up Time"},
    {0x04, "Start/Stop Count"},
    {0x05, "Reallocated Sector Count"},
    {0x09, "Power On Hours Count"},
    {0x0A, "Spin Retry Count"},
    {0x0C, "Power Cycle Count"},
    {0xAA, "Grown Bad Blocks"},
    {0xAB, "Program Fail Count (Total)"},
    {0xAC, "Erase Fail Count (Total)"},
    {0xAD, "Average Program/Erase Count"},
    {0xAE, "Unexpected Power Loss Count"},
    {0xAF, "Program Fail Count (Worst Case)"},
    {0xB0, "Erase Fail Count (Worst Case)"},
    {0xB1, "Wear Leveling Count"},
    {0xB2, "Used Reserved Block Count (Worst Case)"},
    {0xB3, "Used Reserved Block Count (Total)"},
    {0xB4, "UnUsed Reserved Block Count (Total)"},
    {0xB5, "Program Fail Count (Total)"},
    {0xB6, "Erase Fail Count (Total)"},
    {0xB7, "SATA Interface Down Shift"},
    {0xB8, "End-to-End Data Errors Corrected"},
    {0xBB, "Uncorrectable Error Count"},
    {0xBC, "Command Time out"},
    {0xBD, "Maximum Erase Count"},
    {0xBE, "Airflow Temperature"},
    {0xC0, "Power Off Retract Count"},
    {0xC1, "Load/Unload Cycle"},
    {0xC2, "HDA Temperature"},
    {0xC3, "ECC rate"},
    {0xC4, "Reallocated Event Count"},
    {0xC5, "Current Pending Sector Count"},
    {0xC6, "OffLine Uncorrect Error Count"},
    {0xC7, "CRC Error Count"},
    {0xE1, "Host Writes"},
    {0xE8, "Available Reserved Space"},
    {0xE9, "NAND GB written"},
    {0xEA, "Program Fail Count"},
    {0xEB, "Available Free Blocks Count"},
    {0xEC, "Bad Blocks Count"},
    {0xED, "Max EC Count"},
    {0xEE, "Average EC Count"},
    {0xEF, "Min EC Count"},
    {0xF1, "Total LBA written"},
    {0xF2, "Total LBA read"},
    {0xF3, "Average Wear Leveling Count"},
    {0xF4, "Max Erase Count"},
    {0xF5, "Min Erase Count"},
    {0xF6, "Average Erase Count"},
};
static_assert(std::size(kGeneral) == 49);

// Ties a selector to its rows. The span views an array with static storage, so the returned view
// stays valid for the program's lifetime.
struct NAME_TABLE {
  std::int32_t selector;
  std::span<const SMART_ATTRIBUTE_NAME> rows;
};
// Searched in order, so a selector listed twice would return only its first table.
constexpr NAME_TABLE kTables[] = {
    {4, kTable4}, {5, kTable5}, {12, kTable12}, {24, kTable24}, {26, kTable26},
};

}  // namespace

std::span<const SMART_ATTRIBUTE_NAME> SmartAttributeNameTable(std::int32_t tableSelector) {
  // A linear search over the five listed selectors. Any other value, including 0 or a negative
  // one, gets the general table.
  for (const auto& table : kTables)
    if (table.selector == tableSelector) return table.rows;
  return kGeneral;
}
