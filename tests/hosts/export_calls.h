// The eleven exports as a host finds them: names, ordinals, the addresses a
// host resolved, and calls through C-calling-convention function pointers.
#pragma once

#include <cstdint>

#include "tarnelcpu.h"
#include "tarnelcpu/report/keys.h"

namespace tarnel::hosts {

// The export table's names and ordinals, as every host and script takes them.
using report::ExportName;
using report::kExportCount;
using report::kExportNames;

// Entry addresses by ordinal, as the host resolved them by name; index 0 is unused.
struct ResolvedExports {
  void* byOrdinal[kExportCount + 1] = {};
};

// Calls the exports through function pointers typed as the header declares
// them. On 32-bit x86, where a callee could remove its own arguments, every
// call goes through a thunk that checks the stack pointer afterwards: with
// the C calling convention the callee leaves it as the caller set it.
class ExportCalls {
 public:
  explicit ExportCalls(const ResolvedExports& exports) : exports_(exports) {}

  // The exports without arguments that return a 32-bit unsigned value.
  uint32_t Unsigned(uint32_t ordinal);
  char* GetVendor(char* buffer, uint32_t length);
  int32_t GetProcessorName(char* buffer, uint32_t length, int32_t addSuffixes);
  int32_t GetProcessorSpeed();

  // The first call that moved the stack pointer: its ordinal and by how many
  // bytes (0 and 0 when none did, or where the check does not apply).
  uint32_t unbalancedOrdinal() const { return unbalancedOrdinal_; }
  int32_t unbalancedBytes() const { return unbalancedBytes_; }
  static bool ChecksStack();

 private:
#if defined(__i386__)
  uintptr_t Call(uint32_t ordinal, uintptr_t a0, uintptr_t a1, uintptr_t a2);
#endif

  const ResolvedExports& exports_;
  uint32_t unbalancedOrdinal_ = 0;
  int32_t unbalancedBytes_ = 0;
};

}  // namespace tarnel::hosts
