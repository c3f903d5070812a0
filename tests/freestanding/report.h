// What the eleven exports returned, printed as the command-line tool's
// --json prints it (tools/tarnelcpu/report/keys.h), by programs that link no
// C library: the freestanding host and the PE loader.
#pragma once

#include <cstdint>

namespace tarnel::freestanding {

struct ExportAnswers {
  const char* vendor = "";
  uint32_t signature = 0, type = 0, family = 0, model = 0, stepping = 0, features = 0, mmx = 0, threeDNow = 0;
  const char* name = "";
  const char* nameWithSuffixes = "";
  int32_t speed = 0;
};

// One JSON object on standard output. Strings escape the quote and the
// backslash, and every byte outside printable ASCII is \u00XX, so the
// output is plain ASCII whatever the processor says. False when the output
// could not be written whole.
bool PrintReport(const ExportAnswers& answers);

}  // namespace tarnel::freestanding
