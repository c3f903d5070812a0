// The Win32 functions that the library's DLL and its command-line tool may
// import, written for this loader over Linux system calls, with the Win32
// calling convention (stdcall: the callee removes its arguments) and the
// Win32 results and error codes a program relies on. One row a function in
// win32_stand_ins.cpp; the stand-ins themselves by subject:
//
//   stand_ins_system.cpp   ADVAPI32 RegOpenKeyExA, RegQueryValueExA,
//     RegCloseKey: a registry with the one key the library reads, processor
//     0's under HKEY_LOCAL_MACHINE, which holds a "~MHz" value only when one
//     is scripted (Windows 95 writes none, so a processor of its time is
//     measured). KERNEL32 QueryPerformanceFrequency and -Counter: 10,000,000
//     counts a second over CLOCK_MONOTONIC_RAW. GetCurrentThread,
//     GetThreadPriority, SetThreadPriority: the pseudo-handle and a priority
//     held as a plain value. Sleep: nanosleep. GetCurrentProcess,
//     GetVersion (Windows 95, 4.0 build 950), GetLastError,
//     GetCommandLineA, ExitProcess, SetUnhandledExceptionFilter (the filter
//     kept, never called: this loader delivers no exception).
//   stand_ins_files.cpp    GetStdHandle, GetFileType, CreateFileA (existing
//     files, for reading or for no access, and directories with
//     FILE_FLAG_BACKUP_SEMANTICS, as Windows NT opens them), ReadFile,
//     WriteFile, CloseHandle, GetFileInformationByHandle (over fstat: st_dev
//     the volume serial number, st_ino the file index), GetFileAttributesA,
//     FindFirstFileA, FindNextFileA, FindClose.
//   stand_ins_heap.cpp     GetProcessHeap, HeapAlloc, HeapReAlloc, HeapFree:
//     each block pages of its own, an inaccessible page right after it.
//   stand_ins_modules.cpp  GetModuleHandleA, GetProcAddress, LoadLibraryA
//     (a DLL mapped by this loader, its entry point run), FreeLibrary.
//
// Their state is this program's own, shared by every image that calls them:
// what the registry holds, which keys, files and searches are open, the
// thread's priority, the last error, the modules loaded.
#pragma once

#include <cstdint>

namespace tarnel::pe_loader {

// The address of the stand-in for `dll`!`function` (the DLL's name compared
// without regard to case, the function's with it, as Windows does), or 0
// when this loader has none.
uint32_t StandInFor(const char* dll, const char* function);

// True for a function the table lists as one the Windows this loader plays
// (95) does not have: GetProcAddress gives 0 for it, as Windows 95 does.
bool KnownToBeAbsent(const char* dll, const char* function);

// True when `dll` is one whose functions this loader provides.
bool ProvidesDll(const char* dll);

// Scripts the "~MHz" value; without a call, the key holds no value.
void ScriptRegistryMegahertz(uint32_t mhz);

// Makes CreateFileA refuse every directory, FILE_FLAG_BACKUP_SEMANTICS or
// not, with ERROR_ACCESS_DENIED, as Windows 95 does; without a call it
// opens one as Windows NT does.
void RefuseDirectoryHandles();

// What the DLL left behind, for the checks after it was unloaded.
struct StandInState {
  uint32_t keysOpen;        // registry keys opened and not closed
  int32_t threadPriority;   // as the DLL last set it
  int32_t initialPriority;  // what it was before the DLL ran
};
StandInState CurrentStandInState();

// The image whose calls the stand-ins judge, named in their messages.
void SetProgramName(const char* name);

// What GetCommandLineA gives from now on, kept, not copied; an empty line
// unless set.
void SetCommandLine(char* text);

}  // namespace tarnel::pe_loader
