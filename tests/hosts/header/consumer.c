/* Compiled by each compiler that check_header.py runs, as C and as C++, with
 * their warnings as errors: what a program that includes tarnelcpu.h needs
 * of it, whatever its compiler, language and architecture. */
#include <tarnelcpu.h>

/* The widths and signs the declarations promise. */
typedef char uint32_is_4_unsigned_bytes[sizeof(tarnelcpu_uint32) == 4 && (tarnelcpu_uint32)-1 > 0 ? 1 : -1];
typedef char int32_is_4_signed_bytes[sizeof(tarnelcpu_int32) == 4 && (tarnelcpu_int32)-1 < 0 ? 1 : -1];

/* The ordinals as the DLLs export them. */
typedef char ordinals_as_exported[TARNELCPU_ORDINAL_GET_3DNOW_SUPPORT == 1 && TARNELCPU_ORDINAL_GET_MMX_SUPPORT == 2 &&
                                  TARNELCPU_ORDINAL_GET_PROCESSOR_FAMILY == 3 &&
                                  TARNELCPU_ORDINAL_GET_PROCESSOR_FEATURES == 4 &&
                                  TARNELCPU_ORDINAL_GET_PROCESSOR_MODEL == 5 &&
                                  TARNELCPU_ORDINAL_GET_PROCESSOR_NAME == 6 &&
                                  TARNELCPU_ORDINAL_GET_PROCESSOR_SIGNATURE == 7 &&
                                  TARNELCPU_ORDINAL_GET_PROCESSOR_SPEED == 8 &&
                                  TARNELCPU_ORDINAL_GET_PROCESSOR_STEPPING == 9 &&
                                  TARNELCPU_ORDINAL_GET_PROCESSOR_TYPE == 10 && TARNELCPU_ORDINAL_GET_VENDOR == 11
                                  ? 1 : -1];

/* Each pointer type is its function's type: a mismatch is an error in C++
 * and a warning, so an error here, in C. The cast macro takes each back
 * from the generic function pointer that GetProcAddress's FARPROC stands for.
 * Every export of the table (interface/export_rows.h, which the build writes
 * from src/interface/export_table.txt), each row by its name. */
#include "interface/export_rows.h"

typedef void (*Generic)(void);

#define TARNEL_POINTER(name, ordinal, kind, entry, value) PFN_##name pointer_##name = &name;
#define TARNEL_FOUND(name, ordinal, kind, entry, value) && pointer_##name != 0

int TarnelHeaderConsumer(Generic found) {
  TARNELCPU_EXPORT_TABLE(TARNEL_POINTER)
  PFN_CPU_GetVendor castVendor = TARNELCPU_FUNCTION_CAST(PFN_CPU_GetVendor, found);
  return castVendor != 0 TARNELCPU_EXPORT_TABLE(TARNEL_FOUND);
}
