// Clocks that misbehave: a performance counter that stops, runs backwards,
// jumps, or claims more than 10^9 counts a second; a time-stamp counter that
// stops or wraps. Every measurement must come back (each wait gives up after
// a bounded number of counter reads), with either nothing measured or a
// sane figure, and with the thread's priority back where it was.
//
// The simulated clock: each counter reading is one microsecond after the last
// (10 counts of a 10 MHz counter), and the time stamp read with it has moved
// on by 2445 cycles, a 2445 MHz processor. A case changes what it must.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "identify/detection_pass.h"
#include "simulated_test.h"
#include "speed/measure.h"
#include "speed/speed.h"

namespace tarnel {
namespace {

constexpr uint64_t kCounterHz = 10000000;
constexpr uint64_t kTicksPerRead = 10;
constexpr uint64_t kStampsPerRead = 2445;
constexpr uint32_t kProcessorMhz = 2445;
constexpr uint64_t kCounterStart = 1000000;
constexpr int32_t kOwnPriority = 7;
constexpr uint32_t kMostTrials = 20;
// Counter reads in one trial of a sane clock: the trial start, 5 to settle
// (50 ticks), 100 for the window (1000 ticks).
constexpr uint32_t kReadsPerTrial = 1 + 5 + 100;
constexpr uint64_t kOneSecondOfTicks = kCounterHz;
constexpr uint64_t kTimeStampBit = 0x10;

// A wait on a stopped counter reads it 2^24 times before it gives up. That
// involves no second thread, so ThreadSanitizer has nothing to find in it,
// and under it those reads take tens of seconds; the other builds run it.
#if defined(__SANITIZE_THREAD__)  // GCC
#define TARNEL_THREAD_SANITIZER 1
#elif defined(__has_feature)  // Clang
#if __has_feature(thread_sanitizer)
#define TARNEL_THREAD_SANITIZER 1
#endif
#endif
#ifdef TARNEL_THREAD_SANITIZER
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
constexpr const char* kSkippedUnderThreadSanitizer = "a stopped counter: run in the builds without ThreadSanitizer";

// The first `reads` counter readings of the sane clock.
std::deque<uint64_t> SaneReadings(uint32_t reads) {
  std::deque<uint64_t> readings;
  for (uint32_t i = 0; i < reads; ++i) readings.push_back(kCounterStart + i * kTicksPerRead);
  return readings;
}

uint64_t Backwards(uint64_t step) { return ~step + 1; }  // added modulo 2^64: a step back

// What a case must give: exactly the processor's speed (a wrap, or a clock
// that is odd but still right), or nothing measured or a sane figure.
enum class Outcome { kExactly, kNothingOrSane };

struct HostileClock {
  const char* label;
  std::function<void(SimulatedMachine&)> setUp;
  uint32_t trueMhz;  // where a sane result lies; 0 when the time stamp does not move
  Outcome outcome;
  bool counterStops = false;  // a wait runs to its bound of counter reads
};

void PrintTo(const HostileClock& c, std::ostream* os) { *os << c.label; }

const HostileClock kHostileClocks[] = {
    // label                                                    clock                 truth   outcome
    {"the sane clock itself", [](SimulatedMachine&) {}, kProcessorMhz, Outcome::kExactly},
    {"counter stopped from the start: the settling wait gives up", [](SimulatedMachine& m) { m.counterStep = 0; },
     kProcessorMhz, Outcome::kNothingOrSane, true},
    {"counter stops in the first window",
     [](SimulatedMachine& m) {
       m.counterScript = SaneReadings(1 + 5 + 50);
       m.counterStep = 0;
     },
     kProcessorMhz, Outcome::kNothingOrSane, true},
    {"counter stops in the second trial",
     [](SimulatedMachine& m) {
       m.counterScript = SaneReadings(kReadsPerTrial + 30);
       m.counterStep = 0;
     },
     kProcessorMhz, Outcome::kNothingOrSane, true},
    {"counter runs backwards", [](SimulatedMachine& m) { m.counterStep = Backwards(kTicksPerRead); },
     kProcessorMhz, Outcome::kNothingOrSane},
    {"counter jumps back in the first window",
     [](SimulatedMachine& m) {
       m.counterScript = SaneReadings(1 + 5 + 50);
       m.counterScript.push_back(m.counterScript.back() - 5000);
     },
     kProcessorMhz, Outcome::kNothingOrSane},
    {"counter jumps a second ahead in the settling wait",
     [](SimulatedMachine& m) {
       m.counterScript = SaneReadings(3);
       m.counterScript.push_back(m.counterScript.back() + kOneSecondOfTicks);
     },
     kProcessorMhz, Outcome::kExactly},
    {"counter's low word wraps in a window",
     [](SimulatedMachine& m) { m.counterScript = {0xFFFFFF00}; },
     kProcessorMhz, Outcome::kExactly},
    {"counter of 2*10^9 counts a second",
     [](SimulatedMachine& m) {
       m.counterFrequency = 2000000000;
       m.counterStep = 2000;
     },
     kProcessorMhz, Outcome::kExactly},
    {"counter of 4*10^9 counts a second: windows shorter than a microsecond",
     [](SimulatedMachine& m) {
       m.counterFrequency = 4000000000;
       m.counterStep = 400;   // a tenth of a microsecond a reading
       m.stampStep = 245;
     },
     kProcessorMhz, Outcome::kNothingOrSane},
    {"counter of 2^32 counts a second: more than 32 bits hold",
     [](SimulatedMachine& m) {
       m.counterFrequency = uint64_t{1} << 32;
       m.counterStep = 4295;
     },
     kProcessorMhz, Outcome::kNothingOrSane},
    {"counter of 9 counts a second", [](SimulatedMachine& m) { m.counterFrequency = 9; }, kProcessorMhz,
     Outcome::kNothingOrSane},
    {"time stamp stopped", [](SimulatedMachine& m) { m.stampStep = 0; }, 0, Outcome::kNothingOrSane},
    {"time stamp's low word wraps in a window", [](SimulatedMachine& m) { m.stampScript = {0xFFFFFFFF - 50000}; },
     kProcessorMhz, Outcome::kExactly},
};

bool NothingMeasured(const FreqInfo& f) { return f.cycles == 0 && f.micros == 0 && f.rawFreq == 0 && f.normFreq == 0; }

// Nothing measured, a figure of 0 MHz (which the speed export reports as no
// speed), or a figure within 1% of the truth.
::testing::AssertionResult NothingOrSane(const FreqInfo& f, uint32_t trueMhz) {
  if (NothingMeasured(f) || f.normFreq == 0) return ::testing::AssertionSuccess();
  const uint32_t deviation = f.normFreq > trueMhz ? f.normFreq - trueMhz : trueMhz - f.normFreq;
  if (trueMhz > 0 && deviation <= trueMhz / 100) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "measured " << f.normFreq << " MHz (raw " << f.rawFreq << ", " << f.cycles
                                       << " cycles in " << f.micros << " us) where the processor runs at "
                                       << trueMhz << " MHz";
}

// The four fields agree with one another: rawFreq is cycles / micros rounded
// down, and normFreq is that or one more.
::testing::AssertionResult Consistent(const FreqInfo& f) {
  if (NothingMeasured(f)) return ::testing::AssertionSuccess();
  if (f.micros == 0) return ::testing::AssertionFailure() << "a figure over 0 microseconds";
  if (f.rawFreq != f.cycles / f.micros) return ::testing::AssertionFailure() << "rawFreq is not cycles / micros";
  if (f.normFreq != f.rawFreq && f.normFreq != f.rawFreq + 1) {
    return ::testing::AssertionFailure() << "normFreq " << f.normFreq << " beside rawFreq " << f.rawFreq;
  }
  return ::testing::AssertionSuccess();
}

// The sane clock, and the check that every raise of the priority was undone.
class SimulatedClockTest : public SimulatedTest {
 protected:
  void SetUp() override {
    SimulatedTest::SetUp();
    machine.counterFrequency = kCounterHz;
    machine.counterScript = {kCounterStart};
    machine.counterStep = kTicksPerRead;
    machine.stampStep = kStampsPerRead;
    machine.threadPriority = kOwnPriority;
  }

  // Every raise to time-critical was followed by a return to the thread's own priority.
  void ExpectPriorityRestored() {
    EXPECT_EQ(machine.threadPriority, kOwnPriority);
    ASSERT_EQ(machine.prioritySets.size() % 2, 0u);
    for (size_t i = 0; i < machine.prioritySets.size(); i += 2) {
      EXPECT_EQ(machine.prioritySets[i], kPriorityTimeCritical) << "set " << i;
      EXPECT_EQ(machine.prioritySets[i + 1], kOwnPriority) << "set " << i + 1;
    }
  }
};

class HostileClockTest : public SimulatedClockTest, public ::testing::WithParamInterface<HostileClock> {
 protected:
  void SetUp() override {
    SimulatedClockTest::SetUp();
    GetParam().setUp(machine);
  }
};

TEST_P(HostileClockTest, TimeStampMeasurementReturnsNothingOrSane) {
  if (GetParam().counterStops && kUnderThreadSanitizer) GTEST_SKIP() << kSkippedUnderThreadSanitizer;
  const FreqInfo f = MeasureByTimeStamp(machine, machine);
  if (GetParam().outcome == Outcome::kExactly) {
    EXPECT_EQ(f.normFreq, GetParam().trueMhz);
  } else {
    EXPECT_TRUE(NothingOrSane(f, GetParam().trueMhz));
  }
  EXPECT_TRUE(Consistent(f));
  ExpectPriorityRestored();
  // Bounded: at most 20 trials, each of one reading and two bounded waits.
  EXPECT_LE(machine.counterReads, kMostTrials * (1 + 2 * kMaxReadsPerWait));
}

TEST_P(HostileClockTest, LoopTimingReturnsConsistentFigures) {
  const FreqInfo f = MeasureByLoopTiming(machine, FamilyLoopClocks[5] * kLoopIterations);
  EXPECT_TRUE(Consistent(f));
  EXPECT_TRUE(machine.prioritySets.empty()) << "the loop timing leaves the priority alone";
  EXPECT_EQ(machine.threadPriority, kOwnPriority);
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileClockTest, ::testing::ValuesIn(kHostileClocks));

// A counter that jumps ahead while the time stamp does not (as when a
// time-stamp counter halts in a sleep state and the performance counter runs
// on) gives one trial a result near 0 MHz. The final figure comes from the
// totals of every trial, agreed or not, so unchecked that one trial would drag
// it down to 1 MHz, a figure the speed export would cache for the life of the
// process. A figure that far from the median trial must give nothing.
TEST_F(SimulatedClockTest, CounterJumpInOneWindowLeavesNothingOrSane) {
  machine.counterScript = SaneReadings(1 + 5 + 50);
  machine.counterScript.push_back(machine.counterScript.back() + kOneSecondOfTicks);
  const FreqInfo f = MeasureByTimeStamp(machine, machine);
  EXPECT_TRUE(NothingOrSane(f, kProcessorMhz));
  EXPECT_TRUE(Consistent(f));
  ExpectPriorityRestored();
}

// Through the speed export's logic: an Intel processor without a recorded
// speed measures, and a counter that stopped gives a speed of 0 with the
// priority back where it was.
class StoppedCounterSpeedTest : public SimulatedTest {};

TEST_F(StoppedCounterSpeedTest, SpeedExportGivesZeroAndRestoresThePriority) {
  if (kUnderThreadSanitizer) GTEST_SKIP() << kSkippedUnderThreadSanitizer;
  machine.SetVendor("GenuineIntel", 1);
  machine.SetLeaf(1, 0x633, 0, 0, kTimeStampBit);
  machine.counterFrequency = kCounterHz;
  machine.counterStep = 0;
  machine.threadPriority = kOwnPriority;

  SpeedCache cache{0};
  EXPECT_EQ(GetProcessorSpeed(Detect(machine), machine, machine, machine, cache), 0);
  EXPECT_GT(machine.counterReads, kMaxReadsPerWait) << "the measurement did not wait for the counter";
  EXPECT_EQ(machine.threadPriority, kOwnPriority);
  EXPECT_EQ(machine.prioritySets, (std::vector<int32_t>{kPriorityTimeCritical, kOwnPriority}));
}

}  // namespace
}  // namespace tarnel
