// Measuring the clock frequency: by the time-stamp counter where the
// processor has one, otherwise by timing a loop of known clock count, both
// against the high-resolution performance counter.
#pragma once

#include <cstdint>

#include "identify/decoding.h"
#include "platform/clock.h"
#include "platform/scheduler.h"

namespace tarnel {

// One measurement. All four fields 0 means nothing was measured.
struct FreqInfo {
  uint32_t cycles;    // processor clocks in the measured interval
  uint32_t micros;    // length of the interval in microseconds
  uint32_t rawFreq;   // cycles / micros, rounded down (MHz)
  uint32_t normFreq;  // cycles / micros, rounded by the method's rule (MHz)
};

constexpr FreqInfo kNothingMeasured = {0, 0, 0, 0};

// Clocks that one iteration of the timing loop takes, by family 0 to 11; 0 is
// a family the loop does not measure.
constexpr uint32_t FamilyLoopClocks[12] = {
    // 0  1  2  3    4   5   6   7   8   9   10  11
    0, 0, 0, 115, 47, 43, 38, 38, 38, 38, 38, 38,
};
constexpr uint32_t kLoopIterations = 4000;

// How a processor's clock is measured: the time-stamp counter whenever
// `features` reports one (leaf 1 EDX bit 4), else the timing loop for the
// families FamilyLoopClocks covers, else not at all (families 0 to 2 have no
// loop clock count; 12 to 15 lie beyond the table).
enum class MeasureMethod : uint8_t { kTimeStamp, kLoopTiming, kNone };
constexpr MeasureMethod MethodFor(uint32_t family, uint32_t features) {
  if ((features & kTimeStampBit) != 0) return MeasureMethod::kTimeStamp;
  if (family >= sizeof FamilyLoopClocks / sizeof FamilyLoopClocks[0] || FamilyLoopClocks[family] == 0) {
    return MeasureMethod::kNone;
  }
  return MeasureMethod::kLoopTiming;
}
// The clocks of the whole timing loop for a family the loop measures.
constexpr uint32_t LoopCyclesFor(uint32_t family) { return FamilyLoopClocks[family] * kLoopIterations; }

// Each measures with `clock`, on the calling thread.
// The method MethodFor picks.
FreqInfo MeasureFrequency(Clock& clock, Scheduler& scheduler, uint32_t family, uint32_t features);
// Times the fixed loop, whose whole run takes `cycles` clocks; fastest of 10 runs.
FreqInfo MeasureByLoopTiming(Clock& clock, uint32_t cycles);
// Counts time-stamp cycles over windows of at least 1000 counter ticks, at a
// priority `scheduler` raises, until three trials agree or 20 have run.
FreqInfo MeasureByTimeStamp(Clock& clock, Scheduler& scheduler);

// A wait that has read the counter this often without reaching its mark has
// a counter that stopped; the measurement gives up rather than hold the
// thread. Real windows end after a few thousand reads.
constexpr uint32_t kMaxReadsPerWait = 1u << 24;

}  // namespace tarnel
