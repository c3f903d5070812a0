// The Win32 functions the library's DLL may import, written for this loader
// over Linux system calls, with the Win32 calling convention (stdcall: the
// callee removes its arguments) and the Win32 results the library relies on:
//
//   ADVAPI32 RegOpenKeyExA, RegQueryValueExA, RegCloseKey: a registry with
//     the one key the library reads, processor 0's under HKEY_LOCAL_MACHINE
//     (HARDWARE\DESCRIPTION\System\CentralProcessor\0), which holds a
//     "~MHz" value only when one is scripted. The key is always there, as on every Windows; Windows 95
//     writes no "~MHz", so a processor of its time is measured.
//   KERNEL32 QueryPerformanceFrequency, QueryPerformanceCounter: 10,000,000
//     counts a second over CLOCK_MONOTONIC_RAW.
//   KERNEL32 GetCurrentThread, GetThreadPriority, SetThreadPriority: the
//     current-thread pseudo-handle and a priority held as a plain value,
//     starting at THREAD_PRIORITY_NORMAL.
//   KERNEL32 Sleep: nanosleep.
//
// The DLL calls them without a context, so their state is this file's own:
// what the registry holds, which keys are open, the thread's priority.
#pragma once

#include <cstdint>

namespace tarnel::pe_loader {

// The address of the stand-in for `dll`!`function` (the DLL's name compared
// without regard to case, the function's with it, as Windows does), or 0
// when this loader has none.
uint32_t StandInFor(const char* dll, const char* function);

// True when `dll` is one whose functions this loader provides.
bool ProvidesDll(const char* dll);

// Scripts the "~MHz" value; without a call, the key holds no value.
void ScriptRegistryMegahertz(uint32_t mhz);

// What the DLL left behind, for the checks after it was unloaded.
struct StandInState {
  uint32_t keysOpen;        // registry keys opened and not closed
  int32_t threadPriority;   // as the DLL last set it
  int32_t initialPriority;  // what it was before the DLL ran
};
StandInState CurrentStandInState();

}  // namespace tarnel::pe_loader
