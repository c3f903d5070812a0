#include "report/json.h"

#include "record/decoding.h"
#include "report/escape.h"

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

void AddReport(JsonObject& json, const ReportValues& report) {
  for (uint32_t i = 0; i < report::kSignatureModelField; ++i) {
    const auto key = static_cast<report::Key>(i);
    const ReportValue& value = report[key];
    switch (value.kind) {
      case ValueKind::kText:
        json.AddString(report::kKeys[key], value.text.View());
        break;
      case ValueKind::kUnsigned:
        json.AddUnsigned(report::kKeys[key], value.number);
        break;
      case ValueKind::kSigned:
        json.AddSigned(report::kKeys[key], static_cast<int32_t>(value.number));
        break;
    }
  }
  json.AddUnsigned(report::kKeys[report::kSignatureModelField], ModelOf(report[report::kSignature].number));
  json.AddUnsigned(report::kKeys[report::kSchemaVersion], kSchemaVersion);
}

}  // namespace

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

void AppendReportJsonLine(TextBuffer& out, const ReportValues& report, TextView source, uint32_t processor) {
  JsonObject json(out, /*oneLine=*/true);
  json.AddPath(report::kSourceKey, source);
  json.AddUnsigned(report::kProcessorKey, processor);
  AddReport(json, report);
  json.Finish();
}

void AppendVersionJson(TextBuffer& out, TextView version) {
  JsonObject json(out, /*oneLine=*/false);
  json.AddString("tarnelcpu", version);
  json.Finish();
}

}  // namespace tarnel::tool
