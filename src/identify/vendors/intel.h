// GenuineIntel's names by family and model, and the family 6 models that
// only the second-level cache descriptor tells apart.
#pragma once

#include "identify/vendors/name_rows.h"

namespace tarnel {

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

inline constexpr DescriptorName kIntelDescriptorNames[] = {
    // family  model  descriptor  name
    {6,        5,     0x40,       "Intel Celeron"},          // no second-level cache
    {6,        5,     0x44,       "Intel Pentium II Xeon"},  // 1 MB second-level cache
    {6,        5,     0x45,       "Intel Pentium II Xeon"},  // 2 MB second-level cache
    {6,        5,     kOtherwise, "Intel Pentium II"},
    {6,        6,     0x41,       "Intel Celeron(A)"},       // 128 KB second-level cache
};

}  // namespace tarnel
