// Processor names by vendor, family and model, for processors that report no
// brand string. The tables are the whole of the naming rules; the lookup only
// walks them. Which table a vendor string takes is a column of the vendor
// table (detect/vendors.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "detect/processor_record.h"

namespace tarnel {

enum class NameKind {
  kText,               // the text as it stands
  kModelFormat,        // a format with one %d: the model
  kFamilyModelFormat,  // a format with two %d: the family, then the model
  kByDescriptor,       // chosen from kDescriptorNames by the leaf-2 bytes present
};

struct NameRow {
  uint32_t firstFamily, lastFamily;
  uint32_t firstModel, lastModel;
  NameKind kind;
  const char* text;
};

struct NameTable {
  const NameRow* rows;
  size_t rowCount;
};

template <size_t N>
constexpr NameTable TableOf(const NameRow (&rows)[N]) {
  return NameTable{rows, N};
}

inline constexpr NameRow kIntelNames[] = {
    // families  models    kind                     name
    {4, 4,       0, 1,     NameKind::kText,         "Intel 486DX"},
    {4, 4,       2, 2,     NameKind::kText,         "Intel 486SX"},
    {4, 4,       3, 3,     NameKind::kText,         "Intel 486DX2"},
    {4, 4,       7, 7,     NameKind::kText,         "Intel 486DX2"},
    {4, 4,       4, 4,     NameKind::kText,         "Intel 486SL"},
    {4, 4,       5, 5,     NameKind::kText,         "Intel 486SX2"},
    {4, 4,       8, 8,     NameKind::kText,         "Intel 486DX4"},
    {4, 4,       6, 6,     NameKind::kText,         "Intel 486"},
    {4, 4,       9, 15,    NameKind::kText,         "Intel 486"},
    {5, 5,       0, 15,    NameKind::kText,         "Intel Pentium"},
    {6, 6,       1, 1,     NameKind::kText,         "Intel Pentium Pro"},
    {6, 6,       3, 3,     NameKind::kText,         "Intel Pentium II"},
    {6, 6,       5, 6,     NameKind::kByDescriptor, nullptr},
    {6, 6,       0, 0,     NameKind::kModelFormat,  "Intel 'P6' Model %d"},
    {6, 6,       2, 2,     NameKind::kModelFormat,  "Intel 'P6' Model %d"},
    {6, 6,       4, 4,     NameKind::kModelFormat,  "Intel 'P6' Model %d"},
    {6, 6,       7, 15,    NameKind::kModelFormat,  "Intel 'P6' Model %d"},
    {7, 7,       0, 15,    NameKind::kText,         "Intel Pentium III"},
};

// For Intel family 6 models 5 and 6 the second-level cache tells the processors
// apart. Rows are tried in order; the first whose descriptor byte is present
// wins, and kOtherwise matches when none before it did. No row: the generic
// name stays.
constexpr int32_t kOtherwise = -1;

struct DescriptorName {
  uint32_t family, model;
  int32_t descriptor;
  const char* text;
};

inline constexpr DescriptorName kDescriptorNames[] = {
    // family  model  descriptor  name
    {6,        5,     0x40,       "Intel Celeron"},          // no second-level cache
    {6,        5,     0x44,       "Intel Pentium II Xeon"},  // 1 MB second-level cache
    {6,        5,     0x45,       "Intel Pentium II Xeon"},  // 2 MB second-level cache
    {6,        5,     kOtherwise, "Intel Pentium II"},
    {6,        6,     0x41,       "Intel Celeron(A)"},       // 128 KB second-level cache
};

inline constexpr NameRow kAmdNames[] = {
    // families  models    kind             name
    {4, 4,       0, 15,    NameKind::kText, "AMD Am486/Am5x86"},
    {5, 5,       0, 3,     NameKind::kText, "AMD K5"},
    {5, 5,       6, 7,     NameKind::kText, "AMD K6"},
    {5, 5,       8, 8,     NameKind::kText, "AMD K6-2"},
    {5, 5,       9, 9,     NameKind::kText, "AMD K6-3"},
};

inline constexpr NameRow kCyrixNames[] = {
    // families  models    kind             name
    {4, 4,       4, 4,     NameKind::kText, "Cyrix MediaGX"},
    {5, 5,       2, 2,     NameKind::kText, "Cyrix 6x86(L)"},
    {5, 5,       4, 4,     NameKind::kText, "Cyrix MediaGX MMX"},
    {6, 6,       0, 0,     NameKind::kText, "Cyrix 6x86MX/MII"},
};

inline constexpr NameRow kCentaurNames[] = {
    // families  models    kind             name
    {5, 5,       4, 4,     NameKind::kText, "IDT WinChip C6"},
    {5, 5,       8, 8,     NameKind::kText, "IDT WinChip 2"},
};

// Every vendor string without a row in the vendor table, and the empty
// vendor of a processor without CPUID, is named by the family alone; family
// 0 gets no name.
inline constexpr NameRow kOtherVendorNames[] = {
    // families  models    kind                          name
    {1, 1,       0, 15,    NameKind::kText,              "8086/8088"},
    {2, 2,       0, 15,    NameKind::kText,              "80286"},
    {3, 3,       0, 15,    NameKind::kText,              "80386"},
    {4, 4,       0, 15,    NameKind::kText,              "80486"},
    {5, 15,      0, 15,    NameKind::kFamilyModelFormat, "Unknown CPU - Family %d Model %d"},
};

// Writes the processor's name into `destination` (`size` bytes), from the
// record's vendor, family and model and, for two Intel models, its
// descriptor bytes. Returns 1 when it wrote a name, 0 when it left the
// destination empty (another vendor, family 0). The detection pass passes the
// record's own `name` field; nothing else of the record is written.
int32_t LookupProcessorName(const ProcessorRecord& record, char* destination, uint32_t size);

}  // namespace tarnel
