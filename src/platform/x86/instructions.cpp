#include "platform/x86/instructions.h"

namespace tarnel::x86 {

#if defined(__x86_64__)

// On x86-64 the 128 bytes below the stack pointer (the red zone) may hold the
// compiler's locals, so every push in here first steps over them.

uint32_t ReadEflags() {
  uint64_t flags;
  asm volatile(
      "subq $128, %%rsp\n\t"
      "pushfq\n\t"
      "popq %0\n\t"
      "addq $128, %%rsp"
      : "=r"(flags)
      :
      : "cc", "memory");
  return static_cast<uint32_t>(flags);
}

// Inverts `mask` in EFLAGS and reports whether the inversion stuck. The stack
// pointer is 4-byte aligned while the flags are on the stack, so that setting
// AC cannot raise an alignment fault; EFLAGS and the stack pointer are restored.
static bool FlagChangeable(uint32_t mask) {
  uint64_t original, readBack, savedSp;
  asm volatile(
      "movq %%rsp, %2\n\t"
      "subq $128, %%rsp\n\t"
      "andq $-4, %%rsp\n\t"
      "pushfq\n\t"
      "popq %0\n\t"
      "movq %0, %1\n\t"
      "xorq %3, %1\n\t"
      "pushq %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "popq %1\n\t"
      "pushq %0\n\t"
      "popfq\n\t"
      "movq %2, %%rsp"
      : "=&r"(original), "=&r"(readBack), "=&r"(savedSp)
      : "r"(static_cast<uint64_t>(mask))
      : "cc", "memory");
  return ((original ^ readBack) & mask) != 0;
}

CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf) {
  CpuidRegisters r;
  asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subLeaf));
  return r;
}

#elif defined(__i386__)

uint32_t ReadEflags() {
  uint32_t flags;
  asm volatile(
      "pushfl\n\t"
      "popl %0"
      : "=r"(flags)
      :
      : "cc", "memory");
  return flags;
}

// As above, for i386: the inversion is tested with the stack 4-byte aligned.
static bool FlagChangeable(uint32_t mask) {
  uint32_t original, readBack, savedSp;
  asm volatile(
      "movl %%esp, %2\n\t"
      "andl $-4, %%esp\n\t"
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl %3, %1\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %1\n\t"
      "pushl %0\n\t"
      "popfl\n\t"
      "movl %2, %%esp"
      : "=&r"(original), "=&r"(readBack), "=&r"(savedSp)
      : "r"(mask)
      : "cc", "memory");
  return ((original ^ readBack) & mask) != 0;
}

CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf) {
  CpuidRegisters r;
  // EBX may be the GOT register in position-independent code, so it is kept
  // in another register across CPUID and swapped back.
  asm volatile(
      "xchgl %%ebx, %1\n\t"
      "cpuid\n\t"
      "xchgl %%ebx, %1"
      : "=a"(r.eax), "=&r"(r.ebx), "=c"(r.ecx), "=d"(r.edx)
      : "a"(leaf), "c"(subLeaf));
  return r;
}

#else
#error "the x86 platform layer needs an i386 or x86-64 compiler"
#endif

bool IdBitChangeable() { return FlagChangeable(kEflagsIdBit); }
bool AcBitChangeable() { return FlagChangeable(kEflagsAcBit); }

uint64_t ReadTimeStamp() {
  uint32_t low, high;
  asm volatile("rdtsc" : "=a"(low), "=d"(high));
  return (static_cast<uint64_t>(high) << 32) | low;
}

void RunTimingLoop() {
  // Exactly BSF, 16-bit decrement, branch back: its clock count per iteration
  // is taken from a table, not measured, so nothing else may join the loop.
  asm volatile(
      "movl $0x80000000, %%edx\n\t"
      "movw $4000, %%cx\n"
      "1:\n\t"
      "bsfl %%edx, %%eax\n\t"
      "decw %%cx\n\t"
      "jnz 1b"
      :
      :
      : "eax", "ecx", "edx", "cc");
}

}  // namespace tarnel::x86
