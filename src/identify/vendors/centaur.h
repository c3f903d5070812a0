// CentaurHauls' (IDT's) names by family and model.
#pragma once

#include "identify/vendors/name_rows.h"

namespace tarnel {

inline constexpr NameRow kCentaurNames[] = {
    // families  models    kind             name
    {5, 5,       4, 4,     NameKind::kText, "IDT WinChip C6"},
    {5, 5,       8, 8,     NameKind::kText, "IDT WinChip 2"},
};

}  // namespace tarnel
