// The exports as a host finds them: the addresses a host resolved, by row
// of the export table (src/interface/export_table.h), and calls through
// C-calling-convention function pointers of each export's kind.
#pragma once

#include <cstdint>

#include "interface/export_table.h"
#include "tarnelcpu.h"

namespace tarnel::hosts {

// Entry addresses by row, as the host resolved them by name. A DLL has only
// the exports with an ordinal (`numberedOnly`); libtarnelcpu.so has them all.
struct ResolvedExports {
  void* byRow[kExportCount] = {};
  bool numberedOnly = false;

  // Whether the library should have the export of this row.
  bool Expected(uint32_t row) const { return !numberedOnly || kExports[row].numbered(); }
};

// Calls the exports through function pointers typed as the header declares
// them. On 32-bit x86, where a callee could remove its own arguments, every
// call goes through a thunk that checks the stack pointer afterwards: with
// the C calling convention the callee leaves it as the caller set it.
class ExportCalls {
 public:
  explicit ExportCalls(const ResolvedExports& exports) : exports_(exports) {}

  const ResolvedExports& exports() const { return exports_; }

  // One call of each kind, to the export of `row`.
  uint32_t Unsigned(uint32_t row);
  int32_t Signed(uint32_t row);
  char* Text(uint32_t row, char* buffer, uint32_t length);
  int32_t TextWithSuffixes(uint32_t row, char* buffer, uint32_t length, int32_t addSuffixes);

  // The first call that moved the stack pointer: its export and by how many
  // bytes (null and 0 when none did, or where the check does not apply).
  const char* unbalancedExport() const { return unbalancedExport_; }
  int32_t unbalancedBytes() const { return unbalancedBytes_; }
  static bool ChecksStack();

 private:
#if defined(__i386__)
  uintptr_t Call(uint32_t row, uintptr_t a0, uintptr_t a1, uintptr_t a2);
#endif

  const ResolvedExports& exports_;
  const char* unbalancedExport_ = nullptr;
  int32_t unbalancedBytes_ = 0;
};

}  // namespace tarnel::hosts
