// The library's operating-system services for an i386 Linux program without a
// C library, made of system calls alone:
// - a registry that holds no key, so the speed export measures an Intel
//   processor and reports 0 for every other vendor;
// - the performance counter and thread priorities by the same rules as the
//   library's Linux layer (src/platform/linux/linux_services.h), over bare
//   system calls.
#include "platform/os_services.h"

#include "freestanding/linux_i386.h"
#include "platform/linux/linux_services.h"

namespace tarnel::os {

using freestanding::IsError;
using freestanding::KernelTimespec;
using freestanding::Syscall;
using freestanding::SyscallNumber;

// --- performance counter ---------------------------------------------------

namespace {
bool ReadRawMonotonicClock(KernelTimespec* now) {
  return !IsError(Syscall(SyscallNumber::kClockGetTime, freestanding::kClockMonotonicRaw,
                          reinterpret_cast<uintptr_t>(now)));
}
}  // namespace

bool QueryPerformanceFrequency(uint64_t* countsPerSecond) {
  KernelTimespec now;
  if (!ReadRawMonotonicClock(&now)) return false;
  *countsPerSecond = linux_services::kCounterFrequency;
  return true;
}

uint64_t QueryPerformanceCounter() {
  KernelTimespec now = {0, 0};
  ReadRawMonotonicClock(&now);
  return linux_services::CounterFromClock(static_cast<uint32_t>(now.seconds), static_cast<uint32_t>(now.nanoseconds));
}

// --- registry ----------------------------------------------------------------
//
// No key exists, so no handle is ever valid.

RegistryStatus RegOpenKeyExA(RegistryKey /*root*/, const char* /*subKey*/, uint32_t /*options*/,
                             uint32_t /*access*/, RegistryKey* /*key*/) {
  return kRegistryNotFound;
}

RegistryStatus RegQueryValueExA(RegistryKey /*key*/, const char* /*valueName*/, uint32_t* /*type*/,
                                uint8_t* /*data*/, uint32_t* /*size*/) {
  return kInvalidHandle;
}

RegistryStatus RegCloseKey(RegistryKey /*key*/) { return kInvalidHandle; }

// --- thread priority -----------------------------------------------------------

namespace {

// The system calls behind the shared priority rules.
struct NiceSyscalls {
  // The getpriority system call answers 20 minus the nice value (1 to 40), so
  // that no valid answer looks like an error.
  static constexpr int32_t kKernelPriorityBase = 20;

  bool SetNice(ThreadHandle thread, int nice) {
    return !IsError(Syscall(SyscallNumber::kSetPriority, freestanding::kPrioProcess, static_cast<uint32_t>(thread),
                            static_cast<uint32_t>(nice)));
  }

  bool ReadNice(ThreadHandle thread, int* nice) {
    const int32_t answer =
        Syscall(SyscallNumber::kGetPriority, freestanding::kPrioProcess, static_cast<uint32_t>(thread));
    if (IsError(answer)) return false;
    *nice = kKernelPriorityBase - answer;
    return true;
  }

  int HighestPermittedNice() {
    freestanding::KernelRlimit limit = {0, 0};
    if (IsError(Syscall(SyscallNumber::kGetRlimit, freestanding::kRlimitNice, reinterpret_cast<uintptr_t>(&limit)))) {
      return linux_services::kHighestNice;
    }
    return linux_services::HighestPermittedNice(limit.current == freestanding::kRlimitInfinity, limit.current);
  }
};

}  // namespace

ThreadHandle GetCurrentThread() { return static_cast<ThreadHandle>(Syscall(SyscallNumber::kGetTid)); }

int32_t GetThreadPriority(ThreadHandle thread) {
  NiceSyscalls calls;
  return linux_services::GetThreadPriority(calls, thread);
}

bool SetThreadPriority(ThreadHandle thread, int32_t priority) {
  NiceSyscalls calls;
  return linux_services::SetThreadPriority(calls, thread, priority);
}

void YieldThread() { Syscall(SyscallNumber::kSchedYield); }

}  // namespace tarnel::os
