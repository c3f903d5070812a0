// The instruction scan's own fixture, linked into a small image together with
// the library's real x86 layer (src/platform/x86/instructions.cpp): an ELF
// i386 program in the i386 Linux build, a stripped DLL with its linker map in
// the Windows build. Every function whose name holds accept_ holds only
// instructions an 80386 without a coprocessor executes and must pass; every
// one whose name holds reject_ holds one form that must be caught; the x86
// layer's own functions must pass. Never run.
//
// Each function is naked and written in assembly, so that no compiler choice
// changes what is there: the body, then RET (and whatever trap the compiler
// puts after a naked function).
#include <cstdint>

#include "platform/x86/instructions.h"

#if defined(_WIN32)
#define FIXTURE_EXPORT __declspec(dllexport)  // so the map is checked against the export table too
#else
#define FIXTURE_EXPORT
#endif

#define FIXTURE(name, body) \
  extern "C" FIXTURE_EXPORT __attribute__((naked)) void name() { asm(body "\n\tret"); }

// The name of a C function in assembly (an underscore first on Windows).
#define FIXTURE_STRING(x) #x
#define FIXTURE_PREFIX(x) FIXTURE_STRING(x)
#define FIXTURE_SYMBOL(name) FIXTURE_PREFIX(__USER_LABEL_PREFIX__) #name

// --- 80386 instructions that must pass, some of them ones a careless list would miss ---
FIXTURE(accept_entry,          "movl $1, %eax")
FIXTURE(accept_bsf_loop,       "movl $0x80000000, %edx\n1: bsfl %edx, %eax\n decw %cx\n jnz 1b")
FIXTURE(accept_flags_test,     "pushfl\n popl %eax\n xorl $0x200000, %eax\n pushl %eax\n popfl")
FIXTURE(accept_i386_extras,    "movzbl %al, %eax\n movsbl %cl, %edx\n sete %al\n btl $3, %eax\n btsl %ecx, (%edx)\n"
                               " shldl $4, %eax, %edx\n shrdl %cl, %edx, %eax\n imull %ecx, %eax\n cltd\n cwtl")
FIXTURE(accept_bcd_and_bounds, "aaa\n daa\n aam\n aad\n bound %eax, (%edx)\n xlat\n sahf\n lahf\n cmc\n enter $8, $0\n leave")
FIXTURE(accept_string_ops,     "rep stosb\n rep movsl\n repne scasb\n repe cmpsb\n lodsw\n rep insb\n outsl")
FIXTURE(accept_segments,       "pushl %fs\n popl %gs\n lss (%eax), %esp\n movw %ds, %ax\n movw %ax, %es")
FIXTURE(accept_system,         "movl %cr0, %eax\n movl %eax, %cr3\n movl %dr7, %eax\n smsw %ax\n lmsw %ax\n"
                               " sgdt (%eax)\n lar %eax, %eax\n cli\n sti\n clts\n hlt\n int $0x80\n int3\n iret")
FIXTURE(accept_locked,         "lock incl (%edx)\n lock addl %eax, (%edx)\n lock btsl $1, (%edx)\n xchgl %eax, (%edx)")
FIXTURE(accept_short_padding,  "xchg %ax, %ax\n leal 0(%esi), %esi\n .byte 0x8d, 0xb4, 0x26, 0, 0, 0, 0\n nop")
FIXTURE(accept_trap,           "ud2")
// ADD [EAX], AL eight times: objdump skips such runs of zeros unless told not
// to, and the scan must notice bytes it did not read.
FIXTURE(accept_zero_run,       ".fill 16, 1, 0")

// --- x87: no coprocessor to run it --------------------------------------------------------------
FIXTURE(reject_fld1,           "fld1")
FIXTURE(reject_fwait,          "fwait")
FIXTURE(reject_fninit,         "fninit")
FIXTURE(reject_fnstsw,         "fnstsw %ax")
FIXTURE(reject_fucompp,        "fucompp")
// --- 486 -------------------------------------------------------------------------------------------
FIXTURE(reject_bswap,          "bswap %eax")
FIXTURE(reject_cmpxchg,        "lock cmpxchgl %ecx, (%edx)")
FIXTURE(reject_xadd,           "lock xaddl %eax, (%edx)")
FIXTURE(reject_invd,           "invd")
FIXTURE(reject_wbinvd,         "wbinvd")
FIXTURE(reject_invlpg,         "invlpg (%eax)")
FIXTURE(reject_early_cmpxchg,  ".byte 0x0f, 0xa6, 0xc8")  // 0F A6: CMPXCHG of the first 486 steppings
// --- Pentium ---------------------------------------------------------------------------------------
FIXTURE(reject_cmpxchg8b,      "cmpxchg8b (%edx)")
FIXTURE(reject_rdmsr,          "rdmsr")
FIXTURE(reject_mov_cr4,        "movl %cr4, %eax")
FIXTURE(reject_cpuid_outside_x86_layer, "cpuid")
FIXTURE(reject_rdtsc_outside_x86_layer, "rdtsc")
// --- P6 and the hint-NOP space ---------------------------------------------------------------------
FIXTURE(reject_cmov,           "cmovnel %ecx, %eax")
FIXTURE(reject_fcmov,          "fcmovb %st(1), %st")
FIXTURE(reject_fcomi,          "fcomi %st(1), %st")
FIXTURE(reject_fucomip,        "fucomip %st(1), %st")
FIXTURE(reject_long_nop,       "nopl 0(%eax)")
FIXTURE(reject_hint_nop,       ".byte 0x0f, 0x19, 0x00")  // 0F 19 /0: a reserved hint, a NOP from the P6 on
FIXTURE(reject_prefetchnta,    "prefetchnta (%eax)")
FIXTURE(reject_endbr32,        "endbr32")
FIXTURE(reject_endbr64,        "endbr64")
FIXTURE(reject_sysenter,       "sysenter")
FIXTURE(reject_rdpmc,          "rdpmc")
// --- prefixes with a later meaning ---------------------------------------------------------------
FIXTURE(reject_pause,          "pause")
FIXTURE(reject_rep_ret,        ".byte 0xf3")  // REP before the RET that follows
FIXTURE(reject_bnd_jmp,        "bnd jmp *%eax")
// --- MMX, SSE, AVX and the like ---------------------------------------------------------------------
FIXTURE(reject_mmx_register,   "movd %eax, %mm0")
FIXTURE(reject_emms,           "emms")
FIXTURE(reject_femms,          "femms")
FIXTURE(reject_sse,            "movaps %xmm0, %xmm1")
FIXTURE(reject_sse2,           "paddq %xmm1, %xmm0")
FIXTURE(reject_sse2_movsd,     "movsd (%eax), %xmm0")  // named like the string instruction MOVSD
FIXTURE(reject_sse3_fisttp,    "fisttpl 4(%esp)")
FIXTURE(reject_fence,          "lfence")
FIXTURE(reject_popcnt,         "popcntl %ecx, %eax")
FIXTURE(reject_tzcnt,          "tzcntl %ecx, %eax")  // BSF on older processors, with another result
FIXTURE(reject_avx,            "vzeroupper")
FIXTURE(reject_avx512,         "vpaddd %zmm0, %zmm1, %zmm2")
// --- undocumented opcodes and bytes that are no instruction -------------------------------------------
FIXTURE(reject_salc,           ".byte 0xd6")
FIXTURE(reject_icebp,          ".byte 0xf1")
FIXTURE(reject_bad_opcode,     ".byte 0xff, 0xff")  // FF /7: no instruction; data in the code
// MOV EAX, imm32 cut short where the next symbol begins: decoding must start
// afresh there, and the cut is a finding of the function before it.
FIXTURE(reject_cut_short,      ".byte 0xb8\n .globl " FIXTURE_SYMBOL(after_cut) "\n" FIXTURE_SYMBOL(after_cut) ":")
FIXTURE(reject_prefix_cut,     ".byte 0x2e\n .globl " FIXTURE_SYMBOL(after_prefix) "\n" FIXTURE_SYMBOL(after_prefix) ":")

// Named like the x86 layer's two guarded functions but compiled from this
// file: their CPUID and RDTSC must be caught although the names match.
struct reject_misplaced {};
namespace tarnel::x86 {
FIXTURE_EXPORT __attribute__((naked)) CpuidRegisters Cpuid(reject_misplaced) { asm("cpuid\n\tret"); }
FIXTURE_EXPORT __attribute__((naked)) uint64_t ReadTimeStamp(reject_misplaced) { asm("rdtsc\n\tret"); }
}  // namespace tarnel::x86
