// Reading the clock speed the Linux kernel records: the sysfs kHz files and
// the "cpu MHz" line of /proc/cpuinfo.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "platform/posix/kernel_speed.h"

namespace tarnel::posix {
namespace {

struct ParseCase {
  const char* label;
  const char* text;
  bool parsed;
  int32_t mhz;  // when parsed
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

class KilohertzTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(KilohertzTest, GivesWholeMegahertz) {
  const ParseCase& c = GetParam();
  int32_t mhz = -7;
  ASSERT_EQ(ParseKilohertz(c.text, &mhz), c.parsed);
  if (c.parsed) {
    EXPECT_EQ(mhz, c.mhz);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, KilohertzTest,
    ::testing::Values(
        // label                      text                    parsed  MHz
        ParseCase{"AsSysfsWritesIt",  "2400000\n",            true,   2400},
        ParseCase{"RoundsDown",       "2400499\n",            true,   2400},
        ParseCase{"RoundsHalfUp",     "2400500\n",            true,   2401},
        ParseCase{"LeadingBlanks",    " \t1800000",           true,   1800},
        ParseCase{"FractionOfAKhz",   "2400999.9",            true,   2401},
        ParseCase{"BelowHalfAMhz",    "499",                  true,   0},
        ParseCase{"HalfAMhz",         "500",                  true,   1},
        ParseCase{"Largest",          "2147483647000",        true,   2147483647},
        ParseCase{"TooLarge",         "2147483647500",        false,  0},
        ParseCase{"AbsurdlyLong",     "99999999999999999999999999", false, 0},
        ParseCase{"Empty",            "",                     false,  0},
        ParseCase{"OnlyANewline",     "\n",                   false,  0},
        ParseCase{"Negative",         "-2400000",             false,  0},
        ParseCase{"Garbage",          "unknown\n",            false,  0}),
    [](const ::testing::TestParamInfo<ParseCase>& p) { return p.param.label; });

class CpuinfoTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CpuinfoTest, GivesTheFirstProcessorsMegahertz) {
  const ParseCase& c = GetParam();
  int32_t mhz = -7;
  ASSERT_EQ(ParseCpuinfoMegahertz(c.text, &mhz), c.parsed);
  if (c.parsed) {
    EXPECT_EQ(mhz, c.mhz);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CpuinfoTest,
    ::testing::Values(
        ParseCase{"TypicalBlock",
                  "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 23\nmodel name\t: AMD EPYC\n"
                  "cpu MHz\t\t: 2445.404\ncache size\t: 512 KB\n\n",
                  true, 2445},
        ParseCase{"RoundsHalfUp", "processor\t: 0\ncpu MHz\t\t: 2445.500\n", true, 2446},
        ParseCase{"RoundsDown", "processor\t: 0\ncpu MHz\t\t: 2445.499\n", true, 2445},
        ParseCase{"WholeNumber", "processor\t: 0\ncpu MHz\t\t: 800\n", true, 800},
        ParseCase{"LastLineWithoutNewline", "processor\t: 0\ncpu MHz\t\t: 3000.000", true, 3000},
        ParseCase{"NoProcessorLine", "cpu MHz\t\t: 1200.000\n", true, 1200},
        // The first block's line counts, not a later block's.
        ParseCase{"SecondBlockDiffers",
                  "processor\t: 0\ncpu MHz\t\t: 2200.000\n\nprocessor\t: 1\ncpu MHz\t\t: 3400.000\n", true, 2200},
        ParseCase{"OnlyTheSecondBlockHasIt",
                  "processor\t: 0\nvendor_id\t: GenuineIntel\n\nprocessor\t: 1\ncpu MHz\t\t: 3400.000\n", false,
                  0},
        ParseCase{"MissingLine", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Something\n", false, 0},
        ParseCase{"Empty", "", false, 0},
        ParseCase{"GarbageValue", "processor\t: 0\ncpu MHz\t\t: unknown\n", false, 0},
        ParseCase{"NoColon", "processor\t: 0\ncpu MHz\t\t 2400.000\n", false, 0},
        ParseCase{"EmptyValue", "processor\t: 0\ncpu MHz\t\t:\n", false, 0}),
    [](const ::testing::TestParamInfo<ParseCase>& p) { return p.param.label; });

}  // namespace
}  // namespace tarnel::posix
