#include "report.h"

#include "naming/processor_name.h"
#include "platform/real_machine.h"
#include "record/decoding.h"
#include "speed/speed.h"
#include "tarnelcpu.h"
#include "unicode.h"

namespace tarnel::tool {

namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;

// --- the eleven exports -------------------------------------------------------------

// A processor detected on a machine: what the exports' functions of a
// record are given, with a speed cache of its own.
struct RecordSource {
  const ProcessorRecord& record;
  Machine& machine;
  SpeedCache& speedCache;
};

// The export's types, as include/tarnelcpu.h declares them.
using UnsignedExport = uint32_t(TARNELCPU_CALL*)(void);
using SpeedExport = int32_t(TARNELCPU_CALL*)(void);
using VendorExport = char*(TARNELCPU_CALL*)(char*, uint32_t);
using NameExport = int32_t(TARNELCPU_CALL*)(char*, uint32_t, int32_t);

template <typename Function>
Function As(void* entry) {
  return reinterpret_cast<Function>(entry);
}

// The text calls give the export one byte less than the value holds, so
// that what it writes is always terminated.
void VendorFromExport(void* entry, ReportValue& value) {
  char buffer[kTextValueSize + 1] = {};
  As<VendorExport>(entry)(buffer, kTextValueSize);
  value.text = FixedText<kTextValueSize>(buffer);
}
void VendorFromRecord(const RecordSource& source, ReportValue& value) {
  char buffer[kTextValueSize + 1] = {};
  GetVendor(source.record, buffer, kTextValueSize);
  value.text = FixedText<kTextValueSize>(buffer);
}

// A name export that gives 0 leaves the value empty.
template <int32_t kAddSuffixes>
void NameFromExport(void* entry, ReportValue& value) {
  char buffer[kTextValueSize + 1] = {};
  if (As<NameExport>(entry)(buffer, kTextValueSize, kAddSuffixes) == 1) value.text = FixedText<kTextValueSize>(buffer);
}
template <int32_t kAddSuffixes>
void NameFromRecord(const RecordSource& source, ReportValue& value) {
  char buffer[kTextValueSize + 1] = {};
  if (GetProcessorName(source.record, buffer, kTextValueSize, kAddSuffixes) == 1) {
    value.text = FixedText<kTextValueSize>(buffer);
  }
}

void UnsignedFromExport(void* entry, ReportValue& value) { value.number = As<UnsignedExport>(entry)(); }
template <uint32_t (*kOfRecord)(const ProcessorRecord&)>
void UnsignedFromRecord(const RecordSource& source, ReportValue& value) {
  value.number = kOfRecord(source.record);
}

void SpeedFromExport(void* entry, ReportValue& value) {
  value.number = static_cast<uint32_t>(As<SpeedExport>(entry)());
}
void SpeedFromRecord(const RecordSource& source, ReportValue& value) {
  value.number = static_cast<uint32_t>(GetProcessorSpeed(source.record, source.machine, source.speedCache));
}

enum class ValueKind { kText, kUnsigned, kSigned };

// One key of the report: the export that gives it, the export as the tool
// links it, and how the value is got from an export's address and from a
// detected record. The model export shares the family's entry point, so its
// function of a record is the family's.
struct ExportRow {
  report::Key key;
  uint32_t ordinal;
  void* (*linked)();
  ValueKind kind;
  void (*fromExport)(void* entry, ReportValue& value);
  void (*fromRecord)(const RecordSource& source, ReportValue& value);
};

// The address of a linked export. A function rather than the address
// itself keeps the table constant: nothing has to run to fill it, which a
// program without a C runtime could not do.
template <auto kExport>
void* Linked() {
  return reinterpret_cast<void*>(kExport);
}

// clang-format off
constexpr ExportRow kExportRows[] = {
    // key                       ordinal                                     linked export                            kind                from an export          from a record
    {report::kVendor,           TARNELCPU_ORDINAL_GET_VENDOR,               Linked<&CPU_GetVendor>,                 ValueKind::kText,     VendorFromExport,       VendorFromRecord},
    {report::kSignature,        TARNELCPU_ORDINAL_GET_PROCESSOR_SIGNATURE,  Linked<&CPU_GetProcessorSignature>,     ValueKind::kUnsigned, UnsignedFromExport,     UnsignedFromRecord<GetProcessorSignature>},
    {report::kType,             TARNELCPU_ORDINAL_GET_PROCESSOR_TYPE,       Linked<&CPU_GetProcessorType>,          ValueKind::kUnsigned, UnsignedFromExport,     UnsignedFromRecord<GetProcessorType>},
    {report::kFamily,           TARNELCPU_ORDINAL_GET_PROCESSOR_FAMILY,     Linked<&CPU_GetProcessorFamily>,        ValueKind::kUnsigned, UnsignedFromExport,     UnsignedFromRecord<GetProcessorFamily>},
    {report::kModel,            TARNELCPU_ORDINAL_GET_PROCESSOR_MODEL,      Linked<&CPU_GetProcessorModel>,         ValueKind::kUnsigned, UnsignedFromExport,     UnsignedFromRecord<GetProcessorFamily>},
    {report::kStepping,         TARNELCPU_ORDINAL_GET_PROCESSOR_STEPPING,   Linked<&CPU_GetProcessorStepping>,      ValueKind::kUnsigned, UnsignedFromExport,     UnsignedFromRecord<GetProcessorStepping>},
    {report::kFeatures,         TARNELCPU_ORDINAL_GET_PROCESSOR_FEATURES,   Linked<&CPU_GetProcessorFeatures>,      ValueKind::kUnsigned, UnsignedFromExport,     UnsignedFromRecord<GetProcessorFeatures>},
    {report::kMmx,              TARNELCPU_ORDINAL_GET_MMX_SUPPORT,          Linked<&CPU_GetMMXSupport>,             ValueKind::kUnsigned, UnsignedFromExport,     UnsignedFromRecord<GetMMXSupport>},
    {report::k3DNow,            TARNELCPU_ORDINAL_GET_3DNOW_SUPPORT,        Linked<&CPU_Get3DNowSupport>,           ValueKind::kUnsigned, UnsignedFromExport,     UnsignedFromRecord<Get3DNowSupport>},
    {report::kName,             TARNELCPU_ORDINAL_GET_PROCESSOR_NAME,       Linked<&CPU_GetProcessorName>,          ValueKind::kText,     NameFromExport<0>,      NameFromRecord<0>},
    {report::kNameWithSuffixes, TARNELCPU_ORDINAL_GET_PROCESSOR_NAME,       Linked<&CPU_GetProcessorName>,          ValueKind::kText,     NameFromExport<1>,      NameFromRecord<1>},
    {report::kSpeed,            TARNELCPU_ORDINAL_GET_PROCESSOR_SPEED,      Linked<&CPU_GetProcessorSpeed>,         ValueKind::kSigned,   SpeedFromExport,        SpeedFromRecord},
};
// clang-format on

// --- JSON -----------------------------------------------------------------------------

// Builds one JSON object in the order the keys are added: a key a line, or
// all on one line (a line of JSON Lines).
class JsonObject {
 public:
  JsonObject(TextBuffer& out, bool oneLine) : out_(out), oneLine_(oneLine) { out_.Append('{'); }

  void AddString(TextView key, TextView value) {
    StartMember(key);
    AppendJsonString(out_, value);
  }
  void AddPath(TextView key, TextView path) {
    StartMember(key);
    AppendJsonPath(out_, path);
  }
  void AddUnsigned(TextView key, uint32_t value) {
    StartMember(key);
    out_.AppendUnsigned(value);
  }
  void AddSigned(TextView key, int32_t value) {
    StartMember(key);
    out_.AppendSigned(value);
  }
  void Finish() { out_.Append(oneLine_ || members_ == 0 ? "}\n" : "\n}\n"); }

 private:
  void StartMember(TextView key) {
    if (oneLine_) {
      if (members_ > 0) out_.Append(", ");
    } else {
      out_.Append(members_ > 0 ? ",\n  " : "\n  ");
    }
    ++members_;
    AppendJsonString(out_, key);
    out_.Append(": ");
  }

  TextBuffer& out_;
  bool oneLine_;
  uint32_t members_ = 0;
};

void AddReport(JsonObject& json, const ReportValues& report) {
  for (const ExportRow& row : kExportRows) {
    const TextView key = report::kKeys[row.key];
    const ReportValue& value = report[row.key];
    switch (row.kind) {
      case ValueKind::kText:
        json.AddString(key, value.text.View());
        break;
      case ValueKind::kUnsigned:
        json.AddUnsigned(key, value.number);
        break;
      case ValueKind::kSigned:
        json.AddSigned(key, static_cast<int32_t>(value.number));
        break;
    }
  }
  json.AddUnsigned(report::kKeys[report::kSignatureModelField], ModelOf(report[report::kSignature].number));
  json.AddUnsigned(report::kKeys[report::kSchemaVersion], kSchemaVersion);
}

void AppendJsonEscape(TextBuffer& out, uint32_t code) { out.Append("\\u").AppendHex(code, 4); }

// --- the text report ---------------------------------------------------------------------

constexpr size_t kLabelWidth = 15;

// One "label  value" line starts here; the caller appends the value and the line end.
TextBuffer& Label(TextBuffer& out, TextView label) { return out.Append(label).PadTo(kLabelWidth); }

// Quoted, so that the blanks some brand strings begin or end with show.
void AppendQuoted(TextBuffer& out, TextView text) {
  out.Append('"');
  AppendPrintable(out, text);
  out.Append('"');
}
void AppendNameOrNone(TextBuffer& out, TextView name) {
  if (name.empty()) {
    out.Append("(none)");
  } else {
    AppendQuoted(out, name);
  }
}

}  // namespace

ExportEntries LinkedExports() {
  ExportEntries entries;
  for (const ExportRow& row : kExportRows) entries.byOrdinal[row.ordinal] = row.linked();
  return entries;
}

ReportValues ReportFromExports(const ExportEntries& entries) {
  ReportValues report;
  for (const ExportRow& row : kExportRows) row.fromExport(entries.byOrdinal[row.ordinal], report[row.key]);
  return report;
}

ReportValues ReportFromRecord(const ProcessorRecord& record, Machine& machine) {
  SpeedCache cache{0};
  const RecordSource source{record, machine, cache};
  ReportValues report;
  for (const ExportRow& row : kExportRows) row.fromRecord(source, report[row.key]);
  return report;
}

void AppendHexWord(TextBuffer& out, uint32_t value) { out.Append("0x").AppendHex(value, 8, /*capitals=*/true); }

void AppendReportText(TextBuffer& out, const ReportValues& report, TextView source, bool hasCpuid) {
  Label(out, "Source").Append(source).Append('\n');
  if (hasCpuid) {
    AppendQuoted(Label(out, "Vendor"), report[report::kVendor].text.View());
  } else {
    Label(out, "Vendor").Append("(none: no CPUID)");
  }
  out.Append('\n');
  const uint32_t signature = report[report::kSignature].number;
  AppendHexWord(Label(out, "Signature"), signature);
  out.Append("  type ").AppendUnsigned(report[report::kType].number);
  out.Append(", family ").AppendUnsigned(report[report::kFamily].number);
  out.Append(", model ").AppendUnsigned(ModelOf(signature));
  out.Append(", stepping ").AppendUnsigned(report[report::kStepping].number).Append('\n');
  AppendHexWord(Label(out, "Features"), report[report::kFeatures].number);
  AppendHexWord(out.Append("  MMX "), report[report::kMmx].number);
  AppendHexWord(out.Append(", 3DNow! "), report[report::k3DNow].number);
  out.Append('\n');
  AppendNameOrNone(Label(out, "Name"), report[report::kName].text.View());
  out.Append('\n');
  AppendNameOrNone(Label(out, "With suffixes"), report[report::kNameWithSuffixes].text.View());
  out.Append('\n');
  const auto speed = static_cast<int32_t>(report[report::kSpeed].number);
  if (speed == 0) {
    Label(out, "Speed").Append("unknown\n");
  } else {
    Label(out, "Speed").AppendSigned(speed).Append(" MHz\n");
  }
}

void AppendReportJson(TextBuffer& out, const ReportValues& report) {
  JsonObject json(out, /*oneLine=*/false);
  AddReport(json, report);
  json.Finish();
}

void AppendReportJsonLine(TextBuffer& out, const ReportValues& report, TextView source) {
  JsonObject json(out, /*oneLine=*/true);
  json.AddPath(report::kSourceKey, source);
  AddReport(json, report);
  json.Finish();
}

void AppendVersionJson(TextBuffer& out, TextView version) {
  JsonObject json(out, /*oneLine=*/false);
  json.AddString("tarnelcpu", version);
  json.Finish();
}

Measurement MeasureThisProcessor() {
  Measurement measurement;
  measurement.family = CPU_GetProcessorFamily();
  measurement.features = CPU_GetProcessorFeatures();
  measurement.freq = MeasureFrequency(realMachine, measurement.family, measurement.features);
  measurement.speed = NormalizeSpeed(static_cast<int32_t>(measurement.freq.normFreq));
  return measurement;
}

void AppendMeasurementText(TextBuffer& out, const Measurement& measurement) {
  const FreqInfo& freq = measurement.freq;
  Label(out, "Family").AppendUnsigned(measurement.family).Append('\n');
  AppendHexWord(Label(out, "Features"), measurement.features);
  out.Append('\n');
  Label(out, "cycles").AppendUnsigned(freq.cycles).Append('\n');
  Label(out, "micros").AppendUnsigned(freq.micros).Append('\n');
  Label(out, "rawFreq").AppendUnsigned(freq.rawFreq).Append(" MHz\n");
  Label(out, "normFreq").AppendUnsigned(freq.normFreq).Append(" MHz\n");
  if (measurement.speed == 0) {
    Label(out, "Speed").Append("unknown (nothing was measured)\n");
  } else {
    Label(out, "Speed").AppendSigned(measurement.speed).Append(" MHz\n");
  }
}

void AppendMeasurementJson(TextBuffer& out, const Measurement& measurement) {
  JsonObject json(out, /*oneLine=*/false);
  json.AddUnsigned("family", measurement.family);
  json.AddUnsigned("features", measurement.features);
  json.AddUnsigned("cycles", measurement.freq.cycles);
  json.AddUnsigned("micros", measurement.freq.micros);
  json.AddUnsigned("rawFreq", measurement.freq.rawFreq);
  json.AddUnsigned("normFreq", measurement.freq.normFreq);
  json.AddSigned("NormalizeSpeed", measurement.speed);
  json.Finish();
}

void AppendJsonString(TextBuffer& out, TextView text) {
  out.Append('"');
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '"' || byte == '\\') {
      out.Append('\\').Append(c);
    } else if (byte >= kFirstPrintable && byte <= kLastPrintable) {
      out.Append(c);
    } else {
      // Control bytes, DEL, and bytes above 0x7F as the Latin-1 code point.
      AppendJsonEscape(out, byte);
    }
  }
  out.Append('"');
}

void AppendJsonPath(TextBuffer& out, TextView path) {
  constexpr uint32_t kEscapedByteBase = 0xDC00;  // byte 0x80 is U+DC80, as surrogateescape writes it
  out.Append('"');
  while (!path.empty()) {
    const auto byte = static_cast<uint8_t>(path[0]);
    const size_t sequence = Utf8SequenceLength(path);
    if (sequence == 0) {
      AppendJsonEscape(out, kEscapedByteBase + byte);
      path.DropFront(1);
      continue;
    }
    if (byte == '"' || byte == '\\') {
      out.Append('\\').Append(path[0]);
    } else if (byte < kFirstPrintable || byte == 0x7F) {
      AppendJsonEscape(out, byte);
    } else {
      out.Append(path.Part(0, sequence));  // ASCII, or a whole UTF-8 character
    }
    path.DropFront(sequence);
  }
  out.Append('"');
}

void AppendShownPath(TextBuffer& out, TextView path) {
  while (!path.empty()) {
    const auto byte = static_cast<uint8_t>(path[0]);
    const size_t sequence = Utf8SequenceLength(path);
    if (sequence == 0 || byte < kFirstPrintable || byte == 0x7F) {
      out.Append("\\x").AppendHex(byte, 2, /*capitals=*/true);
      path.DropFront(1);
      continue;
    }
    out.Append(path.Part(0, sequence));
    path.DropFront(sequence);
  }
}

void AppendPrintable(TextBuffer& out, TextView text) {
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // The backslash is escaped too, so that every \x in the report starts an escape.
    if (byte >= kFirstPrintable && byte <= kLastPrintable && byte != '\\') {
      out.Append(c);
    } else {
      out.Append("\\x").AppendHex(byte, 2, /*capitals=*/true);
    }
  }
}

}  // namespace tarnel::tool
