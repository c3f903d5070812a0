/*
 * TarnelCpu: which x86 processor is this?
 *
 * Plain C functions. Each may be called from any thread at any time;
 * the first call of any of them examines the processor, every later call
 * answers from what that call recorded. Nothing is allocated and no function
 * reports an error: a missing capability gives 0 or an empty text.
 *
 * On Windows the functions live in TarnelCpu.dll and may also be found by
 * ordinal (TARNELCPU_ORDINAL_*); on Linux in libtarnelcpu.so.
 */
#ifndef TARNELCPU_H
#define TARNELCPU_H

#include <stdint.h>

/* The version of the library this header came with. The major version
 * changes only when an export, its ordinal or its results change. */
#define TARNELCPU_VERSION_MAJOR 1
#define TARNELCPU_VERSION_MINOR 0
#define TARNELCPU_VERSION_PATCH 0
#define TARNELCPU_VERSION_STRING "1.0.0"

/* The C calling convention: the caller removes the arguments. */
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
TARNELCPU_API uint32_t TARNELCPU_CALL CPU_Get3DNowSupport(void);
/* 0, or 0x00800000 when MMX is present. */
TARNELCPU_API uint32_t TARNELCPU_CALL CPU_GetMMXSupport(void);
/* Bits 11-8 of the signature, 0 to 15. */
TARNELCPU_API uint32_t TARNELCPU_CALL CPU_GetProcessorFamily(void);
/* EDX of CPUID leaf 1, the standard feature flags; 0 without leaf 1. */
TARNELCPU_API uint32_t TARNELCPU_CALL CPU_GetProcessorFeatures(void);
/* The same function as CPU_GetProcessorFamily: returns the family field
 * (bits 11-8), not the model field. */
TARNELCPU_API uint32_t TARNELCPU_CALL CPU_GetProcessorModel(void);
/* Copies the processor name into buffer, exactly length bytes: the name, then
 * NULs; no NUL when the text fills the buffer. With addSuffixes nonzero,
 * " Overdrive" and " (MMX)" are appended where they apply. Returns 1, or 0
 * (buffer untouched) when buffer is null or there is no name. */
TARNELCPU_API int32_t TARNELCPU_CALL CPU_GetProcessorName(char* buffer, uint32_t length, int32_t addSuffixes);
/* EAX of CPUID leaf 1; 0x300 (80386) or 0x400 (80486) without CPUID. */
TARNELCPU_API uint32_t TARNELCPU_CALL CPU_GetProcessorSignature(void);
/* The clock speed in MHz, or 0 when none was found. */
TARNELCPU_API int32_t TARNELCPU_CALL CPU_GetProcessorSpeed(void);
/* Bits 3-0 of the signature. */
TARNELCPU_API uint32_t TARNELCPU_CALL CPU_GetProcessorStepping(void);
/* Bits 15-12 of the signature; 1 is an OverDrive processor. */
TARNELCPU_API uint32_t TARNELCPU_CALL CPU_GetProcessorType(void);
/* Copies the 12-character vendor string into buffer, exactly length bytes
 * (no NUL when length is 12 or less). Returns buffer; a null buffer receives
 * nothing and null is returned. */
TARNELCPU_API char* TARNELCPU_CALL CPU_GetVendor(char* buffer, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif /* TARNELCPU_H */
