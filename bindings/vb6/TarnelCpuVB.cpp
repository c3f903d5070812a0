// TarnelCpuVB.dll: the two text functions of TarnelCpu.dll for Visual Basic
// 6. A Declare statement calls a function as __stdcall, which removes its
// own arguments from the stack; TarnelCpu.dll's functions are __cdecl and
// leave them to the caller, which for the two with arguments leaves the
// stack 8 or 12 bytes off after every call. These two __stdcall functions
// take the arguments Visual Basic pushes, call TarnelCpu.dll's, and remove
// them on return. They are exported under the same names, so that
// TarnelCpu.bas declares them as the header does. The nine functions
// without arguments need no such help: there is nothing to remove.
//
// 32-bit only, as Visual Basic 6 is. No C runtime: the entry point is
// DllMain below, and the only imports are the two functions of TarnelCpu.dll.
#include <tarnelcpu.h>

// The Windows entry point, which does nothing, as TarnelCpu.dll's does.
extern "C" int __stdcall DllMain(void* /*instance*/, unsigned long /*reason*/, void* /*reserved*/) {
  return 1;  // TRUE, for every reason
}

// Exported as CPU_GetVendor (TarnelCpuVB.def).
extern "C" char* __stdcall TarnelVB_GetVendor(char* buffer, tarnelcpu_uint32 length) {
  return CPU_GetVendor(buffer, length);
}

// Exported as CPU_GetProcessorName (TarnelCpuVB.def).
extern "C" tarnelcpu_int32 __stdcall TarnelVB_GetProcessorName(char* buffer, tarnelcpu_uint32 length,
                                                               tarnelcpu_int32 addSuffixes) {
  return CPU_GetProcessorName(buffer, length, addSuffixes);
}
