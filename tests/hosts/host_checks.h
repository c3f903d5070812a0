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

// What the exports returned, for the JSON object.

// Every ordinal resolved; ordinals 3 and 5 at one address, the other nine
// each at an address of its own: ten entry points in all. Returns whether all
// eleven were found, which is what calling them needs.
bool CheckEntryPoints(const ResolvedExports& exports, Report& report);

// Calls every export and checks what it returns and writes against the
// host's own CPUID and recorded speed.
ExportResults CheckExports(ExportCalls& calls, const HostProcessor& host, RecordedSpeedReader readRecordedSpeed,
                           Report& report);

// One line: a JSON object with one key per export. Strings escape the quote,
// the backslash and control bytes; bytes above 0x7F become \u00XX, the
// Latin-1 code point of the byte.
void PrintJson(FILE* out, const ExportResults& results);

}  // namespace tarnel::hosts
