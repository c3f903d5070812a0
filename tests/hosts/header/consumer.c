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
 * from the generic function pointer that GetProcAddress's FARPROC stands for. */
typedef void (*Generic)(void);

int TarnelHeaderConsumer(Generic found) {
  PFN_CPU_Get3DNowSupport get3DNowSupport = &CPU_Get3DNowSupport;
  PFN_CPU_GetMMXSupport getMmxSupport = &CPU_GetMMXSupport;
  PFN_CPU_GetProcessorFamily getFamily = &CPU_GetProcessorFamily;
  PFN_CPU_GetProcessorFeatures getFeatures = &CPU_GetProcessorFeatures;
  PFN_CPU_GetProcessorModel getModel = &CPU_GetProcessorModel;
  PFN_CPU_GetProcessorName getName = &CPU_GetProcessorName;
  PFN_CPU_GetProcessorSignature getSignature = &CPU_GetProcessorSignature;
  PFN_CPU_GetProcessorSpeed getSpeed = &CPU_GetProcessorSpeed;
  PFN_CPU_GetProcessorStepping getStepping = &CPU_GetProcessorStepping;
  PFN_CPU_GetProcessorType getType = &CPU_GetProcessorType;
  PFN_CPU_GetVendor getVendor = &CPU_GetVendor;
  PFN_CPU_GetVendor castVendor = TARNELCPU_FUNCTION_CAST(PFN_CPU_GetVendor, found);
  return get3DNowSupport != 0 && getMmxSupport != 0 && getFamily != 0 && getFeatures != 0 && getModel != 0 &&
         getName != 0 && getSignature != 0 && getSpeed != 0 && getStepping != 0 && getType != 0 &&
         getVendor != 0 && castVendor != 0;
}
