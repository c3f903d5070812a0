#include "report/gather.h"

#include "naming/processor_name.h"
#include "record/decoding.h"
#include "speed/speed.h"
#include "tarnelcpu.h"

namespace tarnel::tool {

namespace {

// --- the eleven exports -------------------------------------------------------------

// A processor detected on a machine: what the exports' functions of a
// record are given, with a speed cache of its own.
struct RecordSource {
  const ProcessorRecord& record;
  const Machine& machine;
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
  value.number = static_cast<uint32_t>(GetProcessorSpeed(source.record, source.machine.registry, source.machine.clock,
                                                           source.machine.scheduler, source.speedCache));
}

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

}  // namespace

ExportEntries LinkedExports() {
  ExportEntries entries;
  for (const ExportRow& row : kExportRows) entries.byOrdinal[row.ordinal] = row.linked();
  return entries;
}

ReportValues ReportFromExports(const ExportEntries& entries) {
  ReportValues report;
  for (const ExportRow& row : kExportRows) {
    report[row.key].kind = row.kind;
    row.fromExport(entries.byOrdinal[row.ordinal], report[row.key]);
  }
  return report;
}

ReportValues ReportFromRecord(const ProcessorRecord& record, const Machine& machine) {
  SpeedCache cache{0};
  const RecordSource source{record, machine, cache};
  ReportValues report;
  for (const ExportRow& row : kExportRows) {
    report[row.key].kind = row.kind;
    row.fromRecord(source, report[row.key]);
  }
  return report;
}

}  // namespace tarnel::tool
