// The stand-ins themselves, for the table in win32_stand_ins.cpp, and what
// their files share: the calling convention, the Win32 values they answer
// with, the last error and the translation of paths and errno values.
//
// Each is declared as Win32 declares it, with the same number of 32-bit
// arguments, so that it removes from the stack what its caller pushed.
#pragma once

#include <cstdint>

#include "emulated/pe_loader/diagnostic.h"

#define WINAPI __attribute__((stdcall))

namespace tarnel::pe_loader::stand_in {

// --- Win32 values (winbase.h, winnt.h and winerror.h) ---------------------------

constexpr int32_t kTrue = 1;
constexpr int32_t kFalse = 0;
constexpr uint32_t kInvalidHandleValue = 0xFFFFFFFF;  // INVALID_HANDLE_VALUE, (HANDLE)-1
constexpr uint32_t kMaxPath = 260;                    // MAX_PATH, the NUL included

// Error codes, as GetLastError and the registry functions give them.
constexpr uint32_t kErrorSuccess = 0;                 // ERROR_SUCCESS
constexpr uint32_t kErrorFileNotFound = 2;            // ERROR_FILE_NOT_FOUND
constexpr uint32_t kErrorPathNotFound = 3;            // ERROR_PATH_NOT_FOUND
constexpr uint32_t kErrorTooManyOpenFiles = 4;        // ERROR_TOO_MANY_OPEN_FILES
constexpr uint32_t kErrorAccessDenied = 5;            // ERROR_ACCESS_DENIED
constexpr uint32_t kErrorInvalidHandle = 6;           // ERROR_INVALID_HANDLE
constexpr uint32_t kErrorNotEnoughMemory = 8;         // ERROR_NOT_ENOUGH_MEMORY
constexpr uint32_t kErrorNoMoreFiles = 18;            // ERROR_NO_MORE_FILES
constexpr uint32_t kErrorWriteProtect = 19;           // ERROR_WRITE_PROTECT
constexpr uint32_t kErrorGenFailure = 31;             // ERROR_GEN_FAILURE
constexpr uint32_t kErrorDiskFull = 112;              // ERROR_DISK_FULL
constexpr uint32_t kErrorInvalidParameter = 87;       // ERROR_INVALID_PARAMETER
constexpr uint32_t kErrorModNotFound = 126;           // ERROR_MOD_NOT_FOUND
constexpr uint32_t kErrorProcNotFound = 127;          // ERROR_PROC_NOT_FOUND
constexpr uint32_t kErrorFilenameExcedRange = 206;    // ERROR_FILENAME_EXCED_RANGE
constexpr uint32_t kErrorFileTooLarge = 223;          // ERROR_FILE_TOO_LARGE
constexpr uint32_t kErrorNoData = 232;                // ERROR_NO_DATA: the pipe is being closed
constexpr uint32_t kErrorMoreData = 234;              // ERROR_MORE_DATA
constexpr uint32_t kErrorNoAccess = 998;              // ERROR_NOACCESS: a buffer that cannot be reached
constexpr uint32_t kErrorDllInitFailed = 1114;        // ERROR_DLL_INIT_FAILED
constexpr uint32_t kErrorCantResolveFilename = 1921;  // ERROR_CANT_RESOLVE_FILENAME

// --- what the files share -------------------------------------------------------

// The value GetLastError gives next.
void SetLastError(uint32_t error);

// The Win32 error for a negative errno value from a system call on `path`
// (a Linux path; nullptr when the call took a descriptor). Linux says ENOENT
// whether the file or a directory above it is missing; Windows tells the
// two apart, and so does this, by looking at the directory.
uint32_t ErrorOf(int32_t kernelResult, const char* path);

// A Win32 path as Linux takes it: each '\' made '/', and the trailing dots
// and blanks of the last name taken off, as Win32 takes them. False, with
// the last error set, for a null or empty path or one longer than MAX_PATH
// allows.
struct LinuxPath {
  char text[kMaxPath];
};
bool ToLinuxPath(const char* windowsPath, LinuxPath* path);

// The name of the image whose calls are judged: the program, or in the DLL
// mode the DLL; it starts the lines below.
const char* ProgramName();

// Ends the process when the program asks for something this loader does
// not do, or breaks a rule Windows would punish less clearly: one line that
// starts with the program's name, and the refusal status.
template <typename... Pieces>
[[noreturn]] void Stop(const Pieces&... pieces) {
  Refuse(ProgramName(), pieces...);
}

bool EqualsIgnoringCase(const char* a, const char* b);
bool Equals(const char* a, const char* b);

// --- ADVAPI32 ------------------------------------------------------------------

int32_t WINAPI RegOpenKeyExA(uint32_t root, const char* subKey, uint32_t options, uint32_t access, uint32_t* key);
int32_t WINAPI RegQueryValueExA(uint32_t key, const char* valueName, uint32_t* reserved, uint32_t* type, uint8_t* data,
                                uint32_t* size);
int32_t WINAPI RegCloseKey(uint32_t key);

// --- KERNEL32: counter, threads, process ----------------------------------------

int32_t WINAPI QueryPerformanceFrequency(uint32_t* frequency);
int32_t WINAPI QueryPerformanceCounter(uint32_t* counter);
uint32_t WINAPI GetCurrentThread();
int32_t WINAPI GetThreadPriority(uint32_t thread);
int32_t WINAPI SetThreadPriority(uint32_t thread, int32_t priority);
void WINAPI Sleep(uint32_t milliseconds);
uint32_t WINAPI GetCurrentProcess();
uint32_t WINAPI GetVersion();
uint32_t WINAPI GetLastError();
char* WINAPI GetCommandLineA();
uint32_t WINAPI SetUnhandledExceptionFilter(uint32_t filter);
[[noreturn]] void WINAPI ExitProcess(uint32_t status);

// --- KERNEL32: handles, files, directory search ------------------------------------

uint32_t WINAPI GetStdHandle(uint32_t which);
uint32_t WINAPI GetFileType(uint32_t handle);
uint32_t WINAPI CreateFileA(const char* name, uint32_t access, uint32_t share, void* security, uint32_t disposition,
                            uint32_t flags, uint32_t templateFile);
int32_t WINAPI ReadFile(uint32_t handle, void* buffer, uint32_t count, uint32_t* read, void* overlapped);
int32_t WINAPI WriteFile(uint32_t handle, const void* buffer, uint32_t count, uint32_t* written, void* overlapped);
int32_t WINAPI CloseHandle(uint32_t handle);
int32_t WINAPI GetFileInformationByHandle(uint32_t handle, void* information);
uint32_t WINAPI GetFileAttributesA(const char* name);
uint32_t WINAPI GetFullPathNameA(const char* name, uint32_t size, char* buffer, char** filePart);
int32_t WINAPI SetStdHandle(uint32_t which, uint32_t handle);
uint32_t WINAPI FindFirstFileA(const char* pattern, void* findData);
int32_t WINAPI FindNextFileA(uint32_t search, void* findData);
int32_t WINAPI FindClose(uint32_t search);

// --- KERNEL32: consoles, which this loader's program never has ------------------------

int32_t WINAPI GetConsoleMode(uint32_t handle, uint32_t* mode);
uint32_t WINAPI GetConsoleOutputCP();
int32_t WINAPI WideCharToMultiByte(uint32_t codePage, uint32_t flags, const uint16_t* wide, int32_t units, char* bytes,
                                   int32_t size, const char* defaultCharacter, int32_t* usedDefault);

// --- KERNEL32: heap ------------------------------------------------------------------

uint32_t WINAPI GetProcessHeap();
void* WINAPI HeapAlloc(uint32_t heap, uint32_t flags, uint32_t size);
void* WINAPI HeapReAlloc(uint32_t heap, uint32_t flags, void* block, uint32_t size);
int32_t WINAPI HeapFree(uint32_t heap, uint32_t flags, void* block);

// --- KERNEL32: modules ----------------------------------------------------------------

uint32_t WINAPI GetModuleHandleA(const char* name);
uint32_t WINAPI GetProcAddress(uint32_t module, const char* name);
uint32_t WINAPI LoadLibraryA(const char* name);
int32_t WINAPI FreeLibrary(uint32_t module);

}  // namespace tarnel::pe_loader::stand_in
