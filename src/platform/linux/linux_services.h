// What our two Linux stand-ins for the Win32 services share: the library's
// layer (os_services.cpp, through the C library) and the freestanding layer
// of the test programs (through bare system calls) answer the
// performance-counter and priority questions by these same rules.
#pragma once

#include <cstdint>

#include "platform/os_vocabulary.h"

namespace tarnel::linux_services {

// --- performance counter -------------------------------------------------------
// CLOCK_MONOTONIC_RAW in 100 ns units: 10,000,000 counts a second, a rate no
// clock adjustment can slew or step.
constexpr uint64_t kCounterFrequency = 10000000;
constexpr uint32_t kNanosecondsPerCount = 1000000000 / kCounterFrequency;

constexpr uint64_t CounterFromClock(uint64_t seconds, uint32_t nanoseconds) {
  return seconds * kCounterFrequency + nanoseconds / kNanosecondsPerCount;
}

// --- thread priority ---------------------------------------------------------------
// A thread's priority is its nice value. Values read are reported as 100
// minus the nice value (81 to 120), so a value read and later set back can
// never be mistaken for the time-critical request (15) or the failure value.
constexpr int32_t kNiceReportBase = 100;
constexpr int kHighestNice = -20;
constexpr int kLowestNice = 19;

constexpr int32_t ReportedPriority(int nice) { return kNiceReportBase - nice; }

// The most urgent nice value an unprivileged process may take: RLIMIT_NICE
// allows down to 20 minus its soft limit.
constexpr int HighestPermittedNice(bool unlimited, uint64_t softLimit) {
  if (unlimited || softLimit >= 40) return kHighestNice;
  return 20 - static_cast<int>(softLimit) > kLowestNice ? kLowestNice : 20 - static_cast<int>(softLimit);
}

// GetThreadPriority and SetThreadPriority over a layer's system calls.
// `Kernel` provides:
//   bool ReadNice(ThreadHandle, int* nice);   // false when it cannot be read
//   bool SetNice(ThreadHandle, int nice);
//   int HighestPermittedNice();               // from RLIMIT_NICE
template <class Kernel>
int32_t GetThreadPriority(Kernel& kernel, ThreadHandle thread) {
  int nice;
  if (!kernel.ReadNice(thread, &nice)) return kPriorityErrorReturn;
  return ReportedPriority(nice);
}

template <class Kernel>
bool SetThreadPriority(Kernel& kernel, ThreadHandle thread, int32_t priority) {
  if (priority == kPriorityTimeCritical) {
    // Ask for the most urgent value there is; without the privilege for it,
    // the most urgent one the process may take, but only when that is more
    // urgent than now: a less urgent one could not be set back unprivileged.
    if (kernel.SetNice(thread, kHighestNice)) return true;
    int current;
    if (!kernel.ReadNice(thread, &current)) return false;
    const int permitted = kernel.HighestPermittedNice();
    return permitted < current && kernel.SetNice(thread, permitted);
  }
  const int32_t nice = kNiceReportBase - priority;
  if (nice < kHighestNice || nice > kLowestNice) return false;
  return kernel.SetNice(thread, nice);
}

}  // namespace tarnel::linux_services
