#include "report/text.h"

#include "record/decoding.h"
#include "report/escape.h"

namespace tarnel::tool {

namespace {

constexpr size_t kLabelWidth = 15;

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

TextBuffer& Label(TextBuffer& out, TextView label) { return out.Append(label).PadTo(kLabelWidth); }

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

}  // namespace tarnel::tool
