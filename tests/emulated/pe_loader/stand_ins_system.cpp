// The registry, the performance counter, the thread's priority, Sleep, and
// what a process asks of itself: its handle, the Windows version, the last
// error, its command line, its end.
#include "emulated/pe_loader/modules.h"
#include "emulated/pe_loader/stand_ins.h"
#include "emulated/pe_loader/win32_stand_ins.h"
#include "freestanding/linux_i386.h"

namespace tarnel::pe_loader::stand_in {

using freestanding::IsError;
using freestanding::KernelTimespec;
using freestanding::Syscall;
using freestanding::SyscallNumber;

// --- registry ------------------------------------------------------------------

namespace {

constexpr uint32_t kLocalMachine = 0x80000002;  // HKEY_LOCAL_MACHINE
constexpr const char* kProcessorKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr const char* kSpeedValue = "~MHz";
constexpr uint32_t kKeyQueryValue = 0x0001;  // KEY_QUERY_VALUE, part of KEY_READ
constexpr uint32_t kRegDword = 4;            // REG_DWORD
constexpr uint32_t kDwordSize = 4;

// Open keys get handles like Windows' own: small multiples of 4.
constexpr uint32_t kKeySlots = 4;
constexpr uint32_t kFirstKeyHandle = 0x0A04;

struct Registry {
  bool hasSpeed = false;
  uint32_t speedMhz = 0;
  bool open[kKeySlots] = {};
  uint32_t access[kKeySlots] = {};
};
constinit Registry registry;

// The slot of an open key's handle, or kKeySlots.
uint32_t SlotOf(uint32_t key) {
  const uint32_t slot = (key - kFirstKeyHandle) / 4;
  if (key < kFirstKeyHandle || (key - kFirstKeyHandle) % 4 != 0 || slot >= kKeySlots || !registry.open[slot]) {
    return kKeySlots;
  }
  return slot;
}

}  // namespace

int32_t WINAPI RegOpenKeyExA(uint32_t root, const char* subKey, uint32_t options, uint32_t access, uint32_t* key) {
  if (key == nullptr || options != 0) return kErrorInvalidParameter;
  *key = 0;
  if (root != kLocalMachine) return kErrorInvalidHandle;
  // Windows compares key names without regard to case.
  if (subKey == nullptr || !EqualsIgnoringCase(subKey, kProcessorKey)) return kErrorFileNotFound;
  for (uint32_t slot = 0; slot < kKeySlots; ++slot) {
    if (registry.open[slot]) continue;
    registry.open[slot] = true;
    registry.access[slot] = access;
    *key = kFirstKeyHandle + 4 * slot;
    return kErrorSuccess;
  }
  return kErrorAccessDenied;  // more keys open at once than the library ever needs
}

int32_t WINAPI RegQueryValueExA(uint32_t key, const char* valueName, uint32_t* reserved, uint32_t* type, uint8_t* data,
                                uint32_t* size) {
  const uint32_t slot = SlotOf(key);
  if (slot == kKeySlots) return kErrorInvalidHandle;
  if ((registry.access[slot] & kKeyQueryValue) == 0) return kErrorAccessDenied;
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return kErrorInvalidParameter;
  // Value names too are compared without regard to case.
  if (!registry.hasSpeed || valueName == nullptr || !EqualsIgnoringCase(valueName, kSpeedValue))
    return kErrorFileNotFound;

  if (type != nullptr) *type = kRegDword;
  if (size == nullptr) return kErrorSuccess;
  // Nothing is written past the room the caller offers.
  if (data != nullptr && *size < kDwordSize) {
    *size = kDwordSize;
    return kErrorMoreData;
  }
  if (data != nullptr) {
    for (uint32_t i = 0; i < kDwordSize; ++i) data[i] = static_cast<uint8_t>(registry.speedMhz >> (8 * i));
  }
  *size = kDwordSize;
  return kErrorSuccess;
}

int32_t WINAPI RegCloseKey(uint32_t key) {
  const uint32_t slot = SlotOf(key);
  if (slot == kKeySlots) return kErrorInvalidHandle;
  registry.open[slot] = false;
  return kErrorSuccess;
}

// --- performance counter -------------------------------------------------------

namespace {

constexpr uint32_t kCounterFrequency = 10000000;
constexpr uint32_t kNanosecondsPerCount = 1000000000 / kCounterFrequency;

// A LARGE_INTEGER: the low and the high 32 bits.
void StoreLargeInteger(uint32_t* to, uint64_t value) {
  to[0] = static_cast<uint32_t>(value);
  to[1] = static_cast<uint32_t>(value >> 32);
}

bool ReadRawMonotonicClock(KernelTimespec* now) {
  return !IsError(Syscall(SyscallNumber::kClockGetTime, freestanding::kClockMonotonicRaw,
                          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(now))));
}

}  // namespace

int32_t WINAPI QueryPerformanceFrequency(uint32_t* frequency) {
  KernelTimespec now;
  if (frequency == nullptr || !ReadRawMonotonicClock(&now)) return kFalse;
  StoreLargeInteger(frequency, kCounterFrequency);
  return kTrue;
}

int32_t WINAPI QueryPerformanceCounter(uint32_t* counter) {
  KernelTimespec now;
  if (counter == nullptr || !ReadRawMonotonicClock(&now)) return kFalse;
  StoreLargeInteger(counter, static_cast<uint64_t>(static_cast<uint32_t>(now.seconds)) * kCounterFrequency +
                                 static_cast<uint32_t>(now.nanoseconds) / kNanosecondsPerCount);
  return kTrue;
}

// --- threads -------------------------------------------------------------------

namespace {

constexpr uint32_t kCurrentThread = 0xFFFFFFFE;       // the pseudo-handle, (HANDLE)-2
constexpr int32_t kPriorityErrorReturn = 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN
constexpr int32_t kPriorityNormal = 0;                // THREAD_PRIORITY_NORMAL
// The priorities SetThreadPriority takes: idle, lowest to highest, time critical.
constexpr int32_t kValidPriorities[] = {-15, -2, -1, 0, 1, 2, 15};

struct Thread {
  int32_t priority = kPriorityNormal;
};
constinit Thread thread;

}  // namespace

uint32_t WINAPI GetCurrentThread() { return kCurrentThread; }

int32_t WINAPI GetThreadPriority(uint32_t handle) {
  return handle == kCurrentThread ? thread.priority : kPriorityErrorReturn;
}

int32_t WINAPI SetThreadPriority(uint32_t handle, int32_t priority) {
  if (handle != kCurrentThread) return kFalse;
  for (int32_t valid : kValidPriorities) {
    if (priority == valid) {
      thread.priority = priority;
      return kTrue;
    }
  }
  return kFalse;
}

void WINAPI Sleep(uint32_t milliseconds) {
  freestanding::SleepFor(
      {static_cast<int32_t>(milliseconds / 1000), static_cast<int32_t>(milliseconds % 1000 * 1000000)});
}

// --- process -------------------------------------------------------------------

namespace {

constexpr uint32_t kCurrentProcess = 0xFFFFFFFF;  // the pseudo-handle, (HANDLE)-1

// GetVersion's answer: the major version in the low byte, the minor in the
// next, and in the high word the build, with the top bit set for Windows
// 95, 98 and Me (the NT line leaves it clear). A program that tests the bit
// takes its ANSI path, as it must on Windows 95.
constexpr uint32_t kMajorVersion = 4;
constexpr uint32_t kMinorVersion = 0;
constexpr uint32_t kBuild = 950;  // Windows 95 as first released
constexpr uint32_t kNotNt = 0x8000;
constexpr uint32_t kVersion = (kNotNt | kBuild) << 16 | kMinorVersion << 8 | kMajorVersion;

// Writable, as Windows' own is.
constinit char emptyCommandLine[] = "";
constinit char* commandLine = emptyCommandLine;

// The program's last exception filter. This loader delivers no exception
// to it: a program that faults ends as it would without one.
constinit uint32_t unhandledExceptionFilter = 0;

}  // namespace

uint32_t WINAPI SetUnhandledExceptionFilter(uint32_t filter) {
  const uint32_t before = unhandledExceptionFilter;
  unhandledExceptionFilter = filter;
  return before;
}

uint32_t WINAPI GetCurrentProcess() { return kCurrentProcess; }

uint32_t WINAPI GetVersion() { return kVersion; }

char* WINAPI GetCommandLineA() { return commandLine; }

void WINAPI ExitProcess(uint32_t status) {
  DetachDllsAtExit();
  // Linux keeps the low 8 bits of the status, where Windows keeps all 32.
  freestanding::ExitProcess(static_cast<int>(status));
}

}  // namespace tarnel::pe_loader::stand_in

namespace tarnel::pe_loader {

void ScriptRegistryMegahertz(uint32_t mhz) {
  stand_in::registry.hasSpeed = true;
  stand_in::registry.speedMhz = mhz;
}

StandInState CurrentStandInState() {
  uint32_t open = 0;
  for (bool isOpen : stand_in::registry.open) open += isOpen ? 1 : 0;
  return {open, stand_in::thread.priority, stand_in::kPriorityNormal};
}

void SetCommandLine(char* text) { stand_in::commandLine = text; }

}  // namespace tarnel::pe_loader
