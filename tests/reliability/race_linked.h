// The first-call race's exports as a program that links them has them: the
// addresses of the export table's functions in this program.
#pragma once

#include "interface/export_functions.h"
#include "race.h"

namespace tarnel::race {

inline Exports LinkedExports() {
  Exports e;
  for (uint32_t row = 0; row < kExportCount; ++row) e.byRow[row] = kExportFunctions[row].linked();
  return e;
}

}  // namespace tarnel::race
