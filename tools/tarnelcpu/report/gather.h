// The exports' answers, gathered by walking the export table
// (src/interface/export_table.h) from one of three sources: the exports
// linked into the tool, the exports of a library loaded at run time, or the
// functions of a detected record.
#pragma once

#include <cstdint>

#include "identify/processor_record.h"
#include "interface/export_table.h"
#include "platform/machine.h"
#include "speed/speed.h"
#include "text/text_buffer.h"

namespace tarnel::tool {

// Room for the longest name with both suffixes (48 + 16 characters) and more.
constexpr uint32_t kTextValueSize = 128;

// What the report holds under one key: a number (an unsigned value, or a
// signed one's bits) or a text up to its first NUL, as the kind of the key's
// export reads. `answered` is false for an export that the source does not
// have (a Linux-only export in a DLL): the report leaves its keys out.
struct ReportValue {
  bool answered = false;
  uint32_t number = 0;
  FixedText<kTextValueSize> text;
};

// A key of the report that an export's value goes under: the export's row,
// and for a text with suffixes which of its two texts.
struct ExportKey {
  uint32_t row;
  int32_t addSuffixes;
};

// Every export's keys, in the export table's order: one a row, two for a
// text with suffixes.
constexpr uint32_t kExportKeyCount = [] {
  uint32_t count = 0;
  for (const ExportRow& row : kExports) count += row.kind == ExportKind::kTextWithSuffixes ? 2 : 1;
  return count;
}();
struct ExportKeys {
  ExportKey keys[kExportKeyCount];
};
inline constexpr ExportKeys kExportKeys = [] {
  ExportKeys list{};
  uint32_t key = 0;
  for (uint32_t row = 0; row < kExportCount; ++row) {
    list.keys[key++] = {row, 0};
    if (kExports[row].kind == ExportKind::kTextWithSuffixes) list.keys[key++] = {row, 1};
  }
  return list;
}();

// Where a row's value is among the keys (with addSuffixes 1, the text with
// suffixes of a text-with-suffixes export).
constexpr uint32_t KeyOf(uint32_t row, int32_t addSuffixes = 0) {
  for (uint32_t key = 0; key < kExportKeyCount; ++key) {
    if (kExportKeys.keys[key].row == row && kExportKeys.keys[key].addSuffixes == addSuffixes) return key;
  }
  return kExportKeyCount;
}

// The key of each row's value, made from kExportKeys: a row's text with
// suffixes is the key after it. One look-up where KeyOf walks the keys, which
// the compiler folds to a constant for a constant row.
struct RowKeys {
  uint8_t of[kExportCount];
};
inline constexpr RowKeys kRowKeys = [] {
  RowKeys first{};
  for (uint32_t row = 0; row < kExportCount; ++row) first.of[row] = static_cast<uint8_t>(KeyOf(row));
  return first;
}();
static_assert([] {
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (kExports[row].kind == ExportKind::kTextWithSuffixes && KeyOf(row, 1) != kRowKeys.of[row] + 1u) return false;
  }
  return true;
}());

// Where a row's value is among the keys, as KeyOf finds it, by the table.
// `addSuffixes` 1 only for a text-with-suffixes export.
inline uint32_t RowKey(uint32_t row, int32_t addSuffixes = 0) { return kRowKeys.of[row] + addSuffixes; }

// Every export's value, by key. The initializer has the compiler clear the
// values in place; without it GCC copies them from a zero image in .data.
struct ReportValues {
  ReportValue values[kExportKeyCount] = {};
  const ReportValue& Of(uint32_t row, int32_t addSuffixes = 0) const { return values[RowKey(row, addSuffixes)]; }
  ReportValue& Of(uint32_t row, int32_t addSuffixes = 0) { return values[RowKey(row, addSuffixes)]; }
};

// The addresses of the exports, by row of the export table: the ones linked
// into the tool, or the ones a loaded library gave (null for a row it lacks).
struct ExportEntries {
  void* byRow[kExportCount] = {};
};

// The exports linked into the tool: this processor, through the exports themselves.
ExportEntries LinkedExports();

// What calls a loaded library's exports, where a direct call will not do:
// the export of `row` at `entry`, with its arguments (none, two or three,
// zeros after them), giving what it left in its return register.
class ExportCaller {
 public:
  virtual uintptr_t Call(uint32_t row, void* entry, uintptr_t first, uintptr_t second, uintptr_t third) = 0;

 protected:
  ~ExportCaller() = default;
};

// The report that the exports at `entries` give, one call per value (the
// name export twice, without and with suffixes), in the table's order:
// directly, or through `caller`.
ReportValues ReportFromExports(const ExportEntries& entries, ExportCaller* caller = nullptr);

// The report of a processor detected on `machine`: the same functions of the
// record that the exports call, with a speed cache of its own, so that one
// process can report any number of processors (a dump archive) without the
// exports' once-per-process state.
ReportValues ReportFromRecord(const ProcessorRecord& record, const Machine& machine);
// The same with the speed cache given: a speed above 0 found before (by a
// traced run of the same functions) is the speed's value.
ReportValues ReportFromRecord(const ProcessorRecord& record, const Machine& machine, SpeedCache& speedCache);

}  // namespace tarnel::tool
