#include "report/text.h"

#include "identify/decoding.h"
#include "report/escape.h"
#include "report/notes.h"
#include "report/say.h"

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

// The exports this layout shows itself. The model export's value is the
// family's, shown once; "model" on the signature line is the model field.
constexpr uint32_t kLaidOutRows[] = {kVendorRow,   kSignatureRow, kTypeRow, kFamilyRow, kModelRow, kSteppingRow,
                                     kFeaturesRow, kMmxRow,       k3DNowRow, kNameRow,  kSpeedRow};

bool LaidOut(uint32_t row) {
  for (uint32_t laidOut : kLaidOutRows) {
    if (laidOut == row) return true;
  }
  return false;
}

// Any other export that the source answered, a line a key after the speed:
// its name without "CPU_Get" and its value, the text with suffixes of a text
// with suffixes on a line of its own.
constexpr TextView kExportPrefix = "CPU_Get";

void AppendOtherValue(TextBuffer& out, const ExportKey& key, const ReportValue& value) {
  const ExportRow& row = kExports[key.row];
  TextView name = row.name;
  if (name.StartsWith(kExportPrefix)) name.DropFront(kExportPrefix.size());
  TextBuffer label(name);
  if (key.addSuffixes != 0) label.Append(" with suffixes");
  switch (row.kind) {
    case ExportKind::kUnsigned:
      Label(out, label.View()).AppendUnsigned(value.number);
      break;
    case ExportKind::kSigned:
      Label(out, label.View()).AppendSigned(static_cast<int32_t>(value.number));
      break;
    case ExportKind::kText:
    case ExportKind::kTextWithSuffixes:
      AppendNameOrNone(Label(out, label.View()), value.text.View());
      break;
  }
  out.Append('\n');
}

}  // namespace

TextBuffer& Label(TextBuffer& out, TextView label) { return out.Append(label).PadTo(kLabelWidth); }

void AppendReportText(TextBuffer& out, const ReportValues& report, TextView source, bool hasCpuid,
                      const ReportNotes* notes) {
  Label(out, "Source").Append(source).Append('\n');
  if (hasCpuid) {
    AppendQuoted(Label(out, "Vendor"), report.Of(kVendorRow).text.View());
  } else {
    Label(out, "Vendor").Append("(none: no CPUID)");
  }
  out.Append('\n');
  const uint32_t signature = report.Of(kSignatureRow).number;
  Say(Label(out, "Signature"), "%x  type %u, family %u, model %u, stepping %u\n", signature,
      report.Of(kTypeRow).number, report.Of(kFamilyRow).number, ModelOf(signature), report.Of(kSteppingRow).number);
  Say(Label(out, "Features"), "%x  MMX %x, 3DNow! %x\n", report.Of(kFeaturesRow).number, report.Of(kMmxRow).number,
      report.Of(k3DNowRow).number);
  AppendNameOrNone(Label(out, "Name"), report.Of(kNameRow).text.View());
  out.Append('\n');
  AppendNameOrNone(Label(out, "With suffixes"), report.Of(kNameRow, 1).text.View());
  out.Append('\n');
  const auto speed = static_cast<int32_t>(report.Of(kSpeedRow).number);
  if (speed == 0) {
    Label(out, "Speed").Append("unknown\n");
  } else {
    Say(Label(out, "Speed"), "%d MHz\n", speed);
  }
  for (uint32_t key = 0; key < kExportKeyCount; ++key) {
    const ExportKey& exportKey = kExportKeys.keys[key];
    if (!LaidOut(exportKey.row) && report.values[key].answered) AppendOtherValue(out, exportKey, report.values[key]);
  }
  if (notes != nullptr) notes->AppendText(out);
}

}  // namespace tarnel::tool
