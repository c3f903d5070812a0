// The checks both hosts run once they have found the exports, and the JSON
// object they print with --json.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "export_calls.h"
#include "host_processor.h"
#include "report.h"
#include "export_results.h"

namespace tarnel::hosts {

// The clock speed recorded where the library reads it (Wine's registry, or
// the Linux kernel's files), as the host reads it itself.
struct RecordedSpeed {
  bool found = false;
  int32_t mhz = 0;
  std::string source;  // where it came from, or where none was found, for the report
};
using RecordedSpeedReader = RecordedSpeed (*)();

// Every export the library should have resolved; an export that shares
// another's entry point (the model export the family's) at that one's
// address, every other at an address of its own. Returns whether all were
// found, which is what calling them needs.
bool CheckEntryPoints(const ResolvedExports& exports, Report& report);

// Calls every export and checks what it returns and writes against the
// host's own CPUID and recorded speed; an export these checks do not know is
// called once and its answer kept for the JSON.
ExportResults CheckExports(ExportCalls& calls, const HostProcessor& host, RecordedSpeedReader readRecordedSpeed,
                           Report& report);

// One line: a JSON object with the key of each answer, in the export
// table's order (the name export's two texts under two keys). Strings escape the quote,
// the backslash and control bytes; bytes above 0x7F become \u00XX, the
// Latin-1 code point of the byte.
void PrintJson(FILE* out, const ExportResults& results);

}  // namespace tarnel::hosts
