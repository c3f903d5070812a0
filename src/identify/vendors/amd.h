// AuthenticAMD's names by family and model.
#pragma once

#include "identify/vendors/name_rows.h"

namespace tarnel {

inline constexpr NameRow kAmdNames[] = {
    // families  models    kind             name
    {4, 4,       0, 15,    NameKind::kText, "AMD Am486/Am5x86"},
    {5, 5,       0, 3,     NameKind::kText, "AMD K5"},
    {5, 5,       6, 7,     NameKind::kText, "AMD K6"},
    {5, 5,       8, 8,     NameKind::kText, "AMD K6-2"},
    {5, 5,       9, 9,     NameKind::kText, "AMD K6-3"},
};

}  // namespace tarnel
