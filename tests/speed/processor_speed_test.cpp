// The speed export on the simulated machine: the cache, the registry reading,
// the vendor gate, the measurement and the normalisation of what they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "identify/detection_pass.h"
#include "simulated_test.h"
#include "speed/measure.h"
#include "speed/speed.h"
#include "speed_scripts.h"
#include "tarnelcpu.h"

namespace tarnel {
namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

constexpr uint32_t kPentiumIIISignature = 0x673;  // family 6
constexpr uint32_t kPentiumIIIFeatures = 0x0383FBFF;  // time-stamp counter among them
constexpr int32_t kOwnPriority = 1;

Bytes Dword(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

const Names kAllThreeNames = {"~MHz", "~Mhz", "~mhz"};

class ProcessorSpeedTest : public SimulatedTest {
 protected:
  void SetUp() override {
    SimulatedTest::SetUp();
    Processor("GenuineIntel", kPentiumIIISignature, kPentiumIIIFeatures);
    machine.counterFrequency = kOneMegahertz;
    machine.threadPriority = kOwnPriority;
    UseFallbackSteps(machine);  // an unscripted measurement gives 1000 MHz
  }

  void Processor(const char* vendor, uint32_t signature, uint32_t features) {
    machine.SetVendor(vendor, 1);
    machine.SetLeaf(1, signature, 0, 0, features);
  }
  void RegistryValue(const std::string& name, const Bytes& data) {
    machine.registryKeyPresent = true;
    machine.registryValues[name] = data;
  }
  // A measurement by time stamp whose normFreq is `mhz`.
  void MeasurementGives(uint32_t mhz) { TimeStampScript(machine).TrialsWithResults({mhz, mhz, mhz}); }
  // Runs the detection pass now, so that the counts that follow are the speed call's.
  void DetectNow() {
    record = Detect(machine);
    detected = true;
    machine.ClearCounts();
  }
  // The speed export's logic over this case's record, machine and cache; the
  // record is detected first when the case has not done so.
  int32_t Speed() {
    if (!detected) {
      record = Detect(machine);
      detected = true;
    }
    return GetProcessorSpeed(record, machine, machine, machine, cache);
  }

  ProcessorRecord record{};
  bool detected = false;
  SpeedCache cache{0};
};

// --- a registry value that can be read -------------------------------------------

struct RegistryCase {
  const char* label;
  std::map<std::string, RegistryValue> values;
  int32_t speed;
  Names queries;  // the value names asked for, in order
};

void PrintTo(const RegistryCase& c, std::ostream* os) { *os << c.label; }

class RegistrySpeedTest : public ProcessorSpeedTest, public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(RegistrySpeedTest, NormalisesTheValueAndNeverMeasures) {
  const RegistryCase& c = GetParam();
  machine.registryKeyPresent = true;
  machine.registryValues = c.values;
  DetectNow();

  EXPECT_EQ(Speed(), c.speed);

  EXPECT_EQ(cache.load(), c.speed);
  EXPECT_EQ(machine.registryQueries, c.queries);
  EXPECT_EQ(machine.registryOpens, 1u);
  EXPECT_EQ(machine.registryCloses, 1u);
  // A GenuineIntel processor with a time-stamp counter, yet no measurement.
  EXPECT_EQ(machine.frequencyQueries, 0u);
  EXPECT_EQ(machine.priorityReads, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegistrySpeedTest,
    ::testing::Values(
        RegistryCase{"NearAMarketedSpeed", {{"~MHz", Dword(448)}}, 450, {"~MHz"}},
        RegistryCase{"FarFromEveryMarketedSpeed", {{"~MHz", Dword(2445)}}, 2445, {"~MHz"}},
        // Data shorter than 4 bytes leaves the upper bytes of the buffer 0.
        RegistryCase{"TwoBytes", {{"~MHz", {0xC2, 0x01}}}, 450, {"~MHz"}},
        RegistryCase{"OneByte", {{"~MHz", {0x64}}}, 100, {"~MHz"}},
        RegistryCase{"ThreeBytes", {{"~MHz", {0x20, 0x03, 0x00}}}, 800, {"~MHz"}},
        // A value of 0 or below is read, gives 0, and is not measured around.
        RegistryCase{"NoData", {{"~MHz", {}}}, 0, {"~MHz"}},
        RegistryCase{"Zero", {{"~MHz", Dword(0)}}, 0, {"~MHz"}},
        RegistryCase{"MinusOne", {{"~MHz", {0xFF, 0xFF, 0xFF, 0xFF}}}, 0, {"~MHz"}},
        RegistryCase{"MostNegative", {{"~MHz", Dword(0x80000000)}}, 0, {"~MHz"}},
        RegistryCase{"Largest", {{"~MHz", Dword(0x7FFFFFFF)}}, 0x7FFFFFFF, {"~MHz"}},
        // The names are tried in order; the first that can be read wins.
        RegistryCase{"SecondName", {{"~Mhz", Dword(450)}}, 450, {"~MHz", "~Mhz"}},
        RegistryCase{"ThirdName", {{"~mhz", Dword(733)}}, 733, kAllThreeNames},
        RegistryCase{"FirstNameWins", {{"~MHz", Dword(600)}, {"~Mhz", Dword(700)}, {"~mhz", Dword(800)}}, 600,
                     {"~MHz"}},
        // Data longer than 4 bytes fails its query; the next name is tried.
        RegistryCase{"TooLongThenSecondName", {{"~MHz", {0xC2, 0x01, 0, 0, 0}}, {"~Mhz", Dword(500)}}, 500,
                     {"~MHz", "~Mhz"}},
        RegistryCase{"TwoTooLongThenTwoBytes",
                     {{"~MHz", Bytes(8, 0x11)}, {"~Mhz", Bytes(5, 0x22)}, {"~mhz", {0xC2, 0x01}}}, 450,
                     kAllThreeNames}),
    [](const ::testing::TestParamInfo<RegistryCase>& p) { return p.param.label; });

// A value stored as text is no speed: read as a number its bytes would give
// millions of MHz ("200" is 3,158,066). It counts as absent and the next
// name is tried; what it put into the buffer is gone before that.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

INSTANTIATE_TEST_SUITE_P(
    Types, RegistrySpeedTest,
    ::testing::Values(
        RegistryCase{"TextThenDword", {{"~MHz", {Text("200"), kRegSz}}, {"~Mhz", Dword(450)}}, 450,
                     {"~MHz", "~Mhz"}},
        RegistryCase{"ExpandableTextThenTwoBytes", {{"~MHz", {Text("20\0"), kRegExpandSz}}, {"~Mhz", {0xC2, 0x01}}},
                     450, {"~MHz", "~Mhz"}},
        RegistryCase{"MultiTextThenBinary",
                     {{"~MHz", {Text("2\0\0"), kRegMultiSz}}, {"~mhz", {Bytes{0x20, 0x03}, kRegBinary}}}, 800,
                     kAllThreeNames},
        RegistryCase{"BinaryIsANumber", {{"~MHz", {Bytes{0x20, 0x03, 0, 0}, kRegBinary}}}, 800, {"~MHz"}},
        RegistryCase{"UntypedIsANumber", {{"~MHz", {Bytes{0xC2, 0x01}, kRegNone}}}, 450, {"~MHz"}}),
    [](const ::testing::TestParamInfo<RegistryCase>& p) { return p.param.label; });

TEST_F(ProcessorSpeedTest, TextValuesAloneAreNoRegistrySpeed) {
  Processor("AuthenticAMD", 0x580, 0x008001BF);
  machine.registryKeyPresent = true;
  machine.registryValues = {{"~MHz", {Text("200"), kRegSz}}, {"~Mhz", {Text("450"), kRegSz}}};
  int32_t mhz = -7;
  EXPECT_FALSE(ReadRegistrySpeed(machine, &mhz));
  EXPECT_EQ(mhz, -7);
  EXPECT_EQ(Speed(), 0);
  EXPECT_EQ(machine.registryCloses, 2u);
}

// --- no registry value: the vendor gate ---------------------------------------------

struct VendorCase {
  const char* vendor;
  bool measured;
};

void PrintTo(const VendorCase& c, std::ostream* os) { *os << '"' << c.vendor << '"'; }

class VendorGateTest : public ProcessorSpeedTest, public ::testing::WithParamInterface<VendorCase> {};

TEST_P(VendorGateTest, OnlyGenuineIntelInAnyLetterCaseIsMeasured) {
  const VendorCase& c = GetParam();
  Processor(c.vendor, kPentiumIIISignature, kPentiumIIIFeatures);
  MeasurementGives(448);

  const int32_t speed = Speed();

  if (c.measured) {
    EXPECT_EQ(speed, 450) << "448 measured, normalised";
    EXPECT_EQ(machine.frequencyQueries, 1u);
  } else {
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(machine.frequencyQueries, 0u);
    EXPECT_EQ(machine.priorityReads, 0u);
  }
  EXPECT_EQ(cache.load(), speed);
}

INSTANTIATE_TEST_SUITE_P(
    Vendors, VendorGateTest,
    ::testing::Values(
        VendorCase{"GenuineIntel", true},
        VendorCase{"genuineintel", true},
        VendorCase{"GENUINEINTEL", true},
        VendorCase{"gENUINEiNTEL", true},
        VendorCase{"AuthenticAMD", false},
        VendorCase{"CyrixInstead", false},
        VendorCase{"GenuineIntex", false},
        VendorCase{"GenuineInte", false}),  // one character short
    [](const ::testing::TestParamInfo<VendorCase>& p) { return std::string(p.param.vendor); });

TEST_F(ProcessorSpeedTest, OtherVendorStoresZeroAndTheNextCallReadsTheRegistryAgain) {
  Processor("AuthenticAMD", 0x580, 0x008001BF);
  DetectNow();

  EXPECT_EQ(Speed(), 0);
  EXPECT_EQ(cache.load(), 0);
  EXPECT_EQ(machine.registryOpenAttempts, 1u);

  EXPECT_EQ(Speed(), 0);
  EXPECT_EQ(machine.registryOpenAttempts, 2u) << "0 is not a cached speed";

  RegistryValue("~MHz", Dword(266));
  EXPECT_EQ(Speed(), 266);
  EXPECT_EQ(machine.frequencyQueries, 0u);
}

TEST_F(ProcessorSpeedTest, ProcessorWithoutCpuidHasNoSpeedButItsRegistryValue) {
  machine.idBitChangeable = false;
  DetectNow();
  ASSERT_EQ(record.vendor[0], '\0');

  EXPECT_EQ(Speed(), 0);
  EXPECT_EQ(machine.frequencyQueries, 0u);

  RegistryValue("~MHz", Dword(33));
  EXPECT_EQ(Speed(), 33);
}

// --- the order of the registry calls ------------------------------------------------

class RegistryOrderTest : public ProcessorSpeedTest {
 protected:
  // The events up to the first `count`, or all of them when there are fewer.
  Names FirstEvents(size_t count) const {
    return Names(machine.events.begin(), machine.events.begin() + std::min(count, machine.events.size()));
  }
};

TEST_F(RegistryOrderTest, KeyThatOpensWithoutValuesIsClosedOnceBeforeTheVendorGate) {
  Processor("AuthenticAMD", 0x580, 0x008001BF);
  RegistryValue("~MHz", Bytes(5, 1));
  RegistryValue("~Mhz", Bytes(6, 1));
  RegistryValue("~mhz", Bytes(8, 1));

  EXPECT_EQ(Speed(), 0);
  EXPECT_EQ(machine.events, (Names{"open", "query ~MHz", "query ~Mhz", "query ~mhz", "close"}));
}

TEST_F(RegistryOrderTest, MissingKeyIsNeverClosed) {
  Processor("AuthenticAMD", 0x580, 0x008001BF);

  EXPECT_EQ(Speed(), 0);
  EXPECT_EQ(machine.events, (Names{"open"}));
  EXPECT_EQ(machine.registryCloses, 0u);
}

TEST_F(RegistryOrderTest, MeasurementFollowsASecondReadingOfTheKey) {
  machine.registryKeyPresent = true;  // no values
  MeasurementGives(448);

  EXPECT_EQ(Speed(), 450);

  EXPECT_EQ(FirstEvents(12), (Names{"open", "query ~MHz", "query ~Mhz", "query ~mhz", "close",  //
                                    "open", "query ~MHz", "query ~Mhz", "query ~mhz", "close",  //
                                    "frequency", "get priority"}));
  EXPECT_EQ(machine.registryOpens, 2u);
  EXPECT_EQ(machine.registryCloses, 2u);
}

TEST_F(RegistryOrderTest, ValueFoundAtTheSecondReadingIsNormalisedAndNotMeasured) {
  RegistryValue("~MHz", Dword(448));
  machine.failingOpens = 1;  // the first reading finds no key, the second does

  EXPECT_EQ(Speed(), 450);

  EXPECT_EQ(machine.events, (Names{"open", "open", "query ~MHz", "close"}));
  EXPECT_EQ(cache.load(), 450);
}

// --- the measurement path -----------------------------------------------------------

TEST_F(ProcessorSpeedTest, MeasuredSpeedIsNormalisedStoredAndNotMeasuredAgain) {
  MeasurementGives(448);

  EXPECT_EQ(Speed(), 450);
  EXPECT_EQ(cache.load(), 450);
  EXPECT_EQ(machine.threadPriority, kOwnPriority);

  machine.ClearCounts();
  RegistryValue("~MHz", Dword(600));  // appears later: the stored speed stays
  EXPECT_EQ(Speed(), 450);
  EXPECT_EQ(machine.registryOpenAttempts, 0u);
  EXPECT_EQ(machine.frequencyQueries, 0u);
  EXPECT_EQ(machine.CpuidTotal(), 0u);
}

TEST_F(ProcessorSpeedTest, MeasurementOfZeroIsNotCachedAndTheNextCallMeasuresAgain) {
  machine.counterFrequency.reset();  // the counter is unavailable: normFreq 0

  EXPECT_EQ(Speed(), 0);
  EXPECT_EQ(cache.load(), 0);
  EXPECT_EQ(machine.frequencyQueries, 1u);

  machine.counterFrequency = kOneMegahertz;
  MeasurementGives(448);
  EXPECT_EQ(Speed(), 450);
  EXPECT_EQ(machine.frequencyQueries, 2u);
}

TEST_F(ProcessorSpeedTest, MeasurementUsesTheFamilyOfTheSignature) {
  // An 80486DX2 without a time-stamp counter: loop timing at 188,000 cycles.
  // The fastest run of 2,900 microseconds gives 64.8, so 65, normalised to 66
  // (a family-6 count of 152,000 would give 52).
  Processor("GenuineIntel", 0x435, 0x00000003);
  ScriptLoopRuns(machine, std::vector<uint32_t>(10, 2900));

  EXPECT_EQ(Speed(), 66);
  EXPECT_EQ(machine.timingLoops, 10u);
}

TEST_F(ProcessorSpeedTest, IntelFamilyWithoutMeasurementGivesZero) {
  Processor("GenuineIntel", 0x0200, 0);  // family 2, no time-stamp counter
  EXPECT_EQ(Speed(), 0);
  EXPECT_EQ(machine.frequencyQueries, 0u);
}

// --- the cache -----------------------------------------------------------------------

TEST_F(ProcessorSpeedTest, RegistrySpeedIsStoredAndAnsweredWithoutTheRegistry) {
  RegistryValue("~MHz", Dword(448));
  EXPECT_EQ(Speed(), 450);

  machine.ClearCounts();
  RegistryValue("~MHz", Dword(600));
  EXPECT_EQ(Speed(), 450);
  EXPECT_EQ(machine.registryOpenAttempts, 0u);
  EXPECT_EQ(machine.frequencyQueries, 0u);
}

TEST_F(ProcessorSpeedTest, StoredSpeedIsReturnedAsItIs) {
  DetectNow();
  // Only normalised speeds are ever stored; one that is not shows that the
  // stored speed is returned without being looked at again.
  cache.store(448);
  RegistryValue("~MHz", Dword(600));

  EXPECT_EQ(Speed(), 448);
  EXPECT_EQ(machine.registryOpenAttempts, 0u);
  EXPECT_EQ(machine.frequencyQueries, 0u);
}

class NonPositiveRegistryTest : public ProcessorSpeedTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(NonPositiveRegistryTest, IsNotCachedAndTheNextCallReadsTheRegistryAgain) {
  RegistryValue("~MHz", Dword(GetParam()));
  DetectNow();

  EXPECT_EQ(Speed(), 0);
  EXPECT_EQ(machine.frequencyQueries, 0u) << "no measurement on GenuineIntel either";

  RegistryValue("~MHz", Dword(448));
  EXPECT_EQ(Speed(), 450);
  EXPECT_EQ(machine.registryOpens, 2u);
}

INSTANTIATE_TEST_SUITE_P(Values, NonPositiveRegistryTest, ::testing::Values(0u, 0xFFFFFFFFu));

// --- the two helpers on their own ----------------------------------------------------

TEST_F(ProcessorSpeedTest, QuerySpeedGivesTheRegistryValueUnnormalised) {
  RegistryValue("~MHz", Dword(448));
  EXPECT_EQ(QuerySpeed(machine, machine, machine, 6, kPentiumIIIFeatures), 448);
  EXPECT_EQ(machine.frequencyQueries, 0u);
}

TEST_F(ProcessorSpeedTest, QuerySpeedGivesTheMeasuredNormFreqUnnormalised) {
  MeasurementGives(448);
  EXPECT_EQ(QuerySpeed(machine, machine, machine, 6, kPentiumIIIFeatures), 448);
  EXPECT_EQ(machine.registryOpenAttempts, 1u);
}

TEST_F(ProcessorSpeedTest, ReadRegistrySpeedReportsWhetherAValueWasRead) {
  int32_t mhz = -7;
  EXPECT_FALSE(ReadRegistrySpeed(machine, &mhz)) << "no key";

  machine.registryKeyPresent = true;
  EXPECT_FALSE(ReadRegistrySpeed(machine, &mhz)) << "no value";

  RegistryValue("~mhz", {0xC2, 0x01});
  ASSERT_TRUE(ReadRegistrySpeed(machine, &mhz));
  EXPECT_EQ(mhz, 450);
  EXPECT_EQ(machine.registryOpens, 2u);
  EXPECT_EQ(machine.registryCloses, 2u);
}

// --- the export and the cache of the process ----------------------------------------

class SpeedExportTest : public ExportsTest {};

TEST_F(SpeedExportTest, TheProcessKeepsTheFirstSpeedFound) {
  machine.SetVendor("AuthenticAMD", 1);
  machine.SetLeaf(1, 0x580, 0, 0, 0x008001BF);
  machine.registryKeyPresent = true;
  EXPECT_EQ(CPU_GetProcessorSpeed(), 0);  // nothing found: not kept

  machine.registryValues["~MHz"] = Dword(448);
  EXPECT_EQ(CPU_GetProcessorSpeed(), 450);
  machine.ClearCounts();
  machine.registryValues["~MHz"] = Dword(600);
  EXPECT_EQ(CPU_GetProcessorSpeed(), 450);
  EXPECT_EQ(machine.registryOpenAttempts, 0u);
  EXPECT_EQ(machine.CpuidTotal(), 0u);
}

}  // namespace
}  // namespace tarnel
