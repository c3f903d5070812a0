// NormalizeSpeed: a speed within tolerance of a marketed speed becomes the
// first (smallest) such marketed speed; anything else is returned as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>

#include "interface/cpu_info.h"
#include "simulated_test.h"
#include "speed/speed.h"

namespace tarnel {
namespace {

class NormalizeSpeedTest : public SimulatedTest {
 protected:
  int32_t Normalize(int32_t raw) { return CpuInfo().NormalizeSpeed(raw); }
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

// The marketed speeds and their tolerances in thousandths, written out here
// independently of the library's table.
struct Marketed {
  int32_t mhz;
  int32_t toleranceThousandths;
};
constexpr Marketed kMarketed[] = {
    // MHz  tolerance (thousandths)
    {60, 25},   {66, 25},   {75, 25},   {90, 25},   {100, 25},  {120, 25},  {133, 25},  {150, 25},
    {166, 25},  {180, 25},  {200, 25},  {233, 25},  {250, 25},  {266, 25},  {300, 25},  {333, 25},
    {350, 25},  {366, 25},  {400, 25},  {433, 15},  {450, 15},  {466, 15},  {500, 15},  {533, 15},
    {550, 15},  {600, 15},  {650, 15},  {666, 15},  {700, 15},  {733, 15},  {750, 15},  {800, 15},
    {850, 15},  {866, 15},  {900, 15},  {933, 15},  {950, 15},  {1000, 15},
};

// |raw - S| / raw <= tolerance in exact integer arithmetic.
int32_t ExactNormalize(int32_t raw) {
  for (const Marketed& m : kMarketed) {
    if (int64_t{std::abs(raw - m.mhz)} * 1000 <= int64_t{m.toleranceThousandths} * raw) return m.mhz;
  }
  return raw;
}

TEST_F(NormalizeSpeedTest, FloatingPointAgreesWithExactArithmeticForEveryWholeSpeed) {
  // No whole speed lies exactly on a tolerance, so the double-precision test
  // must give what exact arithmetic gives, on x87 as on SSE.
  CpuInfo info;
  for (int32_t raw = 1; raw <= 3000; ++raw) {
    ASSERT_EQ(info.NormalizeSpeed(raw), ExactNormalize(raw)) << raw << " MHz";
  }
}

}  // namespace
}  // namespace tarnel
