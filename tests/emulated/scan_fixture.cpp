// Functions for the instruction scan's own test: every accept_ function holds
// only 80386 and 80387 instructions and must pass; every reject_ function
// holds one newer instruction and must be caught. Written in assembly so that
// no compiler choice changes what is there; never linked or run.

#define FIXTURE(name, body) \
  extern "C" void name() { asm volatile(body ::: "memory", "cc", "eax", "ecx", "edx"); }

// The 386 instructions the library's own code relies on, some of them ones a
// careless list would miss.
FIXTURE(accept_bsf_loop, "movl $0x80000000, %%edx\n1: bsfl %%edx, %%eax\n decw %%cx\n jnz 1b")
FIXTURE(accept_flags_test, "pushfl\n popl %%eax\n xorl $0x200000, %%eax\n pushl %%eax\n popfl")
FIXTURE(accept_i386_extras, "movzbl %%al, %%eax\n movsbl %%cl, %%edx\n sete %%al\n btl $3, %%eax\n shldl $4, %%eax, %%edx\n cltd")
FIXTURE(accept_string_ops, "rep stosb\n rep movsb")
FIXTURE(accept_x87, "fld1\n fldz\n fucompp\n fnstsw %%ax\n sahf\n fldl 4(%%esp)\n fstpl 4(%%esp)")
FIXTURE(accept_short_padding, "xchg %%ax, %%ax\n leal 0(%%esi), %%esi\n nop")
FIXTURE(accept_trap, "ud2")

// 486
FIXTURE(reject_bswap, "bswap %%eax")
FIXTURE(reject_cmpxchg, "lock cmpxchgl %%ecx, (%%edx)")
FIXTURE(reject_xadd, "lock xaddl %%eax, (%%edx)")
// Pentium
FIXTURE(reject_cmpxchg8b, "cmpxchg8b (%%edx)")
FIXTURE(reject_cpuid_outside_x86_layer, "cpuid")
FIXTURE(reject_rdtsc_outside_x86_layer, "rdtsc")
// P6
FIXTURE(reject_cmov, "cmovnel %%ecx, %%eax")
FIXTURE(reject_fcmov, "fcmovb %%st(1), %%st")
FIXTURE(reject_fcomi, "fcomi %%st(1), %%st")
FIXTURE(reject_fucomip, "fucomip %%st(1), %%st")
FIXTURE(reject_long_nop, "nopl 0(%%eax)")
FIXTURE(reject_endbr32, "endbr32")
// MMX and later
FIXTURE(reject_mmx_register, "movd %%eax, %%mm0\n emms")
FIXTURE(reject_sse, "movaps %%xmm0, %%xmm1")
FIXTURE(reject_sse2, "paddq %%xmm1, %%xmm0")
FIXTURE(reject_sse3_fisttp, "fisttpl 4(%%esp)")
FIXTURE(reject_prefetch, "prefetchnta (%%eax)")
FIXTURE(reject_fence, "lfence")
FIXTURE(reject_popcnt, "popcntl %%ecx, %%eax")
