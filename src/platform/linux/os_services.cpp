// Our own stand-ins, on Linux, for the three Windows services the library
// uses: a registry that holds one key (the speed of processor 0, as the kernel
// records it), a performance counter, and thread priorities.
#include "platform/os_services.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/kernel_speed.h"
#include "platform/linux/linux_services.h"
#include "text/bounded_text.h"
#include "text/bytes.h"

namespace tarnel::os {

// --- performance counter ---------------------------------------------------

bool QueryPerformanceFrequency(uint64_t* countsPerSecond) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) return false;
  *countsPerSecond = linux_services::kCounterFrequency;
  return true;
}

uint64_t QueryPerformanceCounter() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return linux_services::CounterFromClock(static_cast<uint64_t>(now.tv_sec), static_cast<uint32_t>(now.tv_nsec));
}

// --- registry ----------------------------------------------------------------

namespace {
// The only key this registry can open; any other handle is invalid.
constexpr RegistryKey kProcessorZeroKey = 0x50524F30;  // "PRO0"
constexpr uint32_t kDwordSize = 4;
}  // namespace

RegistryStatus RegOpenKeyExA(RegistryKey root, const char* subKey, uint32_t /*options*/,
                             uint32_t /*access*/, RegistryKey* key) {
  int32_t mhz;
  // Windows compares key names without regard to case; so do we.
  if (root != kLocalMachineRoot || subKey == nullptr || !EqualsIgnoringCase(subKey, kProcessorZeroKeyPath) ||
      !linux_services::ReadProcessorZeroMegahertz(&mhz)) {
    return kRegistryNotFound;
  }
  *key = kProcessorZeroKey;
  return kRegistrySuccess;
}

RegistryStatus RegQueryValueExA(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                                uint32_t* size) {
  if (key != kProcessorZeroKey) return kInvalidHandle;
  int32_t mhz;
  // The speed is under the name Windows writes; as in Windows, the other
  // spellings name the same value.
  if (valueName == nullptr || !EqualsIgnoringCase(valueName, kSpeedValueNames[0]) ||
      !linux_services::ReadProcessorZeroMegahertz(&mhz)) {
    return kRegistryNotFound;
  }
  // The value is a 32-bit number, as Windows stores it: a smaller offer fails.
  if (data == nullptr || size == nullptr) return kInvalidParameter;
  if (type != nullptr) *type = kRegDword;
  if (*size < kDwordSize) {
    *size = kDwordSize;
    return kRegistryMoreData;
  }
  StoreLittleEndian32(data, static_cast<uint32_t>(mhz));
  *size = kDwordSize;
  return kRegistrySuccess;
}

RegistryStatus RegCloseKey(RegistryKey key) { return key == kProcessorZeroKey ? kRegistrySuccess : kInvalidHandle; }

// --- thread priority -----------------------------------------------------------

namespace {

// The system calls behind the shared priority rules, through the C library.
struct NiceCalls {
  static id_t Id(ThreadHandle thread) { return static_cast<id_t>(thread); }

  bool SetNice(ThreadHandle thread, int nice) { return setpriority(PRIO_PROCESS, Id(thread), nice) == 0; }

  // getpriority's -1 is a valid nice value, so failure is told by errno.
  bool ReadNice(ThreadHandle thread, int* nice) {
    errno = 0;
    *nice = getpriority(PRIO_PROCESS, Id(thread));
    return !(*nice == -1 && errno != 0);
  }

  int HighestPermittedNice() {
    rlimit limit;
    if (getrlimit(RLIMIT_NICE, &limit) != 0) return linux_services::kHighestNice;
    return linux_services::HighestPermittedNice(limit.rlim_cur == RLIM_INFINITY, limit.rlim_cur);
  }
};

}  // namespace

ThreadHandle GetCurrentThread() { return static_cast<ThreadHandle>(syscall(SYS_gettid)); }

int32_t GetThreadPriority(ThreadHandle thread) {
  NiceCalls calls;
  return linux_services::GetThreadPriority(calls, thread);
}

bool SetThreadPriority(ThreadHandle thread, int32_t priority) {
  NiceCalls calls;
  return linux_services::SetThreadPriority(calls, thread, priority);
}

void YieldThread() { sched_yield(); }

}  // namespace tarnel::os
