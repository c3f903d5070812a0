// NormalizeSpeed: a speed within tolerance of a marketed speed becomes the
// first (smallest) such marketed speed; anything else is returned as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "speed/speed.h"

namespace tarnel {
namespace {

class NormalizeSpeedTest : public ::testing::Test {
 protected:
  int32_t Normalize(int32_t raw) { return NormalizeSpeed(raw); }
};

struct NormalizeCase {
  int32_t raw;
  int32_t expected;
};

void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.raw << " MHz"; }

class NormalizeTableTest : public NormalizeSpeedTest, public ::testing::WithParamInterface<NormalizeCase> {};

TEST_P(NormalizeTableTest, Normalises) {
  EXPECT_EQ(Normalize(GetParam().raw), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, NormalizeTableTest,
    ::testing::Values(
        // raw          expected
        // The entry decides the tolerance: 400 takes 2.5 % even for 410.
        NormalizeCase{410,  400},  // 10 / 410 = 0.0244
        NormalizeCase{411,  411},  // 11 / 411 = 0.0268
        // The divisor is the speed given, not the entry: 10 / 400 would match.
        NormalizeCase{390,  390},  // 10 / 390 = 0.0256
        NormalizeCase{391,  400},
        NormalizeCase{59,   60},
        NormalizeCase{61,   60},
        NormalizeCase{58,   58},
        NormalizeCase{62,   62},
        NormalizeCase{986,  1000},
        NormalizeCase{1015, 1000},
        NormalizeCase{985,  985},
        NormalizeCase{1016, 1016},
        NormalizeCase{2445, 2445},
        // Within tolerance of two entries: the smaller one wins.
        NormalizeCase{358,  350},
        NormalizeCase{359,  366},  // 9 / 359 is just past 350's 2.5 %
        NormalizeCase{656,  650},
        NormalizeCase{657,  650},
        NormalizeCase{658,  650},
        NormalizeCase{659,  650},
        NormalizeCase{660,  666},
        NormalizeCase{739,  733},
        NormalizeCase{744,  733},
        NormalizeCase{745,  750},
        NormalizeCase{854,  850},
        NormalizeCase{858,  850},
        NormalizeCase{862,  850},
        NormalizeCase{863,  866},
        NormalizeCase{936,  933},
        NormalizeCase{947,  933},
        NormalizeCase{948,  950},
        // Examples from measurements and the registry.
        NormalizeCase{298,  300},
        NormalizeCase{448,  450},
        NormalizeCase{65,   66},
        NormalizeCase{1,    1},
        // 0 and below give 0; the largest speed is returned as it is.
        NormalizeCase{0,    0},
        NormalizeCase{-1,   0},
        NormalizeCase{-450, 0},
        NormalizeCase{std::numeric_limits<int32_t>::min(), 0},
        NormalizeCase{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}));

TEST_F(NormalizeSpeedTest, EveryMarketedSpeedNormalisesToItself) {
  for (int32_t standard : StandardSpeeds) EXPECT_EQ(Normalize(standard), standard);
}

// The marketed speeds and their tolerances, written out here independently
// of the library's table.
struct Marketed {
  int32_t mhz;
  double tolerance;
};
constexpr Marketed kMarketed[] = {
    // MHz  tolerance
    {60, 0.025},  {66, 0.025},  {75, 0.025},  {90, 0.025},  {100, 0.025}, {120, 0.025}, {133, 0.025},
    {150, 0.025}, {166, 0.025}, {180, 0.025}, {200, 0.025}, {233, 0.025}, {250, 0.025}, {266, 0.025},
    {300, 0.025}, {333, 0.025}, {350, 0.025}, {366, 0.025}, {400, 0.025}, {433, 0.015}, {450, 0.015},
    {466, 0.015}, {500, 0.015}, {533, 0.015}, {550, 0.015}, {600, 0.015}, {650, 0.015}, {666, 0.015},
    {700, 0.015}, {733, 0.015}, {750, 0.015}, {800, 0.015}, {850, 0.015}, {866, 0.015}, {900, 0.015},
    {933, 0.015}, {950, 0.015}, {1000, 0.015},
};

// The tolerance test as it reads in floating point: the deviation relative
// to the speed given, in double precision, at most the entry's tolerance.
int32_t NormalizeInDoublePrecision(int32_t raw) {
  if (raw <= 0) return 0;
  for (const Marketed& m : kMarketed) {
    const double deviation = std::fabs(static_cast<double>(raw) - m.mhz) / static_cast<double>(raw);
    if (deviation <= m.tolerance) return m.mhz;
  }
  return raw;
}

// The library decides in integer arithmetic; it must agree with the
// floating-point formula everywhere a processor's speed can lie.
TEST_F(NormalizeSpeedTest, IntegerTestAgreesWithDoublePrecisionForEveryWholeSpeedUpTo100000) {
  for (int32_t raw = 1; raw <= 100000; ++raw) {
    ASSERT_EQ(Normalize(raw), NormalizeInDoublePrecision(raw)) << raw << " MHz";
  }
}

// The speeds on either side of every tolerance edge, S / (1 + T) and
// S / (1 - T), and the extremes of the 32-bit range.
TEST_F(NormalizeSpeedTest, IntegerTestAgreesWithDoublePrecisionAtEveryToleranceEdge) {
  std::vector<int32_t> speeds = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() - 1,
                                 1 << 30, 100001, 0, -1, std::numeric_limits<int32_t>::min()};
  for (const Marketed& m : kMarketed) {
    for (double edge : {m.mhz / (1 + m.tolerance), m.mhz / (1 - m.tolerance)}) {
      const auto near = static_cast<int32_t>(edge);
      for (int32_t raw = near - 2; raw <= near + 2; ++raw) speeds.push_back(raw);
    }
  }
  for (int32_t raw : speeds) EXPECT_EQ(Normalize(raw), NormalizeInDoublePrecision(raw)) << raw << " MHz";
}

}  // namespace
}  // namespace tarnel
