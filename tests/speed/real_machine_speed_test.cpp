// The speed code on the processor and the Linux services it runs on: a
// plausible measurement, the counter, thread priorities, and the "registry"
// that gives the kernel's speed of processor 0.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "identify/decoding.h"
#include "identify/detection_pass.h"
#include "platform/os_services.h"
#include "platform/real_machine.h"
#include "platform/x86/instructions.h"
#include "simulated_test.h"
#include "speed/measure.h"
#include "speed/speed.h"
#include "tarnelcpu.h"

namespace tarnel {
namespace {

constexpr uint32_t kPlausibleLowestMhz = 100;
constexpr uint32_t kPlausibleHighestMhz = 10000;
constexpr const char* kProcessorZero = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// The speed code on the real machine.
class RealMachineSpeed : public ::testing::Test {};

TEST_F(RealMachineSpeed, MeasureFrequencyIsPlausibleForThisProcessor) {
  const CpuidRegisters leaf1 = x86::Cpuid(1, 0);
  const FreqInfo f = MeasureFrequency(realClock, realScheduler, FamilyOf(leaf1.eax), leaf1.edx);

  RecordProperty("normFreq", static_cast<int>(f.normFreq));
  EXPECT_GE(f.normFreq, kPlausibleLowestMhz);
  EXPECT_LE(f.normFreq, kPlausibleHighestMhz);
  EXPECT_GT(f.micros, 0u);
  EXPECT_EQ(f.rawFreq, f.cycles / f.micros);
  EXPECT_TRUE(f.normFreq == f.rawFreq || f.normFreq == f.rawFreq + 1);
}

TEST_F(RealMachineSpeed, LoopTimingRunsAndReportsConsistentFields) {
  // The clocks per iteration are those of old processors, so the speed this
  // gives on a modern one means nothing; the loop must run and the fields fit.
  constexpr uint32_t kFamilySixCycles = 152000;
  const FreqInfo f = MeasureByLoopTiming(realClock, kFamilySixCycles);
  if (f.micros == 0) {
    EXPECT_EQ(f.cycles + f.rawFreq + f.normFreq, 0u) << "only the all-zero result has no microseconds";
  } else {
    EXPECT_EQ(f.cycles, kFamilySixCycles);
    EXPECT_EQ(f.rawFreq, f.cycles / f.micros);
    EXPECT_TRUE(f.normFreq == f.rawFreq || f.normFreq == f.rawFreq + 1);
  }
}

// The kernel's speed of processor 0, read here independently of the library:
// the cpufreq files in kHz, else the first "cpu MHz" line of /proc/cpuinfo.
std::optional<int32_t> KilohertzFileMhz(const char* path) {
  std::ifstream file(path);
  long long khz;
  if (!(file >> khz)) return std::nullopt;
  return static_cast<int32_t>((khz + 500) / 1000);
}

std::optional<int32_t> KernelMhz() {
  if (auto mhz = KilohertzFileMhz("/sys/devices/system/cpu/cpu0/cpufreq/base_frequency")) return mhz;
  if (auto mhz = KilohertzFileMhz("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")) return mhz;
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  int processorLines = 0;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("processor", 0) == 0 && ++processorLines > 1) break;
    if (line.rfind("cpu MHz", 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    try {
      return static_cast<int32_t>(std::lround(std::stod(line.substr(colon + 1))));
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

TEST_F(RealMachineSpeed, RegistryKeyGivesTheKernelsMegahertz) {
  const std::optional<int32_t> expected = KernelMhz();
  RegistryKey key = 0;
  const RegistryStatus opened = os::RegOpenKeyExA(kLocalMachineRoot, kProcessorZero, 0, kKeyRead, &key);
  if (!expected) {
    EXPECT_EQ(opened, kRegistryNotFound) << "the kernel records no speed, so there is no key";
    return;
  }
  ASSERT_EQ(opened, kRegistrySuccess);

  uint8_t data[4] = {};
  uint32_t size = sizeof data;
  uint32_t type = kRegNone;
  ASSERT_EQ(os::RegQueryValueExA(key, "~MHz", &type, data, &size), kRegistrySuccess);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, kRegDword);
  const int32_t mhz = static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 | uint32_t{data[3]} << 24);
  EXPECT_EQ(mhz, *expected);

  // A smaller offer fails and tells the size needed; other names are absent.
  uint8_t small[2] = {};
  uint32_t smallSize = sizeof small;
  EXPECT_EQ(os::RegQueryValueExA(key, "~MHz", nullptr, small, &smallSize), kRegistryMoreData);
  EXPECT_EQ(smallSize, 4u);
  size = sizeof data;
  EXPECT_EQ(os::RegQueryValueExA(key, "Identifier", nullptr, data, &size), kRegistryNotFound);
  EXPECT_EQ(os::RegCloseKey(key), kRegistrySuccess);

  // The library reads it the same way and normalises it.
  int32_t read = 0;
  ASSERT_TRUE(ReadRegistrySpeed(realRegistry, &read));
  EXPECT_EQ(read, *expected);
  SpeedCache cache{0};
  EXPECT_EQ(GetProcessorSpeed(Detect(realCpuid), realRegistry, realClock, realScheduler, cache),
            NormalizeSpeed(*expected));
}

TEST_F(RealMachineSpeed, RegistryHasNoOtherKey) {
  RegistryKey key = 0;
  EXPECT_EQ(os::RegOpenKeyExA(kLocalMachineRoot, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\1", 0, kKeyRead,
                              &key),
            kRegistryNotFound);
  EXPECT_EQ(os::RegOpenKeyExA(kLocalMachineRoot + 1, kProcessorZero, 0, kKeyRead, &key), kRegistryNotFound);
  uint8_t data[4] = {};
  uint32_t size = sizeof data;
  EXPECT_NE(os::RegQueryValueExA(0x1234, "~MHz", nullptr, data, &size), kRegistrySuccess) << "a handle never opened";
  EXPECT_NE(os::RegCloseKey(0x1234), kRegistrySuccess);
}

// --- the performance counter --------------------------------------------------------

uint64_t RawMonotonicHundredNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return (static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec)) / 100;
}

TEST_F(RealMachineSpeed, CounterRunsAtTenMegahertz) {
  uint64_t frequency = 0;
  ASSERT_TRUE(os::QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency, 10000000u);

  // The counter counts 100 ns units of the raw monotonic clock: a reading lies
  // between two readings of that clock taken around it.
  const uint64_t before = RawMonotonicHundredNanoseconds();
  const uint64_t counter = os::QueryPerformanceCounter();
  const uint64_t after = RawMonotonicHundredNanoseconds();
  EXPECT_LE(before, counter);
  EXPECT_LE(counter, after);

  // It advances: after a sleep of 2 ms it has moved on by at least 1 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(os::QueryPerformanceCounter() - counter, 10000u);
}

// --- thread priorities ------------------------------------------------------------------

TEST_F(RealMachineSpeed, PriorityRaisedThenSetBackIsAsBefore) {
  const ThreadHandle thread = os::GetCurrentThread();
  const int32_t before = os::GetThreadPriority(thread);
  ASSERT_NE(before, kPriorityErrorReturn);
  // A value read can never be taken for the raise request or the failure value.
  EXPECT_NE(before, kPriorityTimeCritical);

  // Raising may be refused without the privilege; setting back never is.
  const bool raised = os::SetThreadPriority(thread, kPriorityTimeCritical);
  const int32_t during = os::GetThreadPriority(thread);
  ASSERT_NE(during, kPriorityErrorReturn);
  if (raised) {
    EXPECT_GE(during, before) << "raised means at least as urgent";
  }

  EXPECT_TRUE(os::SetThreadPriority(thread, before));
  EXPECT_EQ(os::GetThreadPriority(thread), before);
}

TEST_F(RealMachineSpeed, EveryValueSetIsTheValueReadBack) {
  // From the most urgent value down to the least, on a thread of its own so
  // that this thread keeps its priority. Values more urgent than the process
  // may take are refused; every value that is accepted must read back as set,
  // or a measurement's restore would drift the priority trial after trial.
  constexpr int32_t kMostUrgentReported = 120;  // nice -20
  constexpr int32_t kLeastUrgentReported = 81;  // nice 19
  std::vector<int32_t> wrong;
  int32_t accepted = 0;
  std::thread worker([&] {
    const ThreadHandle thread = os::GetCurrentThread();
    for (int32_t value = kMostUrgentReported; value >= kLeastUrgentReported; --value) {
      if (!os::SetThreadPriority(thread, value)) continue;
      ++accepted;
      if (os::GetThreadPriority(thread) != value) wrong.push_back(value);
    }
  });
  worker.join();
  EXPECT_GT(accepted, 0) << "the least urgent values are always allowed";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " values read back differently, the first " << wrong.front();
}

TEST_F(RealMachineSpeed, PriorityOutsideTheReportedRangeIsRefused) {
  const ThreadHandle thread = os::GetCurrentThread();
  const int32_t before = os::GetThreadPriority(thread);
  EXPECT_FALSE(os::SetThreadPriority(thread, 0));
  EXPECT_FALSE(os::SetThreadPriority(thread, kPriorityErrorReturn));
  EXPECT_EQ(os::GetThreadPriority(thread), before);
}

TEST_F(RealMachineSpeed, PriorityOfAThreadThatDoesNotExistCannotBeRead) {
  constexpr ThreadHandle kNoSuchThread = 0x7FFFFFF0;  // beyond any pid_max
  EXPECT_EQ(os::GetThreadPriority(kNoSuchThread), kPriorityErrorReturn);
}

TEST_F(RealMachineSpeed, EachThreadHasItsOwnHandleAndPriority) {
  const ThreadHandle mine = os::GetCurrentThread();
  const int32_t myPriority = os::GetThreadPriority(mine);
  ThreadHandle other = 0;
  int32_t otherBefore = 0;
  int32_t otherAfter = 0;
  bool changed = false;
  std::thread worker([&] {
    other = os::GetCurrentThread();
    otherBefore = os::GetThreadPriority(other);
    // One step less urgent is allowed without privileges (unless the thread
    // is already at the least urgent value); only this thread changes.
    changed = os::SetThreadPriority(other, otherBefore - 1);
    otherAfter = os::GetThreadPriority(other);
  });
  worker.join();
  EXPECT_NE(other, mine);
  EXPECT_EQ(otherAfter, changed ? otherBefore - 1 : otherBefore);
  EXPECT_EQ(os::GetThreadPriority(mine), myPriority);
}

// Without the privilege to raise priorities, a request for time-critical may
// be refused or give a smaller raise, but it must never leave the thread less
// urgent than before, and setting back the value read must restore it. Runs
// in a child process that gives up root (if it has it) and sets its soft
// RLIMIT_NICE, which decides how urgent an unprivileged thread may become.
constexpr int kChildPassed = 0;
constexpr int kChildCannotDropPrivileges = 77;
constexpr uid_t kNobody = 65534;

int UnprivilegedRaiseAndRestore() {
  if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
    return kChildCannotDropPrivileges;
  }
  int failures = 0;
  const ThreadHandle thread = os::GetCurrentThread();
  for (rlim_t niceLimit : {0, 10, 20, 30}) {
    rlimit limit;
    getrlimit(RLIMIT_NICE, &limit);
    limit.rlim_cur = std::min(niceLimit, limit.rlim_max);
    setrlimit(RLIMIT_NICE, &limit);

    const int32_t before = os::GetThreadPriority(thread);
    os::SetThreadPriority(thread, kPriorityTimeCritical);
    const int32_t during = os::GetThreadPriority(thread);
    os::SetThreadPriority(thread, before);
    const int32_t after = os::GetThreadPriority(thread);
    if (during < before || after != before) {
      std::fprintf(stderr, "RLIMIT_NICE %d: priority %d, raised to %d, set back to %d\n",
                   static_cast<int>(limit.rlim_cur), before, during, after);
      ++failures;
    }
    if (after != before) break;  // the thread is stuck; later rounds would only repeat it
  }
  // A whole measurement, which raises and restores in every trial.
  const int32_t before = os::GetThreadPriority(thread);
  MeasureByTimeStamp(realClock, realScheduler);
  const int32_t after = os::GetThreadPriority(thread);
  if (after != before) {
    std::fprintf(stderr, "a measurement left priority %d at %d\n", before, after);
    ++failures;
  }
  return failures == 0 ? kChildPassed : 1;
}

TEST_F(RealMachineSpeed, UnprivilegedRaiseNeverLowersThePriorityAndIsUndone) {
  if ((x86::Cpuid(1, 0).edx & kTimeStampBit) == 0) GTEST_SKIP() << "no time-stamp counter";
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(UnprivilegedRaiseAndRestore());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kChildCannotDropPrivileges) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(status), kChildPassed) << "see the child's lines above";
}

TEST_F(RealMachineSpeed, MeasurementLeavesThePriorityAsItFoundIt) {
  const ThreadHandle thread = os::GetCurrentThread();
  const int32_t before = os::GetThreadPriority(thread);
  const CpuidRegisters leaf1 = x86::Cpuid(1, 0);
  if ((leaf1.edx & kTimeStampBit) == 0) GTEST_SKIP() << "no time-stamp counter";
  MeasureByTimeStamp(realClock, realScheduler);
  EXPECT_EQ(os::GetThreadPriority(thread), before);
}

}  // namespace
}  // namespace tarnel
