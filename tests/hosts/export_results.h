// What each export returned, by row of the export table: what a test host
// prints, under the keys the tool's report uses (the export names, the name
// export's text with suffixes under its name + "WithSuffixes").
#pragma once

#include <cstdint>
#include <string>

#include "interface/export_table.h"

namespace tarnel::hosts {

struct ExportResult {
  bool answered = false;  // the export was called
  uint32_t number = 0;    // an unsigned result, or a signed one's bits
  std::string texts[2];   // a text up to its first NUL, by addSuffixes; empty when the export gave 0
};

struct ExportResults {
  ExportResult rows[kExportCount];

  void SetNumber(uint32_t row, uint32_t number) {
    rows[row].number = number;
    rows[row].answered = true;
  }
  void SetText(uint32_t row, int32_t addSuffixes, const std::string& text) {
    rows[row].texts[addSuffixes] = text;
    rows[row].answered = true;
  }
};

}  // namespace tarnel::hosts
