#include "freestanding/report.h"

#include "freestanding/console.h"
#include "freestanding/linux_i386.h"
#include "tarnelcpu/report/keys.h"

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

void Key(Console& out, report::Key key) {
  out.Text(key == report::kVendor ? "{\n  \"" : ",\n  \"");
  out.Text(report::kKeys[key]);
  out.Text("\": ");
}

void UnsignedMember(Console& out, report::Key key, uint32_t value) {
  Key(out, key);
  out.Unsigned(value);
}

void TextMember(Console& out, report::Key key, const char* text) {
  Key(out, key);
  JsonString(out, text);
}

}  // namespace

bool PrintReport(const ExportAnswers& a) {
  Console out(kStdout);
  TextMember(out, report::kVendor, a.vendor);
  UnsignedMember(out, report::kSignature, a.signature);
  UnsignedMember(out, report::kType, a.type);
  UnsignedMember(out, report::kFamily, a.family);
  UnsignedMember(out, report::kModel, a.model);
  UnsignedMember(out, report::kStepping, a.stepping);
  UnsignedMember(out, report::kFeatures, a.features);
  UnsignedMember(out, report::kMmx, a.mmx);
  UnsignedMember(out, report::k3DNow, a.threeDNow);
  TextMember(out, report::kName, a.name);
  TextMember(out, report::kNameWithSuffixes, a.nameWithSuffixes);
  Key(out, report::kSpeed);
  out.Signed(a.speed);
  out.Text("\n}\n");
  return out.Flush();
}

}  // namespace tarnel::freestanding
