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

#include "platform/posix/kernel_speed.h"
#include "text/bounded_text.h"

namespace tarnel::os {

// --- performance counter ---------------------------------------------------

namespace {
// The counter counts 100 ns units of CLOCK_MONOTONIC_RAW, which no clock
// adjustment can slew or step.
constexpr uint64_t kCounterFrequency = 10000000;
constexpr uint64_t kNanosecondsPerCount = 1000000000 / kCounterFrequency;
}  // namespace

bool QueryPerformanceFrequency(uint64_t* countsPerSecond) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) return false;
  *countsPerSecond = kCounterFrequency;
  return true;
}

uint64_t QueryPerformanceCounter() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return (static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec)) /
         kNanosecondsPerCount;
}

// --- registry ----------------------------------------------------------------

namespace {
// The only key this registry can open; any other handle is invalid.
constexpr RegistryKey kProcessorZeroKey = 0x50524F30;  // "PRO0"
constexpr RegistryStatus kInvalidHandle = 6;           // ERROR_INVALID_HANDLE
constexpr RegistryStatus kInvalidParameter = 87;       // ERROR_INVALID_PARAMETER
constexpr uint32_t kDwordSize = 4;
}  // namespace

RegistryStatus RegOpenKeyExA(RegistryKey root, const char* subKey, uint32_t /*options*/,
                             uint32_t /*access*/, RegistryKey* key) {
  int32_t mhz;
  // Windows compares key names without regard to case; so do we.
  if (root != kLocalMachineRoot || subKey == nullptr || !EqualsIgnoringCase(subKey, kProcessorZeroKeyPath) ||
      !posix::ReadProcessorZeroMegahertz(&mhz)) {
    return kRegistryNotFound;
  }
  *key = kProcessorZeroKey;
  return kRegistrySuccess;
}

RegistryStatus RegQueryValueExA(RegistryKey key, const char* valueName, uint8_t* data, uint32_t* size) {
  if (key != kProcessorZeroKey) return kInvalidHandle;
  int32_t mhz;
  if (valueName == nullptr || !EqualsIgnoringCase(valueName, "~MHz") ||
      !posix::ReadProcessorZeroMegahertz(&mhz)) {
    return kRegistryNotFound;
  }
  // The value is a 32-bit number, as Windows stores it: a smaller offer fails.
  if (data == nullptr || size == nullptr) return kInvalidParameter;
  if (*size < kDwordSize) {
    *size = kDwordSize;
    return kRegistryMoreData;
  }
  const uint32_t value = static_cast<uint32_t>(mhz);
  for (uint32_t i = 0; i < kDwordSize; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
  *size = kDwordSize;
  return kRegistrySuccess;
}

RegistryStatus RegCloseKey(RegistryKey key) { return key == kProcessorZeroKey ? kRegistrySuccess : kInvalidHandle; }

// --- thread priority -----------------------------------------------------------
//
// A thread's priority here is its nice value. Values read are reported as
// 100 minus the nice value (81 to 120), so a value read and later set back can
// never be mistaken for the time-critical request (15) or the failure value.

namespace {
constexpr int32_t kNiceReportBase = 100;
constexpr int kHighestNice = -20;
constexpr int kLowestNice = 19;

pid_t ThreadId(ThreadHandle thread) { return static_cast<pid_t>(thread); }

bool SetNice(ThreadHandle thread, int nice) {
  return setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId(thread)), nice) == 0;
}

// getpriority's -1 is a valid nice value, so failure is told by errno.
bool ReadNice(ThreadHandle thread, int* nice) {
  errno = 0;
  *nice = getpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId(thread)));
  return !(*nice == -1 && errno != 0);
}

// The most urgent nice value this process may take without privileges:
// RLIMIT_NICE allows down to 20 minus its soft limit.
int HighestPermittedNice() {
  rlimit limit;
  if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kHighestNice;
  const long highest = 20 - static_cast<long>(limit.rlim_cur);
  return highest < kHighestNice ? kHighestNice : (highest > kLowestNice ? kLowestNice : static_cast<int>(highest));
}
}  // namespace

ThreadHandle GetCurrentThread() { return static_cast<ThreadHandle>(syscall(SYS_gettid)); }

int32_t GetThreadPriority(ThreadHandle thread) {
  int nice;
  if (!ReadNice(thread, &nice)) return kPriorityErrorReturn;
  return kNiceReportBase - nice;
}

bool SetThreadPriority(ThreadHandle thread, int32_t priority) {
  if (priority == kPriorityTimeCritical) {
    // Ask for the most urgent value there is; without the privilege for it,
    // the most urgent one the process may take, but only when that is more
    // urgent than now: a less urgent one could not be set back unprivileged.
    if (SetNice(thread, kHighestNice)) return true;
    int current;
    if (!ReadNice(thread, &current)) return false;
    const int permitted = HighestPermittedNice();
    return permitted < current && SetNice(thread, permitted);
  }
  const int32_t nice = kNiceReportBase - priority;
  if (nice < kHighestNice || nice > kLowestNice) return false;
  return SetNice(thread, nice);
}

void YieldThread() { sched_yield(); }

}  // namespace tarnel::os
