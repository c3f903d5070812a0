// The export table as the programs take it. Its one source is
// export_table.txt, from which the build writes the rows (the macro
// TARNELCPU_EXPORT_TABLE(ROW) of interface/export_rows.h, in the build tree)
// and every other copy: the exports' definitions, TarnelCpu.def, the version
// script, the Debian symbols file and the report schema's export keys.
//
// One row an export, in the order the tool's report prints their values:
// ROW(name, ordinal, kind, entry, value)
//   name     the export as linked and as the libraries export it
//   ordinal  its ordinal in TarnelCpu.dll, or kNoOrdinal for an export that
//            only libtarnelcpu.so has
//   kind     how it is called and how its value is reported (ExportKind)
//   entry    the export whose entry point it is: itself, or the one whose
//            function it shares (the model export returns the family)
//   value    the function of a processor record that gives its value: the
//            one the export itself calls (identify/decoding.h, identify/processor_name.h, speed/)
//
// The list is a macro so that each program takes the columns it can use.
// kExports below holds the plain ones, names and numbers, for every program,
// those that link no library included; export_functions.h adds each row's
// functions for the programs that link the exports. The exports themselves
// stay plain functions, and the libraries carry no table.
#pragma once

#include <cstdint>

#include "interface/export_rows.h"  // TARNELCPU_EXPORT_TABLE(ROW), which the build writes

namespace tarnel {

// How an export is called, and how the tool and the hosts report its value.
enum class ExportKind : uint8_t {
  kUnsigned,          // uint32_t (void): an unsigned number
  kSigned,            // int32_t (void): a signed number; of a record it is the speed, which needs the machine
  kText,              // char* (char* buffer, uint32_t length): a text copied into the caller's buffer
  kTextWithSuffixes,  // int32_t (char* buffer, uint32_t length, int32_t addSuffixes): a text, reported
                      // twice, without and with suffixes, under its name and its name + kWithSuffixes
};

constexpr uint32_t kNoOrdinal = 0;  // ordinals start at 1
constexpr const char* kWithSuffixes = "WithSuffixes";  // the second key of a text with suffixes

// The plain columns of a row.
struct ExportRow {
  const char* name;
  uint32_t ordinal;
  ExportKind kind;
  const char* entry;

  constexpr bool numbered() const { return ordinal != kNoOrdinal; }
};

#define TARNELCPU_PLAIN_ROW(name, ordinal, kind, entry, ofRecord) {#name, ordinal, ExportKind::kind, #entry},
inline constexpr ExportRow kExports[] = {TARNELCPU_EXPORT_TABLE(TARNELCPU_PLAIN_ROW)};
#undef TARNELCPU_PLAIN_ROW

constexpr uint32_t kExportCount = sizeof kExports / sizeof kExports[0];

// --- lookups in the table ---------------------------------------------------------------

constexpr bool SameName(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// The row of an export, or kExportCount when the table has none of that name.
constexpr uint32_t FindRow(const char* name) {
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (SameName(kExports[row].name, name)) return row;
  }
  return kExportCount;
}

// The row of an export while compiling, for code that reads one export's
// value by its meaning (kVendorRow below). A name the table lacks fails to
// compile.
void ExportNotInTheTable();  // never defined: calling it is what fails
consteval uint32_t RowOf(const char* name) {
  const uint32_t row = FindRow(name);
  if (row == kExportCount) ExportNotInTheTable();
  return row;
}

// The rows of the exports whose meaning code reads one by one: the tool's
// text layout, the hosts' checks. Walks of the table need none of them.
constexpr uint32_t kVendorRow = RowOf("CPU_GetVendor");
constexpr uint32_t kSignatureRow = RowOf("CPU_GetProcessorSignature");
constexpr uint32_t kTypeRow = RowOf("CPU_GetProcessorType");
constexpr uint32_t kFamilyRow = RowOf("CPU_GetProcessorFamily");
constexpr uint32_t kModelRow = RowOf("CPU_GetProcessorModel");
constexpr uint32_t kSteppingRow = RowOf("CPU_GetProcessorStepping");
constexpr uint32_t kFeaturesRow = RowOf("CPU_GetProcessorFeatures");
constexpr uint32_t kMmxRow = RowOf("CPU_GetMMXSupport");
constexpr uint32_t k3DNowRow = RowOf("CPU_Get3DNowSupport");
constexpr uint32_t kNameRow = RowOf("CPU_GetProcessorName");
constexpr uint32_t kSpeedRow = RowOf("CPU_GetProcessorSpeed");

// The row whose entry point this row's name leads to: its own, or the one
// whose function it shares.
constexpr uint32_t EntryRowOf(uint32_t row) { return FindRow(kExports[row].entry); }
constexpr bool SharesEntry(uint32_t row) { return EntryRowOf(row) != row; }

// How many exports TarnelCpu.dll has (the rows with an ordinal), the highest
// ordinal, and how many entry points the exports of a library lead to.
constexpr uint32_t NumberedExportCount() {
  uint32_t count = 0;
  for (const ExportRow& row : kExports) count += row.numbered() ? 1 : 0;
  return count;
}
constexpr uint32_t HighestOrdinal() {
  uint32_t highest = 0;
  for (const ExportRow& row : kExports) highest = row.ordinal > highest ? row.ordinal : highest;
  return highest;
}
constexpr uint32_t EntryPointCount(bool numberedOnly) {
  uint32_t count = 0;
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (!SharesEntry(row) && (kExports[row].numbered() || !numberedOnly)) ++count;
  }
  return count;
}

// The row of the DLL's export at `ordinal`, or kExportCount.
constexpr uint32_t RowOfOrdinal(uint32_t ordinal) {
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (ordinal != kNoOrdinal && kExports[row].ordinal == ordinal) return row;
  }
  return kExportCount;
}

// Every entry names a row that has an entry point of its own, and an export
// of the DLL shares only the entry point of another export of the DLL.
constexpr bool EntriesAreSound() {
  for (uint32_t row = 0; row < kExportCount; ++row) {
    const uint32_t entry = EntryRowOf(row);
    if (entry == kExportCount || SharesEntry(entry)) return false;
    if (kExports[row].numbered() && !kExports[entry].numbered()) return false;
  }
  return true;
}
static_assert(EntriesAreSound(), "an entry names no export with an entry point of its own");

}  // namespace tarnel
