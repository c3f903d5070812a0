// What the speed export and the measurement can tell of their decisions, as
// they make them: the trace that `tarnelcpu --explain` reads. The functions
// are written once, as templates on their trace (traced_speed.h,
// traced_measure.h); the libraries run them with NoSpeedTrace, whose calls
// are empty and leave no instruction behind.
#pragma once

#include <cstdint>

#include "identify/vendors/vendor_table.h"
#include "speed/measure.h"

namespace tarnel {

// A branch of the speed export or of the measurement.
enum class SpeedStep : uint8_t {
  kKeyNotOpened,       // processor 0's key cannot be opened: no registry speed
  kNoValueRead,        // the key opened, but no value name gave a number
  kNotMeasured,        // no registry speed, and the vendor's clock is not measured: 0
  kMeasured,           // no registry speed, and the vendor's clock is measured
  kByTimeStamp,        // the features report a time-stamp counter (leaf 1 EDX bit 4)
  kByLoop,             // no time-stamp counter: the timing loop of the family
  kNoLoopClocks,       // no time-stamp counter, and no loop clock count for the family: nothing measured
  kCounterUnavailable, // the performance counter's frequency query failed: nothing measured
  kCounterUnusable,    // a counter below 10 counts a second or of 2^32 or more: nothing measured
  kWaitGaveUp,         // the counter stopped inside a wait: nothing measured
  kNoMicroseconds,     // a window of 0 microseconds, or of more than 32 bits: nothing measured
  kFarFromTrials,      // the totals lie more than a factor of 2 from the median trial: nothing measured
  kTrialsAgreed,       // the last three trial results lie within 1 MHz of their mean
  kLastTrial,          // the 20th trial ends the measurement
};

// The trace of the libraries: it records nothing and costs nothing.
struct NoSpeedTrace {
  static constexpr bool kRecords = false;
  constexpr void Step(SpeedStep) {}
  // A speed found before, answered at once.
  constexpr void Cached(int32_t) {}
  // One query of a value name: whether it succeeded, the type and length of
  // its data, and whether they hold a number (and which).
  constexpr void RegistryQuery(const char*, bool, uint32_t, uint32_t, bool, int32_t) {}
  // The row the vendor string matched (null: no row), when kRecords asks for it.
  constexpr void Vendor(const VendorRow*) {}
  constexpr void CounterFrequency(uint64_t) {}
  // The loop's clocks per iteration for the family.
  constexpr void LoopClocks(uint32_t, uint32_t) {}
  // The fastest of the loop's runs, in counter ticks and in microseconds.
  constexpr void FastestRun(uint32_t, uint64_t) {}
  // One time-stamp trial: its ticks and cycles, its microseconds (rounded
  // down and rounded to nearest) and its result in MHz.
  constexpr void Trial(uint32_t, uint32_t, uint64_t, uint64_t, uint32_t) {}
  constexpr void Measured(const FreqInfo&) {}
  // The normalisation of a speed: what it gave, and for a marketed speed
  // within tolerance the tolerance of its entry, in thousandths (0: none).
  constexpr void Normalized(int32_t, int32_t, uint32_t) {}
};

}  // namespace tarnel
