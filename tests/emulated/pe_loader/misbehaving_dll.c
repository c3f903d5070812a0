/* A DLL with the library's export table (src/interface/TarnelCpu.def) whose
 * every export breaks one rule that the loader's checks must catch; never
 * shipped, only run by check_loader.py. The exports are written in assembly,
 * so that each does exactly its one wrong thing (the leading underscore is
 * the i386 Windows C name). */

/* The Win32 functions used, declared here: the fixture needs no Windows
 * header. */
__declspec(dllimport) long __stdcall RegOpenKeyExA(void* root, const char* subKey, unsigned long options,
                                                   unsigned long access, void** key);
__declspec(dllimport) void* __stdcall GetCurrentThread(void);
__declspec(dllimport) int __stdcall SetThreadPriority(void* thread, int priority);

int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return 1;
}

__asm__(
    ".text\n"
    /* Writes its 13 bytes and one more. */
    ".globl _CPU_GetVendor\n"
    "_CPU_GetVendor:\n"
    "  movl 4(%esp), %eax\n"
    "  movl 8(%esp), %ecx\n"
    "  movb $0x41, (%eax,%ecx)\n"
    "  ret\n"
    /* Changes EBX. */
    ".globl _CPU_GetProcessorSignature\n"
    "_CPU_GetProcessorSignature:\n"
    "  xorl %ebx, %ebx\n"
    "  xorl %eax, %eax\n"
    "  ret\n"
    /* Removes 4 bytes of the caller's stack, as stdcall would. */
    ".globl _CPU_GetProcessorType\n"
    "_CPU_GetProcessorType:\n"
    "  xorl %eax, %eax\n"
    "  ret $4\n"
    /* Leaves the direction flag set (ordinals 3 and 5). */
    ".globl _CPU_GetProcessorFamily\n"
    "_CPU_GetProcessorFamily:\n"
    "  xorl %eax, %eax\n"
    "  std\n"
    "  ret\n"
    /* Changes ESI and leaves the alignment-check flag set. */
    ".globl _CPU_GetProcessorStepping\n"
    "_CPU_GetProcessorStepping:\n"
    "  xorl %esi, %esi\n"
    "  pushfl\n"
    "  orl $0x40000, (%esp)\n"
    "  popfl\n"
    "  xorl %eax, %eax\n"
    "  ret\n"
    /* Changes EDI. */
    ".globl _CPU_GetProcessorFeatures\n"
    "_CPU_GetProcessorFeatures:\n"
    "  xorl %edi, %edi\n"
    "  xorl %eax, %eax\n"
    "  ret\n"
    /* Changes EBP. */
    ".globl _CPU_GetMMXSupport\n"
    "_CPU_GetMMXSupport:\n"
    "  xorl %ebp, %ebp\n"
    "  xorl %eax, %eax\n"
    "  ret\n"
    /* Leaves a value on the x87 register stack. */
    ".globl _CPU_Get3DNowSupport\n"
    "_CPU_Get3DNowSupport:\n"
    "  fld1\n"
    "  xorl %eax, %eax\n"
    "  ret\n"
    /* Writes the byte before its buffer. */
    ".globl _CPU_GetProcessorName\n"
    "_CPU_GetProcessorName:\n"
    "  movl 4(%esp), %eax\n"
    "  movb $0x41, -1(%eax)\n"
    "  xorl %eax, %eax\n"
    "  ret\n");

/* Opens the registry key and never closes it, and leaves the thread at
 * THREAD_PRIORITY_HIGHEST. */
int CPU_GetProcessorSpeed(void) {
  void* key = 0;
  RegOpenKeyExA((void*)0x80000002, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, 0x20019, &key);
  SetThreadPriority(GetCurrentThread(), 2);
  return 0;
}
