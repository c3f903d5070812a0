#include "speed/measure.h"

#include <initializer_list>

#include "identify/decoding.h"
#include "speed/wide_division.h"

namespace tarnel {

namespace {

constexpr uint32_t kSettlingTicks = 50;
constexpr uint32_t kWindowTicks = 1000;
constexpr int32_t kFirstAgreementTrial = 3;
constexpr int32_t kLastTrial = 20;
constexpr int32_t kAgreementBound = 3;
constexpr uint32_t kLoopRuns = 10;
constexpr uint32_t kFinalRoundingDigit = 6;
constexpr uint64_t kMicrosPerTenthOfSecond = 100000;  // ticks * 1e5 / (F / 10) is microseconds

uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }

bool FitsIn32(uint64_t value) { return value <= 0xFFFFFFFFu; }

// A tenth of the counter's frequency, the divisor that turns ticks into
// microseconds; 0, with which nothing is measured, below 10 counts a second
// and for a frequency of 2^32 or more, which 32 bits cannot hold: its low
// word would stand for a far slower counter (a 4.5 GHz counter for one of
// 205 MHz) and give a speed that is plainly wrong.
uint32_t CounterTenth(uint64_t frequency) { return FitsIn32(frequency) ? Low32(frequency) / 10 : 0; }

// The quotient rounded to nearest: up only when the remainder exceeds half the
// divisor, half rounded down, so an exact half rounds down.
uint64_t DivideRounded(uint64_t dividend, uint32_t divisor) {
  const WideQuotient q = DivideWide(dividend, divisor);
  return q.quotient + (q.remainder > divisor / 2 ? 1 : 0);
}

// Ticks of a counter running at `ticksPerTenthMicro` (F / 10) as microseconds.
// Formed in 64 bits, so a window stretched by preemption cannot wrap.
struct Microseconds {
  uint64_t roundedDown;
  uint64_t rounded;
};
Microseconds TicksToMicros(uint32_t ticks, uint32_t counterTenth) {
  const uint64_t scaled = static_cast<uint64_t>(ticks) * kMicrosPerTenthOfSecond;
  const WideQuotient q = DivideWide(scaled, counterTenth);
  return {q.quotient, q.quotient + (q.remainder > counterTenth / 2 ? 1 : 0)};
}

// The last three trial results agree when each lies within 1 MHz of their
// mean: 3r - S between -3 and 3, in signed 32-bit arithmetic.
bool TrialsAgree(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t sum = a + b + c;
  for (uint32_t r : {a, b, c}) {
    const int32_t deviation = static_cast<int32_t>(3 * r - sum);  // modulo 2^32, read as signed
    if (deviation < -kAgreementBound || deviation > kAgreementBound) return false;
  }
  return true;
}

// The final result: rawFreq is C / U rounded down; normFreq rounds up only when
// the first two decimals of C / U are .56 or more. The products are 64-bit.
FreqInfo FromTotals(uint32_t totalCycles, uint32_t totalMicros) {
  const uint64_t c = totalCycles;
  const uint32_t raw = totalCycles / totalMicros;
  uint64_t tenths = DivideWide(10 * c, totalMicros).quotient;
  const uint64_t hundredths = DivideWide(100 * c, totalMicros).quotient;
  if (hundredths - 10 * tenths >= kFinalRoundingDigit) ++tenths;
  const uint32_t norm = (tenths - 10 * static_cast<uint64_t>(raw) >= kFinalRoundingDigit) ? raw + 1 : raw;
  return {totalCycles, totalMicros, raw, norm};
}

// The middle one of `count` trial results (the lower of the two middle ones
// for an even count).
uint32_t MedianOf(const uint32_t* results, int32_t count) {
  uint32_t sorted[kLastTrial];
  for (int32_t i = 0; i < count; ++i) {
    int32_t j = i;
    for (; j > 0 && sorted[j - 1] > results[i]; --j) sorted[j] = sorted[j - 1];
    sorted[j] = results[i];
  }
  return sorted[(count - 1) / 2];
}

// The totals cover every trial, so one window in which the clocks disagreed
// grossly (a counter that jumped while the time stamp did not) can drag the
// figure far from what nearly every trial measured. Such a figure is no
// measurement: it must lie within a factor of two of the median trial.
bool AgreesWithTheTrials(uint32_t frequency, uint32_t median) {
  const uint64_t f = frequency;
  const uint64_t m = median;
  return 2 * f >= m && f <= 2 * m;
}

struct TrialReading {
  bool complete;  // false: the counter stopped and a wait gave up
  uint32_t ticks;
  uint32_t cycles;
};

// Steps 2 to 7 of a trial: the settling wait and the window, at raised
// priority. The priority is back at the value read before this returns.
TrialReading TimeOneWindow(Clock& clock, Scheduler& scheduler, ThreadHandle thread) {
  const uint32_t trialStart = Low32(clock.QueryCounter());
  uint32_t current = trialStart;

  const int32_t priority = scheduler.GetThreadPriority(thread);
  const bool raised = priority != kPriorityErrorReturn;
  if (raised) scheduler.SetThreadPriority(thread, kPriorityTimeCritical);

  uint32_t startStamp = 0;
  uint32_t reads = 0;
  while (current - trialStart < kSettlingTicks && reads < kMaxReadsPerWait) {  // differences wrap correctly
    const CounterAndStamp reading = clock.QueryCounterThenStamp();
    current = Low32(reading.counter);
    startStamp = Low32(reading.stamp);
    ++reads;
  }
  bool complete = current - trialStart >= kSettlingTicks;

  const uint32_t windowStart = current;
  uint32_t endStamp = startStamp;
  if (complete) {
    reads = 0;
    do {
      const CounterAndStamp reading = clock.QueryCounterThenStamp();
      current = Low32(reading.counter);
      endStamp = Low32(reading.stamp);
      ++reads;
    } while (current - windowStart < kWindowTicks && reads < kMaxReadsPerWait);
    complete = current - windowStart >= kWindowTicks;
  }

  if (raised) scheduler.SetThreadPriority(thread, priority);
  return {complete, current - windowStart, endStamp - startStamp};
}

}  // namespace

FreqInfo MeasureFrequency(Clock& clock, Scheduler& scheduler, uint32_t family, uint32_t features) {
  const MeasureMethod method = MethodFor(family, features);
  if (method == MeasureMethod::kTimeStamp) return MeasureByTimeStamp(clock, scheduler);
  if (method == MeasureMethod::kNone) return kNothingMeasured;
  return MeasureByLoopTiming(clock, LoopCyclesFor(family));
}

FreqInfo MeasureByLoopTiming(Clock& clock, uint32_t cycles) {
  uint64_t frequency;
  if (!clock.QueryCounterFrequency(&frequency)) return kNothingMeasured;
  const uint32_t counterTenth = CounterTenth(frequency);
  if (counterTenth == 0) return kNothingMeasured;

  // The fastest of the runs is the one no interrupt or preemption lengthened.
  uint32_t fastest = 0xFFFFFFFF;
  for (uint32_t run = 0; run < kLoopRuns; ++run) {
    const uint32_t start = Low32(clock.QueryCounter());
    clock.RunTimingLoop();
    const uint32_t end = Low32(clock.QueryCounter());
    const uint32_t elapsed = end - start;  // wraps correctly
    if (elapsed < fastest) fastest = elapsed;
  }

  const uint64_t micros = TicksToMicros(fastest, counterTenth).rounded;
  if (micros == 0 || !FitsIn32(micros)) return kNothingMeasured;
  const uint32_t us = static_cast<uint32_t>(micros);
  const uint32_t raw = cycles / us;
  return {cycles, us, raw, static_cast<uint32_t>(DivideRounded(cycles, us))};
}

FreqInfo MeasureByTimeStamp(Clock& clock, Scheduler& scheduler) {
  const ThreadHandle thread = scheduler.CurrentThread();
  uint64_t frequency;
  if (!clock.QueryCounterFrequency(&frequency)) return kNothingMeasured;
  const uint32_t counterTenth = CounterTenth(frequency);
  if (counterTenth == 0) return kNothingMeasured;

  uint32_t totalCycles = 0;
  uint64_t totalMicros = 0;
  uint32_t previous = 0;
  uint32_t beforePrevious = 0;
  uint32_t results[kLastTrial];
  int32_t trials = 0;
  for (int32_t trial = 1;; ++trial) {
    const TrialReading window = TimeOneWindow(clock, scheduler, thread);
    if (!window.complete) return kNothingMeasured;

    const Microseconds micros = TicksToMicros(window.ticks, counterTenth);
    if (micros.rounded == 0 || !FitsIn32(micros.rounded)) return kNothingMeasured;
    // The totals take the rounded-down count; the trial's own result the rounded one.
    totalCycles += window.cycles;
    totalMicros += micros.roundedDown;
    const uint32_t result = static_cast<uint32_t>(DivideRounded(window.cycles, static_cast<uint32_t>(micros.rounded)));
    results[trials++] = result;

    if (trial >= kLastTrial) break;
    if (trial >= kFirstAgreementTrial && TrialsAgree(result, previous, beforePrevious)) break;
    beforePrevious = previous;
    previous = result;
  }

  if (totalMicros == 0 || !FitsIn32(totalMicros)) return kNothingMeasured;
  const FreqInfo measured = FromTotals(totalCycles, static_cast<uint32_t>(totalMicros));
  if (!AgreesWithTheTrials(measured.normFreq, MedianOf(results, trials))) return kNothingMeasured;
  return measured;
}

}  // namespace tarnel
