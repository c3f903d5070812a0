/* A TarnelCpu library (a DLL with TarnelCpu.def's exports, or a shared
 * object) whose exports break one rule of the C interface, chosen when it
 * is built: the smallest case of each thing a given library may do to
 * tarnelcpu --library. Every export answers a plain value, except:
 *
 *   FAULTY_STDCALL  every export is __stdcall, so that the text exports
 *                   remove their own arguments from the caller's stack
 *                   (the i386)
 *   FAULTY_CRASH    CPU_GetProcessorFeatures writes through a null
 *                   pointer, after the exports called before it answered
 *   FAULTY_EBX      CPU_GetProcessorSignature changes EBX, which a C
 *                   function keeps (the i386)
 *   FAULTY_REFUSE   the DLL's entry point refuses to load it (Windows)
 *
 * It needs no C runtime, and is built without one where a loader must take
 * it as it is (the PE loader of the emulated tests). */
#include <stdint.h>

#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#else
#define WINAPI /* one convention */
#endif
#if defined(FAULTY_STDCALL)
#define CALL WINAPI
#else
#define CALL
#endif

/* Each export under its plain name, which stdcall would otherwise decorate
 * ("_CPU_GetVendor@8"); the i386 Windows C names have a leading "_". */
#define TEXT_OF(x) #x
#define TEXT(x) TEXT_OF(x)
#define PLAIN_NAME(name) TEXT(__USER_LABEL_PREFIX__) #name
#define LINKED(name) __asm__(PLAIN_NAME(name))

#if defined(_WIN32)
#define EXPORT /* TarnelCpu.def names them */
#else
#define EXPORT __attribute__((visibility("default")))
#endif

EXPORT uint32_t CALL CPU_Get3DNowSupport(void) LINKED(CPU_Get3DNowSupport);
EXPORT uint32_t CALL CPU_GetMMXSupport(void) LINKED(CPU_GetMMXSupport);
EXPORT uint32_t CALL CPU_GetProcessorFamily(void) LINKED(CPU_GetProcessorFamily);
EXPORT uint32_t CALL CPU_GetProcessorFeatures(void) LINKED(CPU_GetProcessorFeatures);
EXPORT uint32_t CALL CPU_GetProcessorModel(void) LINKED(CPU_GetProcessorModel);
EXPORT int32_t CALL CPU_GetProcessorName(char* buffer, uint32_t length, int32_t addSuffixes)
    LINKED(CPU_GetProcessorName);
EXPORT int32_t CALL CPU_GetProcessorSpeed(void) LINKED(CPU_GetProcessorSpeed);
EXPORT uint32_t CALL CPU_GetProcessorStepping(void) LINKED(CPU_GetProcessorStepping);
EXPORT uint32_t CALL CPU_GetProcessorType(void) LINKED(CPU_GetProcessorType);
EXPORT char* CALL CPU_GetVendor(char* buffer, uint32_t length) LINKED(CPU_GetVendor);

/* As much of text as fits in length bytes, then NULs. */
static void WriteText(char* buffer, uint32_t length, const char* text) {
  uint32_t i = 0;
  for (; i < length && text[i] != '\0'; ++i) buffer[i] = text[i];
  for (; i < length; ++i) buffer[i] = '\0';
}

uint32_t CALL CPU_Get3DNowSupport(void) { return 0; }
uint32_t CALL CPU_GetMMXSupport(void) { return 0x00800000u; }
uint32_t CALL CPU_GetProcessorFamily(void) { return 5; }
uint32_t CALL CPU_GetProcessorModel(void) { return 5; }
uint32_t CALL CPU_GetProcessorStepping(void) { return 3; }
uint32_t CALL CPU_GetProcessorType(void) { return 0; }
int32_t CALL CPU_GetProcessorSpeed(void) { return 166; }

#if defined(FAULTY_CRASH)
/* A null pointer the compiler cannot see as one, so that the write stays. */
static volatile uintptr_t nowhere = 0;
#endif

uint32_t CALL CPU_GetProcessorFeatures(void) {
#if defined(FAULTY_CRASH)
  *(volatile uint32_t*)nowhere = 1;
#endif
  return 0x008001BFu;
}

#if defined(FAULTY_EBX)
__asm__(".text\n"
        ".globl " PLAIN_NAME(CPU_GetProcessorSignature) "\n"
        PLAIN_NAME(CPU_GetProcessorSignature) ":\n"
        "  xorl %ebx, %ebx\n"
        "  movl $0x543, %eax\n"
        "  ret\n");
#else
EXPORT uint32_t CALL CPU_GetProcessorSignature(void) LINKED(CPU_GetProcessorSignature);
uint32_t CALL CPU_GetProcessorSignature(void) { return 0x543; }
#endif

int32_t CALL CPU_GetProcessorName(char* buffer, uint32_t length, int32_t addSuffixes) {
  WriteText(buffer, length, addSuffixes ? "Faulty Processor (MMX)" : "Faulty Processor");
  return 1;
}

char* CALL CPU_GetVendor(char* buffer, uint32_t length) {
  WriteText(buffer, length, "FaultyVendor");
  return buffer;
}

#if defined(_WIN32)
int WINAPI DllMain(void* instance, uint32_t reason, void* reserved) {
  (void)instance;
  (void)reserved;
#if defined(FAULTY_REFUSE)
  return reason != 1; /* FALSE for DLL_PROCESS_ATTACH */
#else
  (void)reason;
  return 1;
#endif
}
#endif
