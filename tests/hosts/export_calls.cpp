#include "export_calls.h"

namespace tarnel::hosts {

#if defined(__i386__)

// Calls `entry` with the three arguments at `args` the way a C caller does
// (push them right to left, call, remove them) and stores in `removed` how far
// the stack pointer ended up from where the caller left it: the bytes the
// callee removed itself. The stack is 16-byte aligned at the call, as the
// System V ABI wants and Windows does not mind. Extra arguments are harmless
// to a C-convention callee, so every export gets three.
extern "C" __attribute__((naked)) uint32_t TarnelHostCallCdecl(const void* /*entry*/, const uint32_t* /*args*/,
                                                               int32_t* /*removed*/) {
  asm("pushl %ebp\n\t"
      "movl %esp, %ebp\n\t"          // 8(%ebp) entry, 12(%ebp) args, 16(%ebp) removed
      "pushl %esi\n\t"
      "pushl %edi\n\t"
      "movl 12(%ebp), %esi\n\t"
      "andl $-16, %esp\n\t"
      "subl $4, %esp\n\t"            // aligned once the three arguments are pushed
      "movl %esp, %edi\n\t"          // where the stack must be after the caller's cleanup
      "pushl 8(%esi)\n\t"
      "pushl 4(%esi)\n\t"
      "pushl (%esi)\n\t"
      "call *8(%ebp)\n\t"
      "addl $12, %esp\n\t"           // the caller removes its three arguments
      "movl %esp, %ecx\n\t"
      "subl %edi, %ecx\n\t"
      "movl 16(%ebp), %edx\n\t"
      "movl %ecx, (%edx)\n\t"
      "leal -8(%ebp), %esp\n\t"
      "popl %edi\n\t"
      "popl %esi\n\t"
      "popl %ebp\n\t"
      "ret\n\t");
}

bool ExportCalls::ChecksStack() { return true; }

uintptr_t ExportCalls::Call(uint32_t row, uintptr_t a0, uintptr_t a1, uintptr_t a2) {
  const uint32_t args[3] = {static_cast<uint32_t>(a0), static_cast<uint32_t>(a1), static_cast<uint32_t>(a2)};
  int32_t removed = 0;
  const uint32_t result = TarnelHostCallCdecl(exports_.byRow[row], args, &removed);
  if (removed != 0 && unbalancedExport_ == nullptr) {
    unbalancedExport_ = kExports[row].name;
    unbalancedBytes_ = removed;
  }
  return result;
}

uint32_t ExportCalls::Unsigned(uint32_t row) { return static_cast<uint32_t>(Call(row, 0, 0, 0)); }

int32_t ExportCalls::Signed(uint32_t row) { return static_cast<int32_t>(Call(row, 0, 0, 0)); }

char* ExportCalls::Text(uint32_t row, char* buffer, uint32_t length) {
  return reinterpret_cast<char*>(Call(row, reinterpret_cast<uintptr_t>(buffer), length, 0));
}

int32_t ExportCalls::TextWithSuffixes(uint32_t row, char* buffer, uint32_t length, int32_t addSuffixes) {
  return static_cast<int32_t>(
      Call(row, reinterpret_cast<uintptr_t>(buffer), length, static_cast<uint32_t>(addSuffixes)));
}

#else  // x86-64 has one calling convention: plain calls through pointers typed as declared

namespace {
// The calls of the kinds, as the header declares the exports of each.
using UnsignedFn = decltype(&CPU_GetMMXSupport);
using SignedFn = decltype(&CPU_GetProcessorSpeed);
using TextFn = decltype(&CPU_GetVendor);
using TextWithSuffixesFn = decltype(&CPU_GetProcessorName);
}  // namespace

bool ExportCalls::ChecksStack() { return false; }

uint32_t ExportCalls::Unsigned(uint32_t row) { return reinterpret_cast<UnsignedFn>(exports_.byRow[row])(); }

int32_t ExportCalls::Signed(uint32_t row) { return reinterpret_cast<SignedFn>(exports_.byRow[row])(); }

char* ExportCalls::Text(uint32_t row, char* buffer, uint32_t length) {
  return reinterpret_cast<TextFn>(exports_.byRow[row])(buffer, length);
}

int32_t ExportCalls::TextWithSuffixes(uint32_t row, char* buffer, uint32_t length, int32_t addSuffixes) {
  return reinterpret_cast<TextWithSuffixesFn>(exports_.byRow[row])(buffer, length, addSuffixes);
}

#endif

}  // namespace tarnel::hosts
