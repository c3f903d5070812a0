// The answers of the eleven exports, gathered by one table (kExportRows) from
// one of three sources: the exports linked into the tool, the exports of a
// library loaded at run time, or the functions of a detected record.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "record/processor_record.h"
#include "report/keys.h"
#include "text/text_buffer.h"

namespace tarnel::tool {

// Room for the longest name with both suffixes (48 + 16 characters) and more.
constexpr uint32_t kTextValueSize = 128;

// How a key's value is written: a text, an unsigned or a signed number.
enum class ValueKind { kText, kUnsigned, kSigned };

// What the report holds under one key: a number (an unsigned value, or the
// signed speed's bits) or a text (up to its first NUL), and which of them.
struct ReportValue {
  ValueKind kind = ValueKind::kUnsigned;
  uint32_t number = 0;
  FixedText<kTextValueSize> text;
};

// Every key's value, indexed by report::Key.
struct ReportValues {
  ReportValue values[report::kKeyCount];
  const ReportValue& operator[](report::Key key) const { return values[key]; }
  ReportValue& operator[](report::Key key) { return values[key]; }
};

// The addresses of the eleven exports, by ordinal (index 0 unused): the ones
// linked into the tool, or the ones a loaded library gave.
struct ExportEntries {
  void* byOrdinal[report::kExportCount + 1] = {};
};

// The exports linked into the tool: this processor, through the exports themselves.
ExportEntries LinkedExports();

// The report that the exports at `entries` give, one call per key (the name
// export twice, without and with suffixes).
ReportValues ReportFromExports(const ExportEntries& entries);

// The report of a processor detected on `machine`: the same functions of the
// record that the exports call, with a speed cache of its own, so that one
// process can report any number of processors (a dump archive) without the
// exports' once-per-process state.
ReportValues ReportFromRecord(const ProcessorRecord& record, const Machine& machine);

}  // namespace tarnel::tool
