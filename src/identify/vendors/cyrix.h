// CyrixInstead's names by family and model.
#pragma once

#include "identify/vendors/name_rows.h"

namespace tarnel {

inline constexpr NameRow kCyrixNames[] = {
    // families  models    kind             name
    {4, 4,       4, 4,     NameKind::kText, "Cyrix MediaGX"},
    {5, 5,       2, 2,     NameKind::kText, "Cyrix 6x86(L)"},
    {5, 5,       4, 4,     NameKind::kText, "Cyrix MediaGX MMX"},
    {6, 6,       0, 0,     NameKind::kText, "Cyrix 6x86MX/MII"},
};

}  // namespace tarnel
