// What the exports returned, printed as the command-line tool's --json
// prints it (the keys and order of the export table,
// src/interface/export_table.h), by programs that link no C library: the
// freestanding host and the PE loader.
#pragma once

#include <cstdint>

#include "interface/export_table.h"

namespace tarnel::freestanding {

// One export's answer, as its kind reads: a number (an unsigned value, or a
// signed one's bits) or a text (texts[0]; with suffixes in texts[1]).
struct ExportAnswer {
  bool answered = false;
  uint32_t number = 0;
  const char* texts[2] = {"", ""};
};

// By row of the export table; a row not answered is left out.
struct ExportAnswers {
  ExportAnswer rows[kExportCount];
};

// One JSON object on standard output. Strings escape the quote and the
// backslash, and every byte outside printable ASCII is \u00XX, so the
// output is plain ASCII whatever the processor says. False when the output
// could not be written whole.
bool PrintReport(const ExportAnswers& answers);

}  // namespace tarnel::freestanding
