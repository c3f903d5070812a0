// What the tool reports: the answers of the eleven exports, gathered by one
// table (kExportRows) from one of three sources, and written as a short text
// for people or as one JSON object; and one frequency measurement.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "record/processor_record.h"
#include "report_keys.h"
#include "speed/measure.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

// Room for the longest name with both suffixes (48 + 16 characters) and more.
constexpr uint32_t kTextValueSize = 128;

// What the report holds under one key: a number (an unsigned value, or the
// signed speed's bits) or a text (up to its first NUL).
struct ReportValue {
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
ReportValues ReportFromRecord(const ProcessorRecord& record, Machine& machine);

// `source` says where the processor came from ("this processor", a dump);
// `hasCpuid` whether it has CPUID at all (a vendor can be empty without
// that: a dump whose vendor registers are all NUL).
void AppendReportText(TextBuffer& out, const ReportValues& report, TextView source, bool hasCpuid);
// Keys are the export names, values what each returned, in key order, with
// "SignatureModelField" (bits 7-4 of the signature, which no export returns)
// and, last, "schemaVersion" (kSchemaVersion).
void AppendReportJson(TextBuffer& out, const ReportValues& report);
// The same on one line with "source" first: one line of JSON Lines.
void AppendReportJsonLine(TextBuffer& out, const ReportValues& report, TextView source);

// The version of the JSON report's layout that tools/tarnelcpu/schema.json
// describes: any key added, taken away or changed in meaning or type gives
// a new one.
constexpr uint32_t kSchemaVersion = 1;

// {"tarnelcpu": "<version>"}
void AppendVersionJson(TextBuffer& out, TextView version);

// One MeasureFrequency on this processor, with the family and the feature
// flags the exports report, and the speed NormalizeSpeed makes of it.
struct Measurement {
  uint32_t family = 0;
  uint32_t features = 0;
  FreqInfo freq = kNothingMeasured;
  int32_t speed = 0;
};

Measurement MeasureThisProcessor();
void AppendMeasurementText(TextBuffer& out, const Measurement& measurement);
void AppendMeasurementJson(TextBuffer& out, const Measurement& measurement);

// --- how texts are shown -----------------------------------------------------------

// `text` as a JSON string literal of bytes: quotes, backslashes and control
// bytes escaped, and every byte above 0x7F written as the Latin-1 character
// it stands for (\u00XX), so that any byte string gives valid JSON. For what
// processors report.
void AppendJsonString(TextBuffer& out, TextView text);

// A path as a JSON string, without loss: UTF-8 as it stands, control
// characters escaped, and each byte that is not part of well-formed UTF-8
// as \udcXX (XX the byte: the lone surrogate U+DC80 to U+DCFF, as Python's
// surrogateescape error handler writes such bytes).
void AppendJsonPath(TextBuffer& out, TextView path);

// A path for a terminal: printable ASCII and well-formed UTF-8 as they
// stand, every other byte as \xNN.
void AppendShownPath(TextBuffer& out, TextView path);

// "0x0000ABCD": eight hex digits, capitals.
void AppendHexWord(TextBuffer& out, uint32_t value);

// `text` for a terminal: printable ASCII as it is, every other byte and the
// backslash as \xNN.
void AppendPrintable(TextBuffer& out, TextView text);

}  // namespace tarnel::tool
