// Processor names by vendor, family and model, for processors that report no
// brand string. The tables are the whole of the naming rules; the lookup
// below only walks them.
#include <cstddef>
#include <iterator>

#include "detect/decoding.h"
#include "interface/cpu_info.h"
#include "text/bounded_text.h"

namespace tarnel {

namespace {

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

constexpr NameKind kText = NameKind::kText;
constexpr NameKind kModelFormat = NameKind::kModelFormat;
constexpr NameKind kFamilyModelFormat = NameKind::kFamilyModelFormat;
constexpr NameKind kByDescriptor = NameKind::kByDescriptor;

constexpr NameRow kIntelNames[] = {
    // families  models    kind           name
    {4, 4,       0, 1,     kText,         "Intel 486DX"},
    {4, 4,       2, 2,     kText,         "Intel 486SX"},
    {4, 4,       3, 3,     kText,         "Intel 486DX2"},
    {4, 4,       7, 7,     kText,         "Intel 486DX2"},
    {4, 4,       4, 4,     kText,         "Intel 486SL"},
    {4, 4,       5, 5,     kText,         "Intel 486SX2"},
    {4, 4,       8, 8,     kText,         "Intel 486DX4"},
    {4, 4,       6, 6,     kText,         "Intel 486"},
    {4, 4,       9, 15,    kText,         "Intel 486"},
    {5, 5,       0, 15,    kText,         "Intel Pentium"},
    {6, 6,       1, 1,     kText,         "Intel Pentium Pro"},
    {6, 6,       3, 3,     kText,         "Intel Pentium II"},
    {6, 6,       5, 6,     kByDescriptor, nullptr},
    {6, 6,       0, 0,     kModelFormat,  "Intel 'P6' Model %d"},
    {6, 6,       2, 2,     kModelFormat,  "Intel 'P6' Model %d"},
    {6, 6,       4, 4,     kModelFormat,  "Intel 'P6' Model %d"},
    {6, 6,       7, 15,    kModelFormat,  "Intel 'P6' Model %d"},
    {7, 7,       0, 15,    kText,         "Intel Pentium III"},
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

constexpr DescriptorName kDescriptorNames[] = {
    // family  model  descriptor  name
    {6,        5,     0x40,       "Intel Celeron"},          // no second-level cache
    {6,        5,     0x44,       "Intel Pentium II Xeon"},  // 1 MB second-level cache
    {6,        5,     0x45,       "Intel Pentium II Xeon"},  // 2 MB second-level cache
    {6,        5,     kOtherwise, "Intel Pentium II"},
    {6,        6,     0x41,       "Intel Celeron(A)"},       // 128 KB second-level cache
};

constexpr NameRow kAmdNames[] = {
    // families  models    kind   name
    {4, 4,       0, 15,    kText, "AMD Am486/Am5x86"},
    {5, 5,       0, 3,     kText, "AMD K5"},
    {5, 5,       6, 7,     kText, "AMD K6"},
    {5, 5,       8, 8,     kText, "AMD K6-2"},
    {5, 5,       9, 9,     kText, "AMD K6-3"},
};

constexpr NameRow kCyrixNames[] = {
    // families  models    kind   name
    {4, 4,       4, 4,     kText, "Cyrix MediaGX"},
    {5, 5,       2, 2,     kText, "Cyrix 6x86(L)"},
    {5, 5,       4, 4,     kText, "Cyrix MediaGX MMX"},
    {6, 6,       0, 0,     kText, "Cyrix 6x86MX/MII"},
};

constexpr NameRow kCentaurNames[] = {
    // families  models    kind   name
    {5, 5,       4, 4,     kText, "IDT WinChip C6"},
    {5, 5,       8, 8,     kText, "IDT WinChip 2"},
};

// Every other vendor string, and the empty vendor of a processor without
// CPUID, is named by the family alone; family 0 gets no name.
constexpr NameRow kOtherVendorNames[] = {
    // families  models    kind                name
    {1, 1,       0, 15,    kText,              "8086/8088"},
    {2, 2,       0, 15,    kText,              "80286"},
    {3, 3,       0, 15,    kText,              "80386"},
    {4, 4,       0, 15,    kText,              "80486"},
    {5, 15,      0, 15,    kFamilyModelFormat, "Unknown CPU - Family %d Model %d"},
};

struct VendorNames {
  const char* vendor;
  const char* genericFormat;  // family, then model
  const NameRow* rows;
  size_t rowCount;
};

template <size_t N>
constexpr VendorNames Vendor(const char* vendor, const char* genericFormat, const NameRow (&rows)[N]) {
  return VendorNames{vendor, genericFormat, rows, N};
}

// In the order the vendor strings are tested.
constexpr VendorNames kVendors[] = {
    Vendor("GenuineIntel", "Intel CPU - Family %d Model %d", kIntelNames),
    Vendor("AuthenticAMD", "AMD CPU - Family %d Model %d", kAmdNames),
    Vendor("CyrixInstead", "Cyrix CPU - Family %d Model %d", kCyrixNames),
    Vendor("CentaurHauls", "IDT CPU - Family %d Model %d", kCentaurNames),
};

const NameRow* FindRow(const NameRow* rows, size_t rowCount, uint32_t family, uint32_t model) {
  for (size_t i = 0; i < rowCount; ++i) {
    const NameRow& row = rows[i];
    if (family >= row.firstFamily && family <= row.lastFamily && model >= row.firstModel &&
        model <= row.lastModel) {
      return &row;
    }
  }
  return nullptr;
}

const VendorNames* FindVendor(const char* vendor) {
  for (const VendorNames& candidate : kVendors) {
    if (EqualsIgnoringCase(vendor, candidate.vendor)) return &candidate;
  }
  return nullptr;
}

}  // namespace

int32_t CpuInfo::LookupProcessorName(char* destination, uint32_t size) {
  if (size > 0) destination[0] = '\0';
  const uint32_t family = GetProcessorFamily();
  const uint32_t model = GetProcessorModel();
  const int32_t familyArg = static_cast<int32_t>(family);
  const int32_t modelArg = static_cast<int32_t>(model);

  const VendorNames* vendor = FindVendor(record.vendor);
  if (vendor != nullptr) {
    BoundedFormat(destination, size, vendor->genericFormat, familyArg, modelArg);
  }
  const NameRow* row = vendor != nullptr ? FindRow(vendor->rows, vendor->rowCount, family, model)
                                         : FindRow(kOtherVendorNames, std::size(kOtherVendorNames), family, model);
  if (row == nullptr) return vendor != nullptr ? 1 : 0;

  switch (row->kind) {
    case NameKind::kText:
      BoundedCopy(destination, row->text, size);
      break;
    case NameKind::kModelFormat:
      BoundedFormat(destination, size, row->text, modelArg);
      break;
    case NameKind::kFamilyModelFormat:
      BoundedFormat(destination, size, row->text, familyArg, modelArg);
      break;
    case NameKind::kByDescriptor:
      for (const DescriptorName& choice : kDescriptorNames) {
        if (choice.family != family || choice.model != model) continue;
        if (choice.descriptor == kOtherwise || HasDescriptor(choice.descriptor) == 1) {
          BoundedCopy(destination, choice.text, size);
          break;
        }
      }
      break;
  }
  return 1;
}

}  // namespace tarnel
