// Helpers that script the simulated counters for the speed tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/simulated/simulated_machine.h"
#include "speed/measure.h"

namespace tarnel {

// Lets EXPECT_EQ compare and print whole results.
inline bool operator==(const FreqInfo& a, const FreqInfo& b) {
  return a.cycles == b.cycles && a.micros == b.micros && a.rawFreq == b.rawFreq && a.normFreq == b.normFreq;
}
inline void PrintTo(const FreqInfo& f, std::ostream* os) {
  *os << "{cycles " << f.cycles << ", micros " << f.micros << ", raw " << f.rawFreq << ", norm " << f.normFreq
      << "}";
}

constexpr uint32_t kTimeStampFeature = 0x00000010;  // leaf-1 EDX bit 4
constexpr uint64_t kOneMegahertz = 1000000;         // a counter whose ticks are microseconds
constexpr uint64_t kTenMegahertz = 10000000;        // ten ticks a microsecond, like the Linux counter

// Once a script is used up the simulated counter keeps advancing by these
// steps, so a measurement that reads more than the test scripted still ends
// quickly (each extra trial then measures 1000 MHz at 1 MHz) and the extra
// reads show up in the counts instead of hanging the test.
constexpr uint64_t kFallbackCounterStep = 1000;
constexpr uint64_t kFallbackStampStep = 1000000;

inline void UseFallbackSteps(SimulatedMachine& machine) {
  machine.counterStep = kFallbackCounterStep;
  machine.stampStep = kFallbackStampStep;
}

// Scripts the readings of MeasureByTimeStamp. A trial reads the counter once
// (its start, with no time stamp), then counter-and-stamp pairs until a
// reading is at least 50 ticks past the start (that reading and its stamp
// open the window), then pairs until a reading is at least 1000 ticks past
// the window start (that reading and its stamp close it).
class TimeStampScript {
 public:
  static constexpr uint64_t kSettlingTicks = 50;

  explicit TimeStampScript(SimulatedMachine& machine, uint64_t counter = 0x10000, uint64_t stamp = 0x1000000)
      : machine_(machine), counter_(counter), stamp_(stamp) {}

  // The plain counter reading that starts a trial.
  void Start(uint64_t counter) {
    machine_.counterScript.push_back(counter);
    counter_ = counter;
  }
  // A counter reading and the time stamp read right after it.
  void Pair(uint64_t counter, uint64_t stamp) {
    machine_.counterScript.push_back(counter);
    machine_.stampScript.push_back(stamp);
    counter_ = counter;
    stamp_ = stamp;
  }

  // One trial in the fewest reads: it starts a tick after the last reading,
  // settles in one read of exactly 50 ticks, and its window closes `ticks`
  // later, the time stamp having advanced by `cycles` across it.
  void Trial(uint32_t ticks, uint32_t cycles) {
    const uint64_t start = counter_ + 1;
    Start(start);
    Pair(start + kSettlingTicks, stamp_ + 12345);  // the stamp also runs while settling
    Pair(start + kSettlingTicks + ticks, stamp_ + cycles);
  }

  // At a 1 MHz counter: trials of 1000 ticks (1000 microseconds) whose
  // results are exactly these MHz.
  void TrialsWithResults(const std::vector<uint32_t>& mhz) {
    for (uint32_t result : mhz) Trial(1000, result * 1000);
  }

  uint64_t counter() const { return counter_; }
  uint64_t stamp() const { return stamp_; }

 private:
  SimulatedMachine& machine_;
  uint64_t counter_;
  uint64_t stamp_;
};

// Three trials that agree and whose totals are exactly `totalCycles` and
// `totalMicros`, at a counter of `ticksPerMicro` MHz. Each trial gets a third
// of the microseconds and of the cycles (the first ones the remainder), so the
// three trial results differ by at most 1 MHz.
inline void ScriptAgreeingTotals(SimulatedMachine& machine, uint32_t totalCycles, uint32_t totalMicros,
                                 uint32_t ticksPerMicro) {
  machine.counterFrequency = uint64_t{ticksPerMicro} * kOneMegahertz;
  TimeStampScript script(machine);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t micros = totalMicros / 3 + (i < totalMicros % 3 ? 1 : 0);
    const uint32_t cycles = totalCycles / 3 + (i < totalCycles % 3 ? 1 : 0);
    script.Trial(micros * ticksPerMicro, cycles);
  }
}

// Scripts the 10 runs of MeasureByLoopTiming: each run is a counter reading
// before the loop and one after it, `elapsed[i]` ticks apart.
inline void ScriptLoopRuns(SimulatedMachine& machine, const std::vector<uint32_t>& elapsed,
                           uint64_t firstStart = 0x5000) {
  uint64_t start = firstStart;
  for (uint32_t ticks : elapsed) {
    machine.counterScript.push_back(start);
    machine.counterScript.push_back(start + ticks);
    start += ticks + 100;
  }
}

}  // namespace tarnel
