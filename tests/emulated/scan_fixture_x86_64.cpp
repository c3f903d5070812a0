// The instruction scan's fixture for 64-bit Windows images, linked into a
// stripped 64-bit DLL with its linker map, together with the library's real
// x86 layer (src/platform/x86/instructions.cpp). Every function whose name
// holds accept_ holds only what every x86-64 processor executes and must
// pass; every one whose name holds reject_ holds one later form that must be
// caught; the x86 layer's own functions must pass. Never run.
//
// Each function is naked and written in assembly, as in scan_fixture.cpp.
#include <cstdint>

#include "platform/x86/instructions.h"

#define FIXTURE(name, body) \
  extern "C" __declspec(dllexport) __attribute__((naked)) void name() { asm(body "\n\tret"); }

// --- what the first x86-64 processors have, some of it easy to miss in a list ---------------
FIXTURE(accept_entry,          "movl $1, %eax")
FIXTURE(accept_long_mode,      "movabsq $0x123456789, %rax\n movslq %ecx, %rdx\n cltq\n cqto\n pushfq\n popfq\n"
                               " rex.W movl %eax, %ecx\n jrcxz 1f\n1: nopw 0(%rax,%rax,1)")
FIXTURE(accept_p6_and_486,     "cmovbq %rcx, %rax\n bswap %rax\n lock cmpxchgq %rcx, (%rdx)\n lock xaddl %eax, (%rdx)\n"
                               " lock cmpxchg8b (%rdx)\n pause\n lfence\n mfence")
FIXTURE(accept_sse2,           "paddq %xmm1, %xmm0\n movdqu (%rax), %xmm1\n pxor %xmm2, %xmm2\n punpcklqdq %xmm1, %xmm0\n"
                               " cvtsi2sdq %rax, %xmm3\n cmpltsd %xmm1, %xmm0\n pshufd $0, %xmm0, %xmm1\n movups %xmm0, (%rcx)")
FIXTURE(accept_x87_and_mmx,    "fld1\n fstp %st(0)\n fwait\n movq %mm0, %mm1\n paddw %mm1, %mm0\n emms")
FIXTURE(accept_trap,           "ud2")

// --- later than the first x86-64 processors ----------------------------------------------------
FIXTURE(reject_sse3_haddps,    "haddps %xmm1, %xmm0")
FIXTURE(reject_sse3_fisttp,    "fisttpl (%rax)")
FIXTURE(reject_ssse3_pshufb,   "pshufb %xmm1, %xmm0")
FIXTURE(reject_sse41_pmulld,   "pmulld %xmm1, %xmm0")
FIXTURE(reject_sse42_crc32,    "crc32l %ecx, %eax")
FIXTURE(reject_popcnt,         "popcntl %ecx, %eax")
FIXTURE(reject_lzcnt,          "lzcntl %ecx, %eax")
FIXTURE(reject_cmpxchg16b,     "lock cmpxchg16b (%rdx)")
FIXTURE(reject_lahf,           "lahf")
FIXTURE(reject_sahf,           "sahf")
FIXTURE(reject_avx_ymm,        "vaddps %ymm1, %ymm2, %ymm0")
FIXTURE(reject_avx_xmm,        "vpxor %xmm1, %xmm2, %xmm0")
FIXTURE(reject_avx512_mask,    "kmovw %k1, %eax")
FIXTURE(reject_bmi_andn,       "andnl %ecx, %edx, %eax")
FIXTURE(reject_movbe,          "movbel (%rax), %ecx")
FIXTURE(reject_endbr64,        "endbr64")
FIXTURE(reject_rdtscp,         "rdtscp")
FIXTURE(reject_rdrand,         "rdrand %eax")

// Named like the x86 layer's two guarded functions but compiled from this
// file: their CPUID and RDTSC must be caught although the names match.
struct reject_misplaced {};
namespace tarnel::x86 {
__declspec(dllexport) __attribute__((naked)) CpuidRegisters Cpuid(reject_misplaced) { asm("cpuid\n\tret"); }
__declspec(dllexport) __attribute__((naked)) uint64_t ReadTimeStamp(reject_misplaced) { asm("rdtsc\n\tret"); }
}  // namespace tarnel::x86
