// Calls TarnelCpu.dll the way Visual Basic 6 does: every function as
// __stdcall, which a Declare statement assumes, the text functions through
// TarnelCpuVB.dll, the others from TarnelCpu.dll itself (the export table's
// rows with an ordinal, by their kinds). Each
// call goes through a thunk that pushes the arguments, calls, and measures
// how many bytes the callee left on the stack, which must be none. The same
// thunk shows why the shim is there: TarnelCpu.dll's own text functions
// leave their 8 and 12 bytes. The shim's texts must be TarnelCpu.dll's, byte
// for byte, at every buffer length. Runs under Wine (32-bit).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "interface/export_table.h"

namespace {

// Pushes `count` arguments from `args` right to left, calls `entry`, and
// stores in `left` the bytes still on the stack after it returned: 0 for a
// __stdcall callee, 4 for each argument for a __cdecl one. Restores the
// stack either way.
extern "C" __attribute__((naked)) uint32_t TarnelCallMeasured(const void* /*entry*/, const uint32_t* /*args*/,
                                                              uint32_t /*count*/, int32_t* /*left*/) {
  asm("pushl %ebp\n\t"
      "movl %esp, %ebp\n\t"  // 8(%ebp) entry, 12(%ebp) args, 16(%ebp) count, 20(%ebp) left
      "pushl %esi\n\t"
      "pushl %edi\n\t"
      "pushl %ebx\n\t"
      "movl 12(%ebp), %esi\n\t"
      "movl 16(%ebp), %ecx\n\t"
      "movl %esp, %edi\n\t"  // the stack before the arguments
      "1:\n\t"
      "testl %ecx, %ecx\n\t"
      "jz 2f\n\t"
      "decl %ecx\n\t"
      "pushl (%esi,%ecx,4)\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "call *8(%ebp)\n\t"
      "movl %edi, %ecx\n\t"
      "subl %esp, %ecx\n\t"  // what the callee did not remove
      "movl 20(%ebp), %edx\n\t"
      "movl %ecx, (%edx)\n\t"
      "movl %edi, %esp\n\t"
      "popl %ebx\n\t"
      "popl %edi\n\t"
      "popl %esi\n\t"
      "popl %ebp\n\t"
      "ret\n\t");
}

int failures = 0;

bool Check(bool passed, const char* what) {
  std::printf("%-5s %s\n", passed ? "ok" : "FAIL", what);
  failures += !passed;
  return passed;
}

void* Find(HMODULE module, const char* name) {
  return module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

struct Measured {
  uint32_t result;
  int32_t left;
};

Measured Call(void* entry, const uint32_t* args, uint32_t count) {
  Measured m = {0, 0};
  m.result = TarnelCallMeasured(entry, args, count, &m.left);
  return m;
}

uint32_t Address(const char* buffer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)); }

constexpr uint32_t kNameRoom = 128;
constexpr char kUntouched = 0x5A;

// One text function at one length through both DLLs: the shim removes its
// `count` arguments, TarnelCpu.dll leaves them, and both write the same bytes
// and give the same result (for CPU_GetVendor, each its own buffer).
void CompareText(const char* name, void* shim, void* direct, uint32_t count, uint32_t length, uint32_t suffixes) {
  char viaShim[kNameRoom + 1], viaDirect[kNameRoom + 1];
  std::memset(viaShim, kUntouched, sizeof viaShim);
  std::memset(viaDirect, kUntouched, sizeof viaDirect);
  const uint32_t shimArgs[3] = {Address(viaShim), length, suffixes};
  const uint32_t directArgs[3] = {Address(viaDirect), length, suffixes};
  const Measured s = Call(shim, shimArgs, count);
  const Measured d = Call(direct, directArgs, count);
  const bool returnsBuffer = count == 2;
  const bool sameResult = returnsBuffer ? s.result == Address(viaShim) && d.result == Address(viaDirect)
                                        : s.result == d.result;
  char call[80], what[200];
  std::snprintf(call, sizeof call, "%s(length %u%s)", name, static_cast<unsigned>(length),
                count == 3 ? (suffixes ? ", suffixes" : ", no suffixes") : "");
  std::snprintf(what, sizeof what, "%s: TarnelCpuVB.dll removes its %u bytes of arguments", call,
                static_cast<unsigned>(4 * count));
  Check(s.left == 0, what);
  std::snprintf(what, sizeof what, "%s: TarnelCpu.dll's own, __cdecl, leaves them (%d bytes)", call,
                static_cast<int>(d.left));
  Check(d.left == static_cast<int32_t>(4 * count), what);
  std::snprintf(what, sizeof what, "%s: the same result and the same bytes", call);
  Check(sameResult && std::memcmp(viaShim, viaDirect, sizeof viaShim) == 0, what);
}

}  // namespace

int main() {
  HMODULE library = LoadLibraryA("TarnelCpu.dll");
  HMODULE shim = LoadLibraryA("TarnelCpuVB.dll");
  Check(library != nullptr && shim != nullptr, "LoadLibraryA of TarnelCpu.dll and TarnelCpuVB.dll");
  if (library == nullptr || shim == nullptr) return 1;

  // The DLL's functions without arguments, as Declare calls them: nothing to remove, nothing left.
  for (const tarnel::ExportRow& row : tarnel::kExports) {
    if (!row.numbered() || row.kind == tarnel::ExportKind::kText || row.kind == tarnel::ExportKind::kTextWithSuffixes) {
      continue;
    }
    void* entry = Find(library, row.name);
    char what[120];
    std::snprintf(what, sizeof what, "%s called as __stdcall leaves the stack as it was", row.name);
    Check(entry != nullptr && Call(entry, nullptr, 0).left == 0, what);
  }

  // The text functions: exported by the shim under their own names, the two
  // of today at ordinals 1 and 2.
  void* shimName = Find(shim, "CPU_GetProcessorName");
  void* shimVendor = Find(shim, "CPU_GetVendor");
  Check(shimName != nullptr && shimName == Find(shim, MAKEINTRESOURCEA(1)) && shimVendor != nullptr &&
            shimVendor == Find(shim, MAKEINTRESOURCEA(2)),
        "TarnelCpuVB.dll exports CPU_GetProcessorName (1) and CPU_GetVendor (2)");
  for (const tarnel::ExportRow& row : tarnel::kExports) {
    const bool suffixed = row.kind == tarnel::ExportKind::kTextWithSuffixes;
    if (!row.numbered() || (row.kind != tarnel::ExportKind::kText && !suffixed)) continue;
    void* viaShim = Find(shim, row.name);
    void* direct = Find(library, row.name);
    char what[120];
    std::snprintf(what, sizeof what, "%s from TarnelCpuVB.dll and from TarnelCpu.dll", row.name);
    if (!Check(viaShim != nullptr && direct != nullptr, what)) continue;
    for (const uint32_t length : {kNameRoom, 16u, 13u, 12u, 8u, 5u, 0u}) {
      for (const uint32_t suffixes : {0u, 1u}) {
        if (suffixes == 0 || suffixed) CompareText(row.name, viaShim, direct, suffixed ? 3 : 2, length, suffixes);
      }
    }
  }
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
