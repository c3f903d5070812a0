// The library's operating-system services for an i386 Linux program without a
// C library, made of system calls alone:
// - a registry that holds no key, so the speed export measures an Intel
//   processor and reports 0 for every other vendor;
// - the performance counter: CLOCK_MONOTONIC_RAW in 100 ns units, 10,000,000
//   counts a second, the same counter the POSIX layer gives;
// - thread priorities: the thread's nice value through getpriority and
//   setpriority, reported like the POSIX layer does (100 minus the nice value).
#include "platform/os_services.h"

#include "freestanding/linux_i386.h"

namespace tarnel::os {

using freestanding::IsError;
using freestanding::KernelTimespec;
using freestanding::Syscall;
using freestanding::SyscallNumber;

// --- performance counter ---------------------------------------------------

namespace {
constexpr uint64_t kCounterFrequency = 10000000;
constexpr uint32_t kNanosecondsPerCount = 1000000000 / kCounterFrequency;

bool ReadRawMonotonicClock(KernelTimespec* now) {
  return !IsError(Syscall(SyscallNumber::kClockGetTime, freestanding::kClockMonotonicRaw,
                          reinterpret_cast<uintptr_t>(now)));
}
}  // namespace

bool QueryPerformanceFrequency(uint64_t* countsPerSecond) {
  KernelTimespec now;
  if (!ReadRawMonotonicClock(&now)) return false;
  *countsPerSecond = kCounterFrequency;
  return true;
}

uint64_t QueryPerformanceCounter() {
  KernelTimespec now = {0, 0};
  ReadRawMonotonicClock(&now);
  return static_cast<uint64_t>(static_cast<uint32_t>(now.seconds)) * kCounterFrequency +
         static_cast<uint32_t>(now.nanoseconds) / kNanosecondsPerCount;
}

// --- registry ----------------------------------------------------------------
//
// No key exists, so no handle is ever valid.

namespace {
constexpr RegistryStatus kInvalidHandle = 6;  // ERROR_INVALID_HANDLE
}  // namespace

RegistryStatus RegOpenKeyExA(RegistryKey /*root*/, const char* /*subKey*/, uint32_t /*options*/,
                             uint32_t /*access*/, RegistryKey* /*key*/) {
  return kRegistryNotFound;
}

RegistryStatus RegQueryValueExA(RegistryKey /*key*/, const char* /*valueName*/, uint8_t* /*data*/,
                                uint32_t* /*size*/) {
  return kInvalidHandle;
}

RegistryStatus RegCloseKey(RegistryKey /*key*/) { return kInvalidHandle; }

// --- thread priority -----------------------------------------------------------

namespace {
constexpr int32_t kNiceReportBase = 100;
constexpr int32_t kHighestNice = -20;
constexpr int32_t kLowestNice = 19;
// The getpriority system call answers 20 minus the nice value (1 to 40), so
// that no valid answer looks like an error.
constexpr int32_t kKernelPriorityBase = 20;

int32_t SetNice(ThreadHandle thread, int32_t nice) {
  return Syscall(SyscallNumber::kSetPriority, freestanding::kPrioProcess, static_cast<uint32_t>(thread),
                 static_cast<uint32_t>(nice));
}
}  // namespace

ThreadHandle GetCurrentThread() { return static_cast<ThreadHandle>(Syscall(SyscallNumber::kGetTid)); }

int32_t GetThreadPriority(ThreadHandle thread) {
  const int32_t answer =
      Syscall(SyscallNumber::kGetPriority, freestanding::kPrioProcess, static_cast<uint32_t>(thread));
  if (IsError(answer)) return kPriorityErrorReturn;
  return kNiceReportBase - (kKernelPriorityBase - answer);
}

bool SetThreadPriority(ThreadHandle thread, int32_t priority) {
  // The time-critical request asks for the most urgent nice value; without the
  // privilege for it the thread keeps its priority and the measurement goes on.
  if (priority == kPriorityTimeCritical) return !IsError(SetNice(thread, kHighestNice));
  const int32_t nice = kNiceReportBase - priority;
  if (nice < kHighestNice || nice > kLowestNice) return false;
  return !IsError(SetNice(thread, nice));
}

void YieldThread() { Syscall(SyscallNumber::kSchedYield); }

}  // namespace tarnel::os
