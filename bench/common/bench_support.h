// What the benchmark programs share: reading the time-stamp counter, the
// kernel's time-stamp frequency and where it came from, summaries of repeated
// figures, and the rows of the one table that bench/run prints.
//
// Every figure is a median of many runs, because the machine may be busy with
// other work while the benchmarks run; the minimum and maximum show the spread.
#pragma once

#include <cpuid.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// --- time stamps ----------------------------------------------------------------

// LFENCE keeps RDTSC from being taken before the instructions ahead of it.
inline uint64_t StampBefore() {
  _mm_lfence();
  const uint64_t stamp = __rdtsc();
  _mm_lfence();
  return stamp;
}

// RDTSCP waits for everything before it; the LFENCE keeps later work out.
inline uint64_t StampAfter() {
  unsigned int processor;
  const uint64_t stamp = __rdtscp(&processor);
  _mm_lfence();
  return stamp;
}

inline uint64_t MonotonicRawNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

inline uint64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// --- the kernel's time-stamp frequency -------------------------------------------
//
// The reference that the speed benchmark holds measurements to, and the rate
// the first-call benchmark turns ticks into microseconds with. The kernel's
// own figure comes first, where it states one: the time-stamp counter runs at
// the rate the kernel found at boot and keeps its clock by, so a figure of our
// own (a calibration against another clock) would be a second measurement,
// with errors of its own, rather than the reference.

struct TscFrequency {
  double kilohertz = 0;
  std::string source;  // which of the sources below gave it, with what it read
};

namespace detail {

constexpr uint32_t kTscLeaf = 0x15;            // crystal ratio: EBX/EAX times ECX Hz
constexpr uint32_t kFrequencyLeaf = 0x16;      // EAX: base frequency in MHz
constexpr uint32_t kHypervisorBase = 0x40000000;
constexpr uint32_t kHypervisorTimingLeaf = 0x40000010;  // EAX: TSC kHz (KVM, VMware)
constexpr uint32_t kHypervisorPresentBit = 1u << 31;    // leaf 1 ECX
constexpr uint64_t kCalibrationNanoseconds = 1000000000;
constexpr int kBracketTries = 16;
constexpr size_t kLogRecordSize = 8192;  // the longest record /dev/kmsg gives, with room

inline bool ReadKilohertzFile(const char* path, double* kilohertz) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  double value = 0;
  const bool read = std::fscanf(file, "%lf", &value) == 1 && value > 0;
  std::fclose(file);
  if (read) *kilohertz = value;
  return read;
}

// The kernel's lines about the time-stamp counter (arch/x86/kernel/tsc.c),
// the most authoritative first: a refined calibration replaces the rate found
// at boot, and where the processor's clock and the counter's differ the
// kernel names the counter's rate on a line of its own (the "processor" line
// is then the other clock; without a TSC line the two are one).
struct TscLogLine {
  const char* before;  // the message up to the figure
  const char* after;   // the message after it, to its end
};
constexpr TscLogLine kTscLogLines[] = {
    // before                                        after
    {"tsc: Refined TSC clocksource calibration: ",   " MHz"},
    {"tsc: Detected ",                               " MHz TSC"},
    {"tsc: Detected ",                               " MHz processor"},
};
constexpr size_t kTscLogLineKinds = sizeof kTscLogLines / sizeof kTscLogLines[0];

// Which row of kTscLogLines a log message is (its index), with its figure
// in MHz; -1 for every other message.
inline int ParseTscLogMessage(const char* message, double* megahertz) {
  for (size_t kind = 0; kind < kTscLogLineKinds; ++kind) {
    const TscLogLine& row = kTscLogLines[kind];
    const char* at = std::strstr(message, row.before);
    if (at == nullptr) continue;
    at += std::strlen(row.before);
    char* rest = nullptr;
    const double value = std::strtod(at, &rest);
    const size_t afterLength = std::strlen(row.after);
    if (rest == at || value <= 0 || std::strncmp(rest, row.after, afterLength) != 0) continue;
    const char end = rest[afterLength];
    if (end != '\0' && end != '\n') continue;  // " MHz" is also how " MHz TSC" begins
    *megahertz = value;
    return static_cast<int>(kind);
  }
  return -1;
}

// The kernel log as /dev/kmsg gives it (one record a read, "fields;message"),
// where this user may read it: the figure of the most authoritative TSC line.
inline bool FromKernelLog(double* kilohertz, std::string* line) {
  const int log = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (log < 0) return false;
  double best[kTscLogLineKinds] = {};
  std::string bestLine[kTscLogLineKinds];
  char record[kLogRecordSize];
  for (;;) {
    const ssize_t size = read(log, record, sizeof record - 1);
    if (size < 0 && errno == EPIPE) continue;  // a record was overwritten while we read: go on
    if (size <= 0) break;                      // EAGAIN: the end of the log
    record[size] = '\0';
    const char* message = std::strchr(record, ';');
    if (message == nullptr) continue;
    ++message;
    double megahertz = 0;
    const int kind = ParseTscLogMessage(message, &megahertz);
    if (kind < 0) continue;
    best[kind] = megahertz;  // the latest of each kind
    bestLine[kind].assign(message, std::strcspn(message, "\n"));
  }
  close(log);
  for (size_t kind = 0; kind < kTscLogLineKinds; ++kind) {
    if (best[kind] > 0) {
      *kilohertz = best[kind] * 1000.0;
      *line = bestLine[kind];
      return true;
    }
  }
  return false;
}

// /proc/cpuinfo's "cpu MHz" is the kernel's boot-time figure for the
// processor when nothing else supplies it (no cpufreq driver, no APERF/MPERF
// counters). It is the counter's rate where the counter runs at one rate and
// the kernel did not have to calibrate it (tsc_known_freq: it took the rate
// from the processor or the hypervisor, as a virtual machine's kernel does).
inline bool FromCpuinfo(double* kilohertz) {
  if (access("/sys/devices/system/cpu/cpu0/cpufreq", F_OK) == 0) return false;
  FILE* cpuinfo = std::fopen("/proc/cpuinfo", "r");
  if (cpuinfo == nullptr) return false;
  char line[8192];  // the flags line is long
  double megahertz = 0;
  bool constantRate = false, knownRate = false, aperfmperf = false, flagsSeen = false;
  while (std::fgets(line, sizeof line, cpuinfo) != nullptr) {
    if (line[0] == '\n') break;  // the end of processor 0
    if (megahertz == 0 && std::sscanf(line, "cpu MHz : %lf", &megahertz) == 1) continue;
    if (std::strncmp(line, "flags", 5) == 0) {
      flagsSeen = true;
      constantRate = std::strstr(line, " constant_tsc") != nullptr;
      knownRate = std::strstr(line, " tsc_known_freq") != nullptr;
      aperfmperf = std::strstr(line, " aperfmperf") != nullptr;
    }
  }
  std::fclose(cpuinfo);
  if (!flagsSeen || !constantRate || !knownRate || aperfmperf || megahertz <= 0) return false;
  *kilohertz = megahertz * 1000.0;
  return true;
}

inline uint32_t MaxLeaf(uint32_t base) { return __get_cpuid_max(base, nullptr); }

inline bool FromCrystalLeaf(double* kilohertz) {
  if (MaxLeaf(0) < kTscLeaf) return false;
  unsigned a, b, c, d;
  __cpuid(kTscLeaf, a, b, c, d);
  if (a == 0 || b == 0 || c == 0) return false;
  *kilohertz = static_cast<double>(c) * b / a / 1000.0;
  return true;
}

inline bool FromFrequencyLeaf(double* kilohertz) {
  if (MaxLeaf(0) < kFrequencyLeaf) return false;
  unsigned a, b, c, d;
  __cpuid(kFrequencyLeaf, a, b, c, d);
  if ((a & 0xFFFF) == 0) return false;
  *kilohertz = (a & 0xFFFF) * 1000.0;
  return true;
}

inline bool FromHypervisorLeaf(double* kilohertz) {
  unsigned a, b, c, d;
  __cpuid(1, a, b, c, d);
  if ((c & kHypervisorPresentBit) == 0) return false;
  __cpuid(kHypervisorBase, a, b, c, d);
  if (a < kHypervisorTimingLeaf) return false;
  __cpuid(kHypervisorTimingLeaf, a, b, c, d);
  if (a == 0) return false;
  *kilohertz = a;
  return true;
}

// One reading of the raw monotonic clock, bracketed by two time stamps; the
// narrowest of several brackets places the reading best.
struct ClockAndStamp {
  uint64_t nanoseconds;
  double stamp;
};
inline ClockAndStamp ReadClockAndStamp() {
  ClockAndStamp best{0, 0};
  uint64_t narrowest = UINT64_MAX;
  for (int i = 0; i < kBracketTries; ++i) {
    const uint64_t before = StampBefore();
    const uint64_t ns = MonotonicRawNanoseconds();
    const uint64_t after = StampAfter();
    if (after - before < narrowest) {
      narrowest = after - before;
      best = {ns, (static_cast<double>(before) + static_cast<double>(after)) / 2};
    }
  }
  return best;
}

inline double CalibrateAgainstMonotonicRaw() {
  const ClockAndStamp start = ReadClockAndStamp();
  timespec pause{0, static_cast<long>(kCalibrationNanoseconds)};
  nanosleep(&pause, nullptr);
  const ClockAndStamp end = ReadClockAndStamp();
  return (end.stamp - start.stamp) / static_cast<double>(end.nanoseconds - start.nanoseconds) * 1e6;
}

}  // namespace detail

// The first source that answers, in this order: what the kernel states (its
// current rate in sysfs where the kernel has that file, its log, its cpuinfo
// figure where that is the counter's), then what the processor or the
// hypervisor states, and last a calibration of our own.
inline TscFrequency KernelTscFrequency() {
  TscFrequency f;
  std::string line;
  if (detail::ReadKilohertzFile("/sys/devices/system/cpu/cpu0/tsc_freq_khz", &f.kilohertz)) {
    f.source = "the kernel, /sys/devices/system/cpu/cpu0/tsc_freq_khz";
  } else if (detail::FromKernelLog(&f.kilohertz, &line)) {
    f.source = "the kernel's log (/dev/kmsg): \"" + line + "\"";
  } else if (detail::FromCpuinfo(&f.kilohertz)) {
    f.source = "the kernel, /proc/cpuinfo cpu MHz (a known, constant counter rate; no cpufreq, no APERF/MPERF)";
  } else if (detail::FromCrystalLeaf(&f.kilohertz)) {
    f.source = "CPUID leaf 0x15";
  } else if (detail::FromHypervisorLeaf(&f.kilohertz)) {
    f.source = "hypervisor CPUID leaf 0x40000010";
  } else if (detail::FromFrequencyLeaf(&f.kilohertz)) {
    f.source = "CPUID leaf 0x16";
  } else {
    f.kilohertz = detail::CalibrateAgainstMonotonicRaw();
    f.source = "RDTSC calibrated against CLOCK_MONOTONIC_RAW over 1 s (the kernel states no rate here)";
  }
  return f;
}

// --- summaries -----------------------------------------------------------------------

struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
  double p5 = 0;
  double p95 = 0;
  size_t count = 0;
};

inline double Quantile(const std::vector<double>& sorted, double q) {
  const double position = q * static_cast<double>(sorted.size() - 1);
  const size_t below = static_cast<size_t>(position);
  const size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

inline Summary Summarize(std::vector<double> values) {
  Summary s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.count = values.size();
  s.median = Quantile(values, 0.5);
  s.min = values.front();
  s.max = values.back();
  s.p5 = Quantile(values, 0.05);
  s.p95 = Quantile(values, 0.95);
  return s;
}

// --- the table -------------------------------------------------------------------------
//
// Each program prints its rows as tab-separated fields; bench/run gathers them
// into one table:
//   row <TAB> item <TAB> measurement <TAB> result <TAB> baseline <TAB> ratio <TAB> goal
//   note <TAB> text
// A field left empty prints as "-".

inline std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

inline void PrintRow(const std::string& item, const std::string& measurement, const std::string& result,
                     const std::string& baseline, const std::string& ratio, const std::string& goal) {
  std::printf("row\t%s\t%s\t%s\t%s\t%s\t%s\n", item.c_str(), measurement.c_str(), result.c_str(), baseline.c_str(),
              ratio.c_str(), goal.c_str());
  std::fflush(stdout);
}

inline void PrintNote(const std::string& text) {
  std::printf("note\t%s\n", text.c_str());
  std::fflush(stdout);
}

inline std::string GoalMet(bool met) { return met ? "met" : "NOT met"; }

}  // namespace bench
