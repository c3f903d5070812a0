// The host's own copy of the rule that turns a recorded clock speed into the
// marketed speed the library reports: the first marketed speed, in ascending
// order, whose deviation relative to the recorded speed is within that
// entry's tolerance; a speed near none of them is reported unchanged.
#pragma once

#include <cstdint>

namespace tarnel::hosts {

// Marketed speeds in MHz, ascending; the search walks all of them.
constexpr int32_t kMarketedSpeeds[] = {
    60,  66,  75,  90,  100, 120, 133, 150, 166, 180, 200, 233, 250, 266, 300, 333, 350, 366, 400,
    433, 450, 466, 500, 533, 550, 600, 650, 666, 700, 733, 750, 800, 850, 866, 900, 933, 950, 1000,
};
static_assert(sizeof kMarketedSpeeds / sizeof kMarketedSpeeds[0] == 38);

// The entry decides the tolerance: the wider one up to 400 MHz, 400 included.
constexpr int32_t kWideToleranceCeiling = 400;
constexpr double kWideTolerance = 0.025;
constexpr double kNarrowTolerance = 0.015;

constexpr double ToleranceOf(int32_t entry) {
  return entry <= kWideToleranceCeiling ? kWideTolerance : kNarrowTolerance;
}

// 0 for a speed of 0 or below.
constexpr int32_t MarketedSpeedFor(int32_t recorded) {
  if (recorded <= 0) return 0;
  for (int32_t entry : kMarketedSpeeds) {
    const int32_t difference = recorded > entry ? recorded - entry : entry - recorded;
    if (difference / static_cast<double>(recorded) <= ToleranceOf(entry)) return entry;
  }
  return recorded;
}

// The rule, checked where it is written down: ties go to the smaller entry.
static_assert(MarketedSpeedFor(448) == 450);
static_assert(MarketedSpeedFor(410) == 400 && MarketedSpeedFor(411) == 411);
static_assert(MarketedSpeedFor(659) == 650 && MarketedSpeedFor(947) == 933);
static_assert(MarketedSpeedFor(1015) == 1000 && MarketedSpeedFor(1016) == 1016);
static_assert(MarketedSpeedFor(-1) == 0);

}  // namespace tarnel::hosts
