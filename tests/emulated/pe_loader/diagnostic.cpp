#include "emulated/pe_loader/diagnostic.h"

namespace tarnel::pe_loader {

namespace {
constinit int refusalStatus = kRefused;
}  // namespace

void SetRefusalStatus(int status) { refusalStatus = status; }

void EndRefused() { freestanding::ExitProcess(refusalStatus); }

void Put(freestanding::Console& out, const char* text) { out.Text(text); }

void Put(freestanding::Console& out, uint32_t value) { out.Unsigned(value); }

void Put(freestanding::Console& out, Hex hex) {
  constexpr char kDigits[] = "0123456789abcdef";
  out.Text("0x");
  int shift = 28;
  while (shift > 0 && (hex.value >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out.Character(kDigits[(hex.value >> shift) & 0xF]);
}

void Put(freestanding::Console& out, Signed value) { out.Signed(value.value); }

}  // namespace tarnel::pe_loader
