// What the speed export can tell of its decisions, as it makes them: the
// trace that `tarnelcpu --explain` reads. Its steps are written once, as
// templates on their trace (traced_speed.h); the libraries run them with
// NoSpeedTrace, whose calls are empty and leave no instruction behind. The
// measurement itself is traced by what it returns and the method MethodFor
// (measure.h) chose for it.
#pragma once

#include <cstdint>

#include "identify/vendors/vendor_table.h"
#include "speed/measure.h"

namespace tarnel {

// A branch of the speed export.
enum class SpeedStep : uint8_t {
  kKeyNotOpened,  // processor 0's key cannot be opened: no registry speed
  kNoValueRead,   // the key opened, but no value name gave a number
  kNotMeasured,   // no registry speed, and the vendor's clock is not measured: 0
  kMeasured,      // no registry speed, and the vendor's clock is measured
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
  // A measurement: the method MethodFor chose, and what it gave.
  constexpr void Measured(MeasureMethod, const FreqInfo&) {}
  // The normalisation of a speed: what it gave, and for a marketed speed
  // within tolerance the tolerance of its entry, in thousandths (0: none).
  constexpr void Normalized(int32_t, int32_t, uint32_t) {}
};

}  // namespace tarnel
