// Calls into the DLL through a thunk that checks the Win32 calling rules
// afterwards: the stack pointer where the convention leaves it (cdecl: the
// caller removes the arguments; stdcall: the callee does), EBX, ESI, EDI and
// EBP as they were, the direction flag clear, the alignment-check flag as it
// was and the x87 register stack empty.
#pragma once

#include <cstdint>

#include "emulated/pe_loader/diagnostic.h"

namespace tarnel::pe_loader {

enum class Convention { kCdecl, kStdcall };

struct Arguments {
  static constexpr uint32_t kMost = 3;
  uint32_t count = 0;
  uint32_t values[kMost] = {};
};

// Who is called, for the messages: "CPU_GetVendor" and "by name", or
// "DllMain" and "DLL_PROCESS_ATTACH".
struct Callee {
  const char* name;
  const char* how;
};

// A failed check of one call: "TarnelCpu.dll: CPU_GetVendor (by name) ...".
template <typename... Pieces>
void FailCall(Verdict& verdict, Callee callee, const Pieces&... pieces) {
  verdict.Fail(": ", callee.name, " (", callee.how, ")", pieces...);
}

// Calls `function` with `arguments` (pushed right to left, as a C caller
// does) and returns what it left in EAX; every broken rule is a failure of
// `verdict`.
uint32_t CheckedCall(Verdict& verdict, Callee callee, uint32_t function, Convention convention, Arguments arguments);

}  // namespace tarnel::pe_loader
