// What the tool reports: the answers of the eleven exports, or one frequency
// measurement, as a short text for people or as one JSON object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "record/processor_record.h"
#include "export_results.h"
#include "platform/machine.h"
#include "speed/measure.h"

namespace tarnel::tool {


// This processor, through the exports themselves.
ExportResults CallExports();

// What the exports report for a processor detected on `machine`: the same
// functions of the record that the exports call, with a speed cache of its
// own, so that one process can report any number of processors (a dump
// archive) without the exports' once-per-process state.
ExportResults ResultsOf(const ProcessorRecord& record, Machine& machine);

// `source` says where the processor came from ("this processor", a dump);
// `hasCpuid` whether it has CPUID at all (a vendor can be empty without
// that: a dump whose vendor registers are all NUL).
std::string ExportsAsText(const ExportResults& results, std::string_view source, bool hasCpuid);
// Keys are the export names, values what each returned, in the order of
// ExportResults, then "SignatureModelField" (bits 7-4 of the signature,
// which no export returns) and, last, "schemaVersion" (kSchemaVersion).
std::string ExportsAsJson(const ExportResults& results);
// The same on one line with "source" first: one line of JSON Lines.
std::string ExportsAsJsonLine(const ExportResults& results, std::string_view source);

// The version of the JSON report's layout that tools/tarnelcpu/schema.json
// describes: any key added, taken away or changed in meaning or type gives
// a new one.
constexpr uint32_t kSchemaVersion = 1;

// {"tarnelcpu": "<version>"}
std::string VersionAsJson(std::string_view version);

// One MeasureFrequency on this processor, with the family and the feature
// flags the exports report, and the speed NormalizeSpeed makes of it.
struct Measurement {
  uint32_t family = 0;
  uint32_t features = 0;
  FreqInfo freq = kNothingMeasured;
  int32_t speed = 0;
};

Measurement MeasureThisProcessor();
std::string MeasurementAsText(const Measurement& measurement);
std::string MeasurementAsJson(const Measurement& measurement);

// `text` as a JSON string literal: quotes, backslashes and control bytes
// escaped, and every byte above 0x7F written as the Latin-1 character it
// stands for (\u00XX), so that any byte string gives valid JSON.
void AppendJsonString(std::string& out, std::string_view text);

// "0x0000ABCD": eight hex digits, capitals.
std::string HexWord(uint32_t value);

// `text` for a terminal: printable ASCII as it is, every other byte and the
// backslash as \xNN.
std::string Printable(std::string_view text);

}  // namespace tarnel::tool
