// Reading the clock speed the Linux kernel records: the sysfs kHz files and
// the "cpu MHz" line of /proc/cpuinfo, and the order in which they are tried.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "platform/linux/kernel_speed.h"

namespace tarnel::linux_services {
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

// The sources in their order, each present or not, under a scratch root.
struct SourcesCase {
  const char* label;
  std::optional<std::string> baseFrequency;   // kHz
  std::optional<std::string> cpuinfoMaxFreq;  // kHz
  std::optional<std::string> cpuinfo;
  bool found;
  int32_t mhz;                   // when found
  const char* source = nullptr;  // the source named, where the case says
};

void PrintTo(const SourcesCase& c, std::ostream* os) { *os << c.label; }

const std::optional<std::string> kAbsent;

std::string CpuinfoWith(const char* megahertz) {
  return std::string("processor\t: 0\nvendor_id\t: GenuineIntel\ncpu MHz\t\t: ") + megahertz + "\n\n";
}

class SpeedSourcesTest : public ::testing::TestWithParam<SourcesCase> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-speed-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void Write(const char* path, const std::optional<std::string>& text) {
    if (!text) return;
    const std::filesystem::path file = root_ / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << *text;
  }

  std::filesystem::path root_;
};

TEST_P(SpeedSourcesTest, TakesTheFirstThatRecordsASpeed) {
  const SourcesCase& c = GetParam();
  Write("sys/devices/system/cpu/cpu0/cpufreq/base_frequency", c.baseFrequency);
  Write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", c.cpuinfoMaxFreq);
  Write("proc/cpuinfo", c.cpuinfo);
  int32_t mhz = -7;
  ASSERT_EQ(ReadProcessorZeroMegahertzUnder(root_.c_str(), &mhz), c.found);
  EXPECT_EQ(mhz, c.found ? c.mhz : -7);
  // The source that recorded it is named, as the list names it.
  const char* source = ProcessorZeroSpeedSourceUnder(root_.c_str(), &mhz);
  EXPECT_EQ(source != nullptr, c.found);
  if (c.source != nullptr && source != nullptr) {
    EXPECT_STREQ(source, c.source);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SpeedSourcesTest,
    ::testing::Values(
        // label                       base_frequency  cpuinfo_max_freq  cpuinfo                 found  MHz
        SourcesCase{"BaseFrequency",   "2400000\n",    "3500000\n",      CpuinfoWith("1200.000"), true,  2400,
                    "/sys/devices/system/cpu/cpu0/cpufreq/base_frequency"},
        SourcesCase{"MaxFrequency",    kAbsent,        "3500000\n",      CpuinfoWith("1200.000"), true,  3500,
                    "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"},
        SourcesCase{"Cpuinfo",         kAbsent,        kAbsent,          CpuinfoWith("2445.404"), true,  2445,
                    "/proc/cpuinfo"},
        SourcesCase{"None",            kAbsent,        kAbsent,          kAbsent,                false, 0},
        SourcesCase{"UnreadableBase",  "unknown\n",    "3500000\n",      kAbsent,                true,  3500},
        SourcesCase{"EmptyBase",       "",             "3500000\n",      kAbsent,                true,  3500},
        // A source below 1 MHz records no speed; the next one is read.
        SourcesCase{"BaseZero",        "0\n",          "3500000\n",      kAbsent,                true,  3500},
        SourcesCase{"BaseOneKhz",      "1\n",          "3500000\n",      kAbsent,                true,  3500},
        SourcesCase{"BaseRoundsToZero", "499\n",       "3500000\n",      kAbsent,                true,  3500},
        SourcesCase{"BaseBelowOneMhz", "999\n",        "3500000\n",      kAbsent,                true,  3500},
        SourcesCase{"BaseOneMhz",      "1000\n",       "3500000\n",      kAbsent,                true,  1},
        SourcesCase{"BothZero",        "0\n",          "0\n",            CpuinfoWith("2445.404"), true,  2445,
                    "/proc/cpuinfo"},
        SourcesCase{"CpuinfoZero",     kAbsent,        kAbsent,          CpuinfoWith("0.000"),    false, 0},
        SourcesCase{"CpuinfoBelowOne", kAbsent,        kAbsent,          CpuinfoWith("0.999"),    false, 0},
        SourcesCase{"CpuinfoOne",      kAbsent,        kAbsent,          CpuinfoWith("1.000"),    true,  1},
        SourcesCase{"AllZero",         "0\n",          "0\n",            CpuinfoWith("0.000"),    false, 0}),
    [](const ::testing::TestParamInfo<SourcesCase>& p) { return p.param.label; });

TEST(SpeedSourcesRootTest, ARootTooLongForAPathReadsNothing) {
  const std::string root(PATH_MAX, 'x');
  int32_t mhz = -7;
  EXPECT_FALSE(ReadProcessorZeroMegahertzUnder(root.c_str(), &mhz));
  EXPECT_EQ(mhz, -7);
}

}  // namespace
}  // namespace tarnel::linux_services
