#include "emulated/pe_loader/win32_stand_ins.h"

#include "freestanding/linux_i386.h"

namespace tarnel::pe_loader {

namespace {

using freestanding::IsError;
using freestanding::KernelTimespec;
using freestanding::Syscall;
using freestanding::SyscallNumber;

#define WINAPI __attribute__((stdcall))

// Win32 status codes (winerror.h).
constexpr int32_t kSuccess = 0;            // ERROR_SUCCESS
constexpr int32_t kFileNotFound = 2;       // ERROR_FILE_NOT_FOUND
constexpr int32_t kAccessDenied = 5;       // ERROR_ACCESS_DENIED
constexpr int32_t kInvalidHandle = 6;      // ERROR_INVALID_HANDLE
constexpr int32_t kInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
constexpr int32_t kMoreData = 234;         // ERROR_MORE_DATA
constexpr int32_t kTrue = 1;
constexpr int32_t kFalse = 0;

bool EqualsIgnoringCase(const char* a, const char* b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

bool Equals(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// --- registry ------------------------------------------------------------------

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

int32_t WINAPI RegOpenKeyExA(uint32_t root, const char* subKey, uint32_t options, uint32_t access, uint32_t* key) {
  if (key == nullptr || options != 0) return kInvalidParameter;
  *key = 0;
  if (root != kLocalMachine) return kInvalidHandle;
  // Windows compares key names without regard to case.
  if (subKey == nullptr || !EqualsIgnoringCase(subKey, kProcessorKey)) return kFileNotFound;
  for (uint32_t slot = 0; slot < kKeySlots; ++slot) {
    if (registry.open[slot]) continue;
    registry.open[slot] = true;
    registry.access[slot] = access;
    *key = kFirstKeyHandle + 4 * slot;
    return kSuccess;
  }
  return kAccessDenied;  // more keys open at once than the library ever needs
}

int32_t WINAPI RegQueryValueExA(uint32_t key, const char* valueName, uint32_t* reserved, uint32_t* type, uint8_t* data,
                                uint32_t* size) {
  const uint32_t slot = SlotOf(key);
  if (slot == kKeySlots) return kInvalidHandle;
  if ((registry.access[slot] & kKeyQueryValue) == 0) return kAccessDenied;
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return kInvalidParameter;
  // Value names too are compared without regard to case.
  if (!registry.hasSpeed || valueName == nullptr || !EqualsIgnoringCase(valueName, kSpeedValue)) return kFileNotFound;

  if (type != nullptr) *type = kRegDword;
  if (size == nullptr) return kSuccess;
  // Nothing is written past the room the caller offers.
  if (data != nullptr && *size < kDwordSize) {
    *size = kDwordSize;
    return kMoreData;
  }
  if (data != nullptr) {
    for (uint32_t i = 0; i < kDwordSize; ++i) data[i] = static_cast<uint8_t>(registry.speedMhz >> (8 * i));
  }
  *size = kDwordSize;
  return kSuccess;
}

int32_t WINAPI RegCloseKey(uint32_t key) {
  const uint32_t slot = SlotOf(key);
  if (slot == kKeySlots) return kInvalidHandle;
  registry.open[slot] = false;
  return kSuccess;
}

// --- performance counter -------------------------------------------------------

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

constexpr uint32_t kCurrentThread = 0xFFFFFFFE;       // the pseudo-handle, (HANDLE)-2
constexpr int32_t kPriorityErrorReturn = 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN
constexpr int32_t kPriorityNormal = 0;                // THREAD_PRIORITY_NORMAL
// The priorities SetThreadPriority takes: idle, lowest to highest, time critical.
constexpr int32_t kValidPriorities[] = {-15, -2, -1, 0, 1, 2, 15};

struct Thread {
  int32_t priority = kPriorityNormal;
};
constinit Thread thread;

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

#undef WINAPI

template <typename Function>
uint32_t AddressOf(Function* function) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function));
}

constexpr const char* kAdvapi32 = "ADVAPI32.dll";
constexpr const char* kKernel32 = "KERNEL32.dll";

struct StandIn {
  const char* dll;
  const char* function;
  uint32_t address;
};

}  // namespace

uint32_t StandInFor(const char* dll, const char* function) {
  // Function addresses are no constant expressions, so the table is made
  // here; nothing in this program runs static constructors.
  // clang-format off
  const StandIn standIns[] = {
      // dll      function                     stand-in
      {kAdvapi32, "RegOpenKeyExA",             AddressOf(&RegOpenKeyExA)},
      {kAdvapi32, "RegQueryValueExA",          AddressOf(&RegQueryValueExA)},
      {kAdvapi32, "RegCloseKey",               AddressOf(&RegCloseKey)},
      {kKernel32, "QueryPerformanceFrequency", AddressOf(&QueryPerformanceFrequency)},
      {kKernel32, "QueryPerformanceCounter",   AddressOf(&QueryPerformanceCounter)},
      {kKernel32, "GetCurrentThread",          AddressOf(&GetCurrentThread)},
      {kKernel32, "GetThreadPriority",         AddressOf(&GetThreadPriority)},
      {kKernel32, "SetThreadPriority",         AddressOf(&SetThreadPriority)},
      {kKernel32, "Sleep",                     AddressOf(&Sleep)},
  };
  // clang-format on
  for (const StandIn& standIn : standIns) {
    if (EqualsIgnoringCase(dll, standIn.dll) && Equals(function, standIn.function)) return standIn.address;
  }
  return 0;
}

bool ProvidesDll(const char* dll) { return EqualsIgnoringCase(dll, kAdvapi32) || EqualsIgnoringCase(dll, kKernel32); }

void ScriptRegistryMegahertz(uint32_t mhz) {
  registry.hasSpeed = true;
  registry.speedMhz = mhz;
}

StandInState CurrentStandInState() {
  uint32_t open = 0;
  for (bool isOpen : registry.open) open += isOpen ? 1 : 0;
  return {open, thread.priority, kPriorityNormal};
}

}  // namespace tarnel::pe_loader
