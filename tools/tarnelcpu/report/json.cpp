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
TextBuffer& JsonObject::AddMember(TextView key) {
  StartMember(key);
  return out_;
}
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

TextBuffer ExportKeyName(const ExportKey& key) {
  TextBuffer name(kExports[key.row].name);
  if (key.addSuffixes != 0) name.Append(kWithSuffixes);
  return name;
}

void AppendExportValueJson(TextBuffer& out, const ExportKey& key, const ReportValue& value) {
  switch (kExports[key.row].kind) {
    case ExportKind::kUnsigned:
      out.AppendUnsigned(value.number);
      break;
    case ExportKind::kSigned:
      out.AppendSigned(static_cast<int32_t>(value.number));
      break;
    case ExportKind::kText:
    case ExportKind::kTextWithSuffixes:
      AppendJsonString(out, value.text.View());
      break;
  }
}

namespace {

// The values of the exports the source answered, in the table's order, and
// the members of the notes.
void AddReport(JsonObject& json, const ReportValues& report, const ReportNotes* notes) {
  for (uint32_t key = 0; key < kExportKeyCount; ++key) {
    const ExportKey& exportKey = kExportKeys.keys[key];
    const ReportValue& value = report.values[key];
    if (value.answered) AppendExportValueJson(json.AddMember(ExportKeyName(exportKey)), exportKey, value);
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
