#include "system/cdecl_call.h"

#include <cstddef>

namespace tarnel::tool {

void AppendAddress(TextBuffer& out, uintptr_t address) {
  out.Append("0x");
  if constexpr (sizeof address > 4) out.AppendHex(static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32), 8, true);
  out.AppendHex(static_cast<uint32_t>(address), 8, true);
}

#if defined(__i386__)

constexpr uint32_t kKeptCount = 4;  // EBX, ESI, EDI, EBP

// What the thunk takes and gives back; the assembly below addresses the
// fields by offset.
struct CheckedCallFrame {
  uint32_t entry;
  uint32_t arguments[kLibraryCallArguments];  // pushed right to left, as a C caller does
  uint32_t result;                            // EAX after the call
  uint32_t stackAtCall;                       // ESP at the call instruction, the arguments pushed
  uint32_t stackAfter;                        // ESP after the return
  // EBX, ESI, EDI and EBP: set into the registers before the call; what the
  // registers held after it.
  uint32_t kept[kKeptCount];
  uint32_t flags;  // EFLAGS after the call
};
static_assert(offsetof(CheckedCallFrame, arguments) == 4 && offsetof(CheckedCallFrame, result) == 16 &&
              offsetof(CheckedCallFrame, stackAtCall) == 20 && offsetof(CheckedCallFrame, stackAfter) == 24 &&
              offsetof(CheckedCallFrame, kept) == 28 && offsetof(CheckedCallFrame, flags) == 44);

// The thunk may trust no register after the call, nor the stack pointer,
// so it keeps the frame's address and its own stack pointer in memory of
// its own (the anchor) and finds that from the instruction pointer alone:
// through the GOT in the position-independent ELF code, by its address in
// the Windows image, whose base relocations move it. Only ECX and EDX, which
// a C function may change, serve it after the call; the flags are saved
// before any instruction that changes them, and the direction flag is
// cleared before the tool's own code runs again.
#if defined(__ELF__)
#define TARNEL_ANCHOR_INTO_EDX                            \
  "    call 1f\n"                                         \
  "1:  popl %edx\n"                                       \
  "    addl $_GLOBAL_OFFSET_TABLE_+(.-1b), %edx\n"        \
  "    leal tarnel_checked_call_anchor@GOTOFF(%edx), %edx\n"
#define TARNEL_THUNK_SYMBOL                                     \
  "    .hidden tarnel_checked_call\n"                           \
  "    .type tarnel_checked_call, @function\n"
#else
#define TARNEL_ANCHOR_INTO_EDX "    movl $tarnel_checked_call_anchor, %edx\n"
#define TARNEL_THUNK_SYMBOL ""
#endif

asm("    .bss\n"
    "    .balign 4\n"
    "tarnel_checked_call_anchor:\n"  // the frame, then the thunk's stack pointer
    "    .space 8\n"
    "    .text\n"
    "    .globl tarnel_checked_call\n" TARNEL_THUNK_SYMBOL
    "tarnel_checked_call:\n"
    "    pushl %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 20(%esp), %eax\n" TARNEL_ANCHOR_INTO_EDX
    "    movl %eax, (%edx)\n"
    "    movl %esp, 4(%edx)\n"
    "    pushl 12(%eax)\n"
    "    pushl 8(%eax)\n"
    "    pushl 4(%eax)\n"
    "    movl %esp, 20(%eax)\n"
    "    movl 28(%eax), %ebx\n"
    "    movl 32(%eax), %esi\n"
    "    movl 36(%eax), %edi\n"
    "    movl 40(%eax), %ebp\n"
    "    cld\n"
    "    call *(%eax)\n"
    "    pushfl\n" TARNEL_ANCHOR_INTO_EDX
    "    movl (%edx), %ecx\n"
    "    popl 44(%ecx)\n"
    "    movl %esp, 24(%ecx)\n"
    "    movl 4(%edx), %esp\n"
    "    movl %eax, 16(%ecx)\n"
    "    movl %ebx, 28(%ecx)\n"
    "    movl %esi, 32(%ecx)\n"
    "    movl %edi, 36(%ecx)\n"
    "    movl %ebp, 40(%ecx)\n"
    "    cld\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");
extern "C" void TarnelCheckedCall(CheckedCallFrame* frame) __asm__("tarnel_checked_call");

namespace {

constexpr uint32_t kDirectionFlag = 1u << 10;

// The registers a C function must give back as it found them, in the
// frame's order, each set to a value no compiled code would leave there by
// chance.
constexpr const char* kKeptNames[kKeptCount] = {"EBX", "ESI", "EDI", "EBP"};
constexpr uint32_t kKeptMarks[kKeptCount] = {0xB0B1B2B3, 0x51525354, 0xD0D1D2D3, 0xB4B5B6B7};

}  // namespace

bool CallAsCdecl(const LibraryCall& call, uintptr_t& result, TextBuffer& problem) {
  CheckedCallFrame frame = {};
  frame.entry = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(call.entry));
  for (uint32_t i = 0; i < kLibraryCallArguments; ++i) frame.arguments[i] = static_cast<uint32_t>(call.arguments[i]);
  for (uint32_t i = 0; i < kKeptCount; ++i) frame.kept[i] = kKeptMarks[i];
  TarnelCheckedCall(&frame);
  result = frame.result;

  const int32_t moved = static_cast<int32_t>(frame.stackAfter - frame.stackAtCall);
  uint32_t changed = 0;
  while (changed < kKeptCount && frame.kept[changed] == kKeptMarks[changed]) ++changed;
  if (moved == 0 && changed == kKeptCount && (frame.flags & kDirectionFlag) == 0) return true;
  problem.Append("did not return as a C (cdecl) function: ");
  if (moved != 0) {
    const uint32_t distance = moved > 0 ? static_cast<uint32_t>(moved) : 0u - static_cast<uint32_t>(moved);
    problem.Append("the stack pointer came back ").AppendUnsigned(distance);
    problem.Append(moved > 0 ? " bytes higher, as a __stdcall function leaves it" : " bytes lower");
  } else if (changed < kKeptCount) {
    problem.Append("it changed ").Append(kKeptNames[changed]).Append(", which a C function keeps");
  } else {
    problem.Append("it left the direction flag set");
  }
  return false;
}

#else

// x86-64: one convention, whose arguments go in registers (on Windows with
// room the caller keeps on its stack), so no callee removes them; a C
// function ignores those it does not take.
bool CallAsCdecl(const LibraryCall& call, uintptr_t& result, TextBuffer& /*problem*/) {
  using Export = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t);
  result = reinterpret_cast<Export>(call.entry)(call.arguments[0], call.arguments[1], call.arguments[2]);
  return true;
}

#endif

}  // namespace tarnel::tool
