#include "report/json.h"

#include "identify/decoding.h"
#include "report/escape.h"
#include "report/keys.h"
#include "report/notes.h"

namespace tarnel::tool {

void JsonObject::AddString(TextView key, TextView value) {
  StartMember(key);
  AppendJsonString(out_, value);
}
void JsonObject::AddPath(TextView key, TextView path) {
  StartMember(key);
  AppendJsonPath(out_, path);
}
void JsonObject::AddUnsigned(TextView key, uint32_t value) {
  StartMember(key);
  out_.AppendUnsigned(value);
}
void JsonObject::AddSigned(TextView key, int32_t value) {
  StartMember(key);
  out_.AppendSigned(value);
}
void JsonObject::AddJson(TextView key, TextView json) {
  StartMember(key);
  out_.Append(json);
}
void JsonObject::FinishValue() { out_.Append('}'); }
void JsonObject::Finish() { out_.Append(oneLine_ || members_ == 0 ? "}\n" : "\n}\n"); }

void JsonObject::StartMember(TextView key) {
  if (oneLine_) {
    if (members_ > 0) out_.Append(", ");
  } else {
    out_.Append(members_ > 0 ? ",\n  " : "\n  ");
  }
  ++members_;
  AppendJsonString(out_, key);
  out_.Append(": ");
}

namespace {

// The values of the exports the source answered, in the table's order,
// under their names (a text with suffixes also under its name +
// "WithSuffixes"), as each one's kind reads.
void AddExportValue(JsonObject& json, const ExportKey& key, const ReportValue& value) {
  const ExportRow& row = kExports[key.row];
  switch (row.kind) {
    case ExportKind::kUnsigned:
      json.AddUnsigned(row.name, value.number);
      break;
    case ExportKind::kSigned:
      json.AddSigned(row.name, static_cast<int32_t>(value.number));
      break;
    case ExportKind::kText:
    case ExportKind::kTextWithSuffixes: {
      TextBuffer name(row.name);
      if (key.addSuffixes != 0) name.Append(kWithSuffixes);
      json.AddString(name.View(), value.text.View());
      break;
    }
  }
}

void AddReport(JsonObject& json, const ReportValues& report, const ReportNotes* notes) {
  for (uint32_t key = 0; key < kExportKeyCount; ++key) {
    if (report.values[key].answered) AddExportValue(json, kExportKeys.keys[key], report.values[key]);
  }
  json.AddUnsigned(report::kSignatureModelFieldKey, ModelOf(report.Of(kSignatureRow).number));
  if (notes != nullptr) notes->AddJson(json);
  json.AddUnsigned(report::kSchemaVersionKey, kSchemaVersion);
}

}  // namespace

void AppendReportJson(TextBuffer& out, const ReportValues& report, const ReportNotes* notes) {
  JsonObject json(out, /*oneLine=*/false);
  AddReport(json, report, notes);
  json.Finish();
}

void AppendReportJsonLine(TextBuffer& out, const ReportValues& report, TextView source, const ReportNotes* notes) {
  JsonObject json(out, /*oneLine=*/true);
  json.AddPath(report::kSourceKey, source);
  AddReport(json, report, notes);
  json.Finish();
}

void AppendReportJsonLine(TextBuffer& out, const ReportValues& report, TextView source, uint32_t processor,
                          const ReportNotes* notes) {
  JsonObject json(out, /*oneLine=*/true);
  json.AddPath(report::kSourceKey, source);
  json.AddUnsigned(report::kProcessorKey, processor);
  AddReport(json, report, notes);
  json.Finish();
}

void AppendVersionJson(TextBuffer& out, TextView version) {
  JsonObject json(out, /*oneLine=*/false);
  json.AddString("tarnelcpu", version);
  json.Finish();
}

}  // namespace tarnel::tool
