// The library's eleven exports, printed as the command-line tool's --json
// prints them, from a program that needs no C library: it runs on emulated
// processors older than Debian's i386 C library allows (486, Pentium).
#include "freestanding/console.h"
#include "freestanding/linux_i386.h"
#include "freestanding/start.h"
#include "tarnelcpu.h"

namespace {

using tarnel::freestanding::Console;

constexpr uint32_t kVendorBufferSize = 13;  // 12 characters and a NUL
constexpr uint32_t kNameBufferSize = 128;   // room for the longest name with both suffixes

// A JSON string: quote and backslash escaped, every byte outside printable
// ASCII as \u00XX, so the output is plain ASCII whatever the processor says.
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

void Key(Console& out, const char* key, bool first) {
  out.Text(first ? "{\n  \"" : ",\n  \"");
  out.Text(key);
  out.Text("\": ");
}

void UnsignedMember(Console& out, const char* key, uint32_t value) {
  Key(out, key, false);
  out.Unsigned(value);
}

void NameMember(Console& out, const char* key, int32_t addSuffixes) {
  char name[kNameBufferSize + 1] = {};  // the export may fill all 128 bytes without a NUL
  CPU_GetProcessorName(name, kNameBufferSize, addSuffixes);
  Key(out, key, false);
  JsonString(out, name);
}

}  // namespace

int FreestandingMain(int /*argc*/, char** /*argv*/) {
  Console out(tarnel::freestanding::kStdout);
  char vendor[kVendorBufferSize] = {};
  CPU_GetVendor(vendor, kVendorBufferSize);

  Key(out, "CPU_GetVendor", true);
  JsonString(out, vendor);
  UnsignedMember(out, "CPU_GetProcessorSignature", CPU_GetProcessorSignature());
  UnsignedMember(out, "CPU_GetProcessorType", CPU_GetProcessorType());
  UnsignedMember(out, "CPU_GetProcessorFamily", CPU_GetProcessorFamily());
  UnsignedMember(out, "CPU_GetProcessorModel", CPU_GetProcessorModel());
  UnsignedMember(out, "CPU_GetProcessorStepping", CPU_GetProcessorStepping());
  UnsignedMember(out, "CPU_GetProcessorFeatures", CPU_GetProcessorFeatures());
  UnsignedMember(out, "CPU_GetMMXSupport", CPU_GetMMXSupport());
  UnsignedMember(out, "CPU_Get3DNowSupport", CPU_Get3DNowSupport());
  NameMember(out, "CPU_GetProcessorName", 0);
  NameMember(out, "CPU_GetProcessorNameWithSuffixes", 1);
  Key(out, "CPU_GetProcessorSpeed", false);
  out.Signed(CPU_GetProcessorSpeed());
  out.Text("\n}\n");
  return out.Flush() ? 0 : 1;
}
