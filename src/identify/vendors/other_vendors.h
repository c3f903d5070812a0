// Every vendor string without a row in the vendor table, and the empty
// vendor of a processor without CPUID, is named by the family alone; family
// 0 gets no name.
#pragma once

#include "identify/vendors/name_rows.h"

namespace tarnel {

inline constexpr NameRow kOtherVendorNames[] = {
    // families  models    kind                          name
    {1, 1,       0, 15,    NameKind::kText,              "8086/8088"},
    {2, 2,       0, 15,    NameKind::kText,              "80286"},
    {3, 3,       0, 15,    NameKind::kText,              "80386"},
    {4, 4,       0, 15,    NameKind::kText,              "80486"},
    {5, 15,      0, 15,    NameKind::kFamilyModelFormat, "Unknown CPU - Family %d Model %d"},
};

}  // namespace tarnel
