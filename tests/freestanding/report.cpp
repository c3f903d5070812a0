#include "freestanding/report.h"

#include "freestanding/console.h"
#include "freestanding/linux_i386.h"

namespace tarnel::freestanding {

namespace {

void JsonString(Console& out, const char* text) {
  out.Character('"');
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p == '"' || *p == '\\') {
      out.Character('\\');
      out.Character(static_cast<char>(*p));
    } else if (*p < 0x20 || *p > 0x7E) {
      out.Text("\\u00");
      out.HexByte(*p);
    } else {
      out.Character(static_cast<char>(*p));
    }
  }
  out.Character('"');
}

// A member's key, after the members before it.
void Key(Console& out, bool first, const char* name, const char* suffix = "") {
  out.Text(first ? "{\n  \"" : ",\n  \"");
  out.Text(name);
  out.Text(suffix);
  out.Text("\": ");
}

void Member(Console& out, bool first, const ExportRow& row, const ExportAnswer& answer) {
  Key(out, first, row.name);
  switch (row.kind) {
    case ExportKind::kUnsigned:
      out.Unsigned(answer.number);
      break;
    case ExportKind::kSigned:
      out.Signed(static_cast<int32_t>(answer.number));
      break;
    case ExportKind::kText:
      JsonString(out, answer.texts[0]);
      break;
    case ExportKind::kTextWithSuffixes:
      JsonString(out, answer.texts[0]);
      Key(out, false, row.name, kWithSuffixes);
      JsonString(out, answer.texts[1]);
      break;
  }
}

}  // namespace

bool PrintReport(const ExportAnswers& answers) {
  Console out(kStdout);
  bool first = true;
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (!answers.rows[row].answered) continue;
    Member(out, first, kExports[row], answers.rows[row]);
    first = false;
  }
  out.Text(first ? "{}\n" : "\n}\n");
  return out.Flush();
}

}  // namespace tarnel::freestanding
