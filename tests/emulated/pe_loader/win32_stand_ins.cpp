#include "emulated/pe_loader/win32_stand_ins.h"

#include "emulated/pe_loader/stand_ins.h"

namespace tarnel::pe_loader {

namespace {

template <typename Function>
uint32_t AddressOf(Function* function) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function));
}

constexpr const char* kAdvapi32 = "ADVAPI32.dll";
constexpr const char* kKernel32 = "KERNEL32.dll";
// A function Windows 95 does not have: a program finds it with
// GetProcAddress, if at all, and does without it when it gets 0.
constexpr uint32_t kAbsent = 0;

struct StandIn {
  const char* dll;
  const char* function;
  uint32_t address;  // kAbsent for a function of a later Windows
};

// The row of `dll`!`function`; false when the table has none.
bool FindRow(const char* dll, const char* function, StandIn* found) {
  using namespace stand_in;
  // Function addresses are no constant expressions, so the table is made
  // here; nothing in this program runs static constructors.
  // clang-format off
  const StandIn standIns[] = {
      // dll      function                      stand-in
      {kAdvapi32, "RegOpenKeyExA",              AddressOf(&RegOpenKeyExA)},
      {kAdvapi32, "RegQueryValueExA",           AddressOf(&RegQueryValueExA)},
      {kAdvapi32, "RegCloseKey",                AddressOf(&RegCloseKey)},
      {kKernel32, "QueryPerformanceFrequency",  AddressOf(&QueryPerformanceFrequency)},
      {kKernel32, "QueryPerformanceCounter",    AddressOf(&QueryPerformanceCounter)},
      {kKernel32, "GetCurrentThread",           AddressOf(&GetCurrentThread)},
      {kKernel32, "GetThreadPriority",          AddressOf(&GetThreadPriority)},
      {kKernel32, "SetThreadPriority",          AddressOf(&SetThreadPriority)},
      {kKernel32, "Sleep",                      AddressOf(&Sleep)},
      {kKernel32, "GetCurrentProcess",          AddressOf(&GetCurrentProcess)},
      {kKernel32, "GetVersion",                 AddressOf(&GetVersion)},
      {kKernel32, "GetLastError",               AddressOf(&GetLastError)},
      {kKernel32, "GetCommandLineA",            AddressOf(&GetCommandLineA)},
      {kKernel32, "ExitProcess",                AddressOf(&ExitProcess)},
      {kKernel32, "SetUnhandledExceptionFilter", AddressOf(&SetUnhandledExceptionFilter)},
      {kKernel32, "GetStdHandle",               AddressOf(&GetStdHandle)},
      {kKernel32, "GetFileType",                AddressOf(&GetFileType)},
      {kKernel32, "CreateFileA",                AddressOf(&CreateFileA)},
      {kKernel32, "ReadFile",                   AddressOf(&ReadFile)},
      {kKernel32, "WriteFile",                  AddressOf(&WriteFile)},
      {kKernel32, "CloseHandle",                AddressOf(&CloseHandle)},
      {kKernel32, "GetFileInformationByHandle", AddressOf(&GetFileInformationByHandle)},
      {kKernel32, "GetFileAttributesA",         AddressOf(&GetFileAttributesA)},
      {kKernel32, "GetFullPathNameA",           AddressOf(&GetFullPathNameA)},
      {kKernel32, "SetStdHandle",               AddressOf(&SetStdHandle)},
      {kKernel32, "GetConsoleMode",             AddressOf(&GetConsoleMode)},
      {kKernel32, "GetConsoleOutputCP",         AddressOf(&GetConsoleOutputCP)},
      {kKernel32, "WideCharToMultiByte",        AddressOf(&WideCharToMultiByte)},
      {kKernel32, "FindFirstFileA",             AddressOf(&FindFirstFileA)},
      {kKernel32, "FindNextFileA",              AddressOf(&FindNextFileA)},
      {kKernel32, "FindClose",                  AddressOf(&FindClose)},
      {kKernel32, "GetProcessHeap",             AddressOf(&GetProcessHeap)},
      {kKernel32, "HeapAlloc",                  AddressOf(&HeapAlloc)},
      {kKernel32, "HeapReAlloc",                AddressOf(&HeapReAlloc)},
      {kKernel32, "HeapFree",                   AddressOf(&HeapFree)},
      {kKernel32, "GetModuleHandleA",           AddressOf(&GetModuleHandleA)},
      {kKernel32, "GetProcAddress",             AddressOf(&GetProcAddress)},
      {kKernel32, "LoadLibraryA",               AddressOf(&LoadLibraryA)},
      {kKernel32, "FreeLibrary",                AddressOf(&FreeLibrary)},
      // Later than the first Windows 95; the tool looks them up and does without.
      {kKernel32, "SetThreadAffinityMask",      kAbsent},
      {kKernel32, "GetProcessAffinityMask",     kAbsent},
      {kKernel32, "GetCommandLineW",            kAbsent},
      {kKernel32, "CreateFileW",                kAbsent},
      {kKernel32, "FindFirstFileW",             kAbsent},
      {kKernel32, "FindNextFileW",              kAbsent},
      {kKernel32, "GetFileAttributesW",         kAbsent},
  };
  // clang-format on
  for (const StandIn& standIn : standIns) {
    if (stand_in::EqualsIgnoringCase(dll, standIn.dll) && stand_in::Equals(function, standIn.function)) {
      *found = standIn;
      return true;
    }
  }
  return false;
}

}  // namespace

uint32_t StandInFor(const char* dll, const char* function) {
  StandIn row;
  return FindRow(dll, function, &row) ? row.address : 0;
}

bool KnownToBeAbsent(const char* dll, const char* function) {
  StandIn row;
  return FindRow(dll, function, &row) && row.address == kAbsent;
}

bool ProvidesDll(const char* dll) {
  return stand_in::EqualsIgnoringCase(dll, kAdvapi32) || stand_in::EqualsIgnoringCase(dll, kKernel32);
}

}  // namespace tarnel::pe_loader
