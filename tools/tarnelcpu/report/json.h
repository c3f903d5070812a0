// The report as JSON: one object, a key a line, or all on one line (a line
// of JSON Lines, for an archive of dumps).
#pragma once

#include <cstdint>

#include "report/gather.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

// Builds one JSON object in the order the keys are added; one on one line
// may stand within another.
class JsonObject {
 public:
  JsonObject(TextBuffer& out, bool oneLine) : out_(out), oneLine_(oneLine) { out_.Append('{'); }

  void AddString(TextView key, TextView value);  // bytes as processors report them
  void AddPath(TextView key, TextView path);     // a path, without loss
  void AddUnsigned(TextView key, uint32_t value);
  void AddSigned(TextView key, int32_t value);
  // A member whose value the caller writes where this returns: an object of
  // its own, an array.
  TextBuffer& AddMember(TextView key);
  void Finish();
  // The end of an object within another: no line end after it.
  void FinishInner() { out_.Append('}'); }

 private:
  void StartMember(TextView key);

  TextBuffer& out_;
  bool oneLine_;
  uint32_t members_ = 0;
};

// The key an export's value goes under: its name, and for the text with
// suffixes of a text-with-suffixes export its name + "WithSuffixes".
TextBuffer ExportKeyName(const ExportKey& key);
// An export's value as JSON, as the kind of its export reads it: a number,
// or a string of the bytes the processor reported.
void AppendExportValueJson(TextBuffer& out, const ExportKey& key, const ReportValue& value);

// The version of the JSON report's layout that doc/schema.json describes:
// any key added, taken away or changed in meaning or type gives a new one.
constexpr uint32_t kSchemaVersion = 3;

class ReportNotes;

// Keys are the export names, values what each returned, in the export
// table's order, with "SignatureModelField" (bits 7-4 of the signature, which
// no export returns), the members of `notes` ("host", "explanation") and,
// last, "schemaVersion" (kSchemaVersion).
void AppendReportJson(TextBuffer& out, const ReportValues& report, const ReportNotes* notes = nullptr);
// The same on one line with "source" first: one line of JSON Lines.
void AppendReportJsonLine(TextBuffer& out, const ReportValues& report, TextView source,
                          const ReportNotes* notes = nullptr);
// The same with "cpu", the processor's number in its dump, after "source".
void AppendReportJsonLine(TextBuffer& out, const ReportValues& report, TextView source, uint32_t processor,
                          const ReportNotes* notes = nullptr);

// {"tarnelcpu": "<version>"}
void AppendVersionJson(TextBuffer& out, TextView version);

}  // namespace tarnel::tool
