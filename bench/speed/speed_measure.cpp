// The speed benchmark: the time-stamp measurement run many times, quiet and
// with every core busy, for the wall time one measurement takes and its error
// against the kernel's time-stamp frequency; libcpuid's cpu_clock_measure
// beside it in the same run for the same figures.
//
// On this machine's processor the speed export never measures (only an Intel
// processor without a recorded speed does), so the measurement is called
// directly, as the speed export would call it, with this processor's family
// and feature flags and the real machine.
#include <libcpuid.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/real_machine.h"
#include "speed/measure.h"
#include "tarnelcpu.h"

namespace {

constexpr int kDefaultRuns = 200;
// libcpuid's own advice: 100 ms "should be enough for most purposes"; with
// its quad check it still takes about that long in all.
constexpr int kDefaultLibcpuidMillis = 100;
constexpr int kLibcpuidQuadCheck = 1;
constexpr double kCloseEnoughMhz = 1.0;
constexpr int kBusySettleMilliseconds = 100;

int FromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// Every core busy: one spinning thread per processor, at normal priority,
// for as long as the object lives.
class BusyCores {
 public:
  BusyCores() {
    const unsigned count = std::thread::hardware_concurrency();
    for (unsigned i = 0; i < count; ++i) {
      spinners_.emplace_back([this] {
        uint32_t x = 1;
        while (!stop_.load(std::memory_order_relaxed)) x = x * 1103515245u + 12345u;
        sink_.fetch_add(x, std::memory_order_relaxed);
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kBusySettleMilliseconds));
  }
  ~BusyCores() {
    stop_.store(true);
    for (std::thread& t : spinners_) t.join();
  }
  unsigned Count() const { return static_cast<unsigned>(spinners_.size()); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> sink_{0};
  std::vector<std::thread> spinners_;
};

struct Runs {
  std::vector<double> milliseconds;
  std::vector<double> errorMhz;
  int failures = 0;  // measurements that gave nothing
};

template <typename Measure>
Runs Repeat(int runs, double tscMhz, Measure measure) {
  Runs r;
  for (int i = 0; i < runs; ++i) {
    const uint64_t start = bench::MonotonicNanoseconds();
    const double mhz = measure();
    r.milliseconds.push_back(static_cast<double>(bench::MonotonicNanoseconds() - start) / 1e6);
    if (mhz <= 0) {
      ++r.failures;
      continue;
    }
    r.errorMhz.push_back(mhz - tscMhz);
  }
  return r;
}

std::string WallTime(const Runs& r) {
  const bench::Summary s = bench::Summarize(r.milliseconds);
  return bench::Format("median %.3f ms", s.median) + bench::Format(" (min %.3f", s.min) +
         bench::Format(", max %.3f)", s.max);
}

std::string ErrorDistribution(const Runs& r) {
  if (r.errorMhz.empty()) return "no measurement succeeded";
  const bench::Summary s = bench::Summarize(r.errorMhz);
  size_t close = 0;
  for (double e : r.errorMhz) close += std::fabs(e) <= kCloseEnoughMhz ? 1 : 0;
  std::string text = bench::Format("median %+.2f MHz", s.median) + bench::Format(" (p5 %+.2f", s.p5) +
                     bench::Format(", p95 %+.2f", s.p95) + bench::Format(", min %+.2f", s.min) +
                     bench::Format(", max %+.2f)", s.max) +
                     bench::Format("; within 1 MHz: %.0f%%", 100.0 * static_cast<double>(close) /
                                                                 static_cast<double>(r.errorMhz.size()));
  if (r.failures > 0) text += "; " + std::to_string(r.failures) + " gave nothing";
  return text;
}

void PrintLoad(const std::string& load, const Runs& ours, const Runs& theirs, int millis) {
  const std::string peer = "libcpuid cpu_clock_measure(" + std::to_string(millis) + ", 1) ";
  const double ratio =
      bench::Summarize(ours.milliseconds).median / bench::Summarize(theirs.milliseconds).median;
  bench::PrintRow("3", "time-stamp measurement, " + load + ": wall time of one", WallTime(ours),
                  peer + WallTime(theirs), bench::Format("%.4f", ratio), "");
  bench::PrintRow("3", "time-stamp measurement, " + load + ": error against the kernel's TSC",
                  ErrorDistribution(ours), peer + ErrorDistribution(theirs), "", "");
}

}  // namespace

int main() {
  const int runs = FromEnvironment("BENCH_SPEED_RUNS", kDefaultRuns);
  const int millis = FromEnvironment("BENCH_LIBCPUID_MILLIS", kDefaultLibcpuidMillis);
  const bench::TscFrequency tsc = bench::KernelTscFrequency();
  const double tscMhz = tsc.kilohertz / 1000.0;

  const uint32_t family = CPU_GetProcessorFamily();
  const uint32_t features = CPU_GetProcessorFeatures();
  auto ours = [&] {
    return static_cast<double>(
        tarnel::MeasureFrequency(tarnel::realClock, tarnel::realScheduler, family, features).normFreq);
  };
  auto theirs = [&] { return static_cast<double>(cpu_clock_measure(millis, kLibcpuidQuadCheck)); };

  bench::PrintNote(bench::Format("kernel TSC frequency: %.3f MHz, from ", tscMhz) + tsc.source);
  bench::PrintNote("speed: " + std::to_string(runs) + " measurements per method and load; ours is " +
                   "tarnel::MeasureFrequency(family " + std::to_string(family) + ", features with the TSC bit)");

  const Runs oursQuiet = Repeat(runs, tscMhz, ours);
  const Runs theirsQuiet = Repeat(runs, tscMhz, theirs);
  PrintLoad("quiet", oursQuiet, theirsQuiet, millis);

  unsigned busyCount;
  Runs oursBusy, theirsBusy;
  {
    BusyCores busy;
    busyCount = busy.Count();
    oursBusy = Repeat(runs, tscMhz, ours);
    theirsBusy = Repeat(runs, tscMhz, theirs);
  }
  PrintLoad("every core busy (" + std::to_string(busyCount) + " spinning threads)", oursBusy, theirsBusy, millis);

  bench::PrintRow("3", "CPU_GetProcessorSpeed on this machine", std::to_string(CPU_GetProcessorSpeed()) + " MHz",
                  bench::Format("kernel TSC %.3f MHz", tscMhz), "",
                  "not measured here: a non-Intel processor takes the recorded speed (cpufreq, else /proc/cpuinfo cpu MHz)");
  return 0;
}
