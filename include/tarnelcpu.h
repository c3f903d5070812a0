/*
 * TarnelCpu: which x86 processor is this?
 *
 * Plain C functions. Each may be called from any thread at any time;
 * the first call of any of them examines the processor, every later call
 * answers from what that call recorded. Nothing is allocated and no function
 * reports an error: a missing capability gives 0 or an empty text.
 *
 * On Windows the functions live in TarnelCpu.dll, 32-bit or 64-bit: the same
 * names and ordinals (TARNELCPU_ORDINAL_*) in each, and this one header for
 * both. On Linux they live in libtarnelcpu.so.1. For a program that finds
 * them at run time (GetProcAddress, dlsym) there is a pointer type for each,
 * PFN_ and the function's name.
 *
 * For C and C++ compilers from Visual C++ 6.0 on; C89 and C++98 suffice.
 */
#ifndef TARNELCPU_H
#define TARNELCPU_H

/* The fixed-width types of the declarations: uint32_t and int32_t where
 * <stdint.h> exists, and the same widths where it does not, as in Visual C++
 * 6.0 to 2008 (before _MSC_VER 1600); TARNELCPU_NO_STDINT_H asks for the
 * latter on any other compiler without it. */
#if defined(TARNELCPU_NO_STDINT_H) || (defined(_MSC_VER) && _MSC_VER < 1600)
#if defined(_MSC_VER)
typedef unsigned __int32 tarnelcpu_uint32;
typedef __int32 tarnelcpu_int32;
#else
/* int has 32 bits on every 32-bit and 64-bit Windows and Linux compiler. */
typedef unsigned int tarnelcpu_uint32;
typedef signed int tarnelcpu_int32;
#endif
#else
#include <stdint.h>
typedef uint32_t tarnelcpu_uint32;
typedef int32_t tarnelcpu_int32;
#endif
/* Fails to compile (an array of -1 elements) where either is not 4 bytes. */
typedef char tarnelcpu_uint32_has_4_bytes[sizeof(tarnelcpu_uint32) == 4 ? 1 : -1];
typedef char tarnelcpu_int32_has_4_bytes[sizeof(tarnelcpu_int32) == 4 ? 1 : -1];

/* The version of the library this header came with. The major version
 * changes only when an export, its ordinal or its results change. */
#define TARNELCPU_VERSION_MAJOR 1
#define TARNELCPU_VERSION_MINOR 1
#define TARNELCPU_VERSION_PATCH 0
#define TARNELCPU_VERSION_STRING "1.1.0"

/* The C calling convention: the caller removes the arguments. 64-bit
 * Windows has one convention, which its compilers use for __cdecl. */
#if defined(_WIN32)
#define TARNELCPU_CALL __cdecl
#else
#define TARNELCPU_CALL
#endif

#if defined(TARNELCPU_BUILDING)
#if defined(_WIN32)
#define TARNELCPU_API
#else
#define TARNELCPU_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32) && !defined(TARNELCPU_STATIC)
/* Define TARNELCPU_STATIC when the functions are linked in, not from the DLL. */
#define TARNELCPU_API __declspec(dllimport)
#else
#define TARNELCPU_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinals of the Windows export table, in ascending byte order of the names.
 * Ordinals 3 and 5 lead to the same function. */
enum {
  TARNELCPU_ORDINAL_GET_3DNOW_SUPPORT = 1,
  TARNELCPU_ORDINAL_GET_MMX_SUPPORT = 2,
  TARNELCPU_ORDINAL_GET_PROCESSOR_FAMILY = 3,
  TARNELCPU_ORDINAL_GET_PROCESSOR_FEATURES = 4,
  TARNELCPU_ORDINAL_GET_PROCESSOR_MODEL = 5,
  TARNELCPU_ORDINAL_GET_PROCESSOR_NAME = 6,
  TARNELCPU_ORDINAL_GET_PROCESSOR_SIGNATURE = 7,
  TARNELCPU_ORDINAL_GET_PROCESSOR_SPEED = 8,
  TARNELCPU_ORDINAL_GET_PROCESSOR_STEPPING = 9,
  TARNELCPU_ORDINAL_GET_PROCESSOR_TYPE = 10,
  TARNELCPU_ORDINAL_GET_VENDOR = 11
};

/* 0, or 0x80000000 when 3DNow! is present. */
TARNELCPU_API tarnelcpu_uint32 TARNELCPU_CALL CPU_Get3DNowSupport(void);
/* 0, or 0x00800000 when MMX is present. */
TARNELCPU_API tarnelcpu_uint32 TARNELCPU_CALL CPU_GetMMXSupport(void);
/* Bits 11-8 of the signature, 0 to 15. */
TARNELCPU_API tarnelcpu_uint32 TARNELCPU_CALL CPU_GetProcessorFamily(void);
/* EDX of CPUID leaf 1, the standard feature flags; 0 without leaf 1. */
TARNELCPU_API tarnelcpu_uint32 TARNELCPU_CALL CPU_GetProcessorFeatures(void);
/* The same function as CPU_GetProcessorFamily: returns the family field
 * (bits 11-8), not the model field. */
TARNELCPU_API tarnelcpu_uint32 TARNELCPU_CALL CPU_GetProcessorModel(void);
/* Copies the processor name into buffer, exactly length bytes: the name, then
 * NULs; no NUL when the text fills the buffer. With addSuffixes nonzero,
 * " Overdrive" and " (MMX)" are appended where they apply. Returns 1, or 0
 * (buffer untouched) when buffer is null or there is no name. */
TARNELCPU_API tarnelcpu_int32 TARNELCPU_CALL CPU_GetProcessorName(char* buffer, tarnelcpu_uint32 length,
                                                                tarnelcpu_int32 addSuffixes);
/* EAX of CPUID leaf 1; 0x300 (80386) or 0x400 (80486) without CPUID. */
TARNELCPU_API tarnelcpu_uint32 TARNELCPU_CALL CPU_GetProcessorSignature(void);
/* The clock speed in MHz, or 0 when none was found. */
TARNELCPU_API tarnelcpu_int32 TARNELCPU_CALL CPU_GetProcessorSpeed(void);
/* Bits 3-0 of the signature. */
TARNELCPU_API tarnelcpu_uint32 TARNELCPU_CALL CPU_GetProcessorStepping(void);
/* Bits 15-12 of the signature; 1 is an OverDrive processor. */
TARNELCPU_API tarnelcpu_uint32 TARNELCPU_CALL CPU_GetProcessorType(void);
/* Copies the 12-character vendor string into buffer, exactly length bytes
 * (no NUL when length is 12 or less). Returns buffer; a null buffer receives
 * nothing and null is returned. */
TARNELCPU_API char* TARNELCPU_CALL CPU_GetVendor(char* buffer, tarnelcpu_uint32 length);

/* The type of each function, for a pointer from GetProcAddress or dlsym. */
typedef tarnelcpu_uint32(TARNELCPU_CALL* PFN_CPU_Get3DNowSupport)(void);
typedef tarnelcpu_uint32(TARNELCPU_CALL* PFN_CPU_GetMMXSupport)(void);
typedef tarnelcpu_uint32(TARNELCPU_CALL* PFN_CPU_GetProcessorFamily)(void);
typedef tarnelcpu_uint32(TARNELCPU_CALL* PFN_CPU_GetProcessorFeatures)(void);
typedef tarnelcpu_uint32(TARNELCPU_CALL* PFN_CPU_GetProcessorModel)(void);
typedef tarnelcpu_int32(TARNELCPU_CALL* PFN_CPU_GetProcessorName)(char* buffer, tarnelcpu_uint32 length,
                                                                  tarnelcpu_int32 addSuffixes);
typedef tarnelcpu_uint32(TARNELCPU_CALL* PFN_CPU_GetProcessorSignature)(void);
typedef tarnelcpu_int32(TARNELCPU_CALL* PFN_CPU_GetProcessorSpeed)(void);
typedef tarnelcpu_uint32(TARNELCPU_CALL* PFN_CPU_GetProcessorStepping)(void);
typedef tarnelcpu_uint32(TARNELCPU_CALL* PFN_CPU_GetProcessorType)(void);
typedef char*(TARNELCPU_CALL* PFN_CPU_GetVendor)(char* buffer, tarnelcpu_uint32 length);

/* GetProcAddress's result as one of those types, through void (*)(void),
 * which GCC and Clang let any function pointer become without warning
 * (-Wcast-function-type):
 *   PFN_CPU_GetVendor getVendor =
 *       TARNELCPU_FUNCTION_CAST(PFN_CPU_GetVendor, GetProcAddress(dll, "CPU_GetVendor")); */
#define TARNELCPU_FUNCTION_CAST(type, function) ((type)(void (*)(void))(function))

#ifdef __cplusplus
}
#endif

#endif /* TARNELCPU_H */
