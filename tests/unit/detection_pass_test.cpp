// The detection pass on the simulated machine: what it reads, what it skips,
// and what it leaves in the record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "identify/detection_pass.h"
#include "identify/processor_record.h"
#include "simulated_test.h"

namespace tarnel {
namespace {

constexpr uint32_t kExtMax = 0x80000000;
constexpr uint32_t kExtFeatures = 0x80000001;

std::string Field(const char* field, size_t size) { return std::string(field, size); }
std::string Padded(const std::string& text, size_t size) { return text + std::string(size - text.size(), '\0'); }

// One processor and what the record must hold after the pass. A field left
// out of a case must keep its value of a record before detection.
struct PassCase {
  const char* label;
  std::function<void(SimulatedMachine&)> setUp;
  uint32_t signature = 0;
  uint32_t features = 0;
  uint32_t extFeatures = 0;
  int32_t maxLevel = -1;
  uint32_t maxExtLevel = 0;
  std::string vendor = "";
  std::string brand = "";
  std::string name = "";
  int32_t descriptorCount = 0;
  // CPUID executions by leaf that the pass must make, exactly.
  std::vector<std::pair<uint32_t, uint32_t>> executions = {};
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.label; }

class DetectionPassTest : public SimulatedTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(DetectionPassTest, FillsTheRecord) {
  const PassCase& c = GetParam();
  c.setUp(machine);
  const ProcessorRecord record = Detect(machine);

  EXPECT_EQ(record.signature, c.signature);
  EXPECT_EQ(record.features, c.features);
  EXPECT_EQ(record.extFeatures, c.extFeatures);
  EXPECT_EQ(record.maxLevel, c.maxLevel);
  EXPECT_EQ(record.maxExtLevel, c.maxExtLevel);
  EXPECT_EQ(Field(record.vendor, kVendorSize), Padded(c.vendor, kVendorSize));
  EXPECT_EQ(Field(record.brand, kBrandSize), Padded(c.brand, kBrandSize));
  EXPECT_EQ(Field(record.name, kNameSize), Padded(c.name, kNameSize));
  EXPECT_EQ(record.descriptorCount, c.descriptorCount);
  uint32_t total = 0;
  for (const auto& [leaf, count] : c.executions) {
    EXPECT_EQ(machine.CpuidCount(leaf), count) << "leaf 0x" << std::hex << leaf;
    total += count;
  }
  EXPECT_EQ(machine.CpuidTotal(), total) << "a leaf was executed that should not have been";
}

void NoCpuid(SimulatedMachine& m, bool acChangeable) {
  m.idBitChangeable = false;
  m.acBitChangeable = acChangeable;
  // Leaves that a wrong pass might read anyway.
  m.SetVendor("GenuineIntel", 2);
  m.SetLeaf(1, 0x543, 0, 0, 0x008001BF);
}

// A vendor with every leaf filled in, extended ones included.
void FullProcessor(SimulatedMachine& m, const char* vendor, uint32_t maxExtLevel) {
  m.SetVendor(vendor, 2);
  m.SetLeaf(1, 0x580, 0, 0, 0x008021BF);
  m.SetLeaf(2, 0x00000001, 0, 0, 0x00000040);
  m.SetLeaf(kExtMax, maxExtLevel, 0, 0, 0);
  m.SetLeaf(kExtFeatures, 0x581, 0, 0, 0x80800000);
  m.SetBrand("Brand From Leaves");
}

// What FullProcessor's standard leaves give.
constexpr uint32_t kFullSignature = 0x580;
constexpr uint32_t kFullFeatures = 0x008021BF;
constexpr uint32_t kFullExtFeatures = 0x80800000;
constexpr int32_t kFullDescriptors = 15;

const std::vector<std::pair<uint32_t, uint32_t>> kBaseLeaves = {{0, 1}, {1, 1}, {2, 1}};
std::vector<std::pair<uint32_t, uint32_t>> WithLeaves(std::vector<std::pair<uint32_t, uint32_t>> more) {
  std::vector<std::pair<uint32_t, uint32_t>> all = kBaseLeaves;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}
const std::vector<std::pair<uint32_t, uint32_t>> kAllExtendedLeaves = {
    {kExtMax, 1}, {kExtFeatures, 1}, {0x80000002, 1}, {0x80000003, 1}, {0x80000004, 1}};

// A vendor that is asked, whose brand the leaves give.
PassCase AskedVendorWithBrand(const char* label, const char* vendor) {
  return {.label = label,
          .setUp = [vendor](SimulatedMachine& m) { FullProcessor(m, vendor, 0x80000004); },
          .signature = kFullSignature, .features = kFullFeatures, .extFeatures = kFullExtFeatures,
          .maxLevel = 2, .maxExtLevel = 0x80000004, .vendor = vendor, .brand = "Brand From Leaves",
          .name = "Brand From Leaves", .descriptorCount = kFullDescriptors,
          .executions = WithLeaves(kAllExtendedLeaves)};
}

INSTANTIATE_TEST_SUITE_P(
    Processors, DetectionPassTest,
    ::testing::Values(
        PassCase{.label = "NoCpuidFixedAcBit", .setUp = [](SimulatedMachine& m) { NoCpuid(m, false); },
                 .signature = 0x300, .name = "80386"},
        PassCase{.label = "NoCpuidChangeableAcBit", .setUp = [](SimulatedMachine& m) { NoCpuid(m, true); },
                 .signature = 0x400, .name = "80486"},

        // Only three vendors are asked for extended leaves, in any letter case.
        PassCase{.label = "IntelIsNeverAskedForExtendedLeaves",
                 .setUp = [](SimulatedMachine& m) { FullProcessor(m, "GenuineIntel", 0x80000004); },
                 .signature = kFullSignature, .features = kFullFeatures, .maxLevel = 2, .vendor = "GenuineIntel",
                 .name = "Intel Pentium", .descriptorCount = kFullDescriptors, .executions = kBaseLeaves},
        AskedVendorWithBrand("AmdReadsBrand", "AuthenticAMD"),
        AskedVendorWithBrand("AmdInLowerCase", "authenticamd"),
        AskedVendorWithBrand("CyrixInCapitals", "CYRIXINSTEAD"),
        AskedVendorWithBrand("CentaurMixedCase", "centaurHAULS"),
        PassCase{.label = "OtherVendorIsNotAsked",
                 .setUp = [](SimulatedMachine& m) { FullProcessor(m, "AuthenticAMX", 0x80000004); },
                 .signature = kFullSignature, .features = kFullFeatures, .maxLevel = 2, .vendor = "AuthenticAMX",
                 .name = "Unknown CPU - Family 5 Model 8", .descriptorCount = kFullDescriptors,
                 .executions = kBaseLeaves},

        // The extended maximum decides which extended leaves follow.
        PassCase{.label = "ExtendedMaximumZero",
                 .setUp = [](SimulatedMachine& m) { FullProcessor(m, "AuthenticAMD", 0); },
                 .signature = kFullSignature, .features = kFullFeatures, .maxLevel = 2, .vendor = "AuthenticAMD",
                 .name = "AMD K6-2", .descriptorCount = kFullDescriptors, .executions = WithLeaves({{kExtMax, 1}})},
        PassCase{.label = "ExtendedMaximumBelowFeatures",
                 .setUp = [](SimulatedMachine& m) { FullProcessor(m, "AuthenticAMD", 0x80000000); },
                 .signature = kFullSignature, .features = kFullFeatures, .maxLevel = 2, .maxExtLevel = 0x80000000,
                 .vendor = "AuthenticAMD", .name = "AMD K6-2", .descriptorCount = kFullDescriptors,
                 .executions = WithLeaves({{kExtMax, 1}})},
        PassCase{.label = "ExtendedFeaturesWithoutBrand",
                 .setUp = [](SimulatedMachine& m) { FullProcessor(m, "AuthenticAMD", 0x80000001); },
                 .signature = kFullSignature, .features = kFullFeatures, .extFeatures = kFullExtFeatures,
                 .maxLevel = 2, .maxExtLevel = 0x80000001, .vendor = "AuthenticAMD", .name = "AMD K6-2",
                 .descriptorCount = kFullDescriptors, .executions = WithLeaves({{kExtMax, 1}, {kExtFeatures, 1}})},
        PassCase{.label = "ExtendedMaximumOneShortOfBrand",
                 .setUp = [](SimulatedMachine& m) { FullProcessor(m, "AuthenticAMD", 0x80000003); },
                 .signature = kFullSignature, .features = kFullFeatures, .extFeatures = kFullExtFeatures,
                 .maxLevel = 2, .maxExtLevel = 0x80000003, .vendor = "AuthenticAMD", .name = "AMD K6-2",
                 .descriptorCount = kFullDescriptors, .executions = WithLeaves({{kExtMax, 1}, {kExtFeatures, 1}})},
        PassCase{.label = "BrandLeavesAllZero",  // brand read but empty: the tables name it
                 .setUp =
                     [](SimulatedMachine& m) {
                       FullProcessor(m, "AuthenticAMD", 0x80000004);
                       for (uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) m.cpuid.erase(leaf);
                     },
                 .signature = kFullSignature, .features = kFullFeatures, .extFeatures = kFullExtFeatures,
                 .maxLevel = 2, .maxExtLevel = 0x80000004, .vendor = "AuthenticAMD", .name = "AMD K6-2",
                 .descriptorCount = kFullDescriptors, .executions = WithLeaves(kAllExtendedLeaves)},
        PassCase{.label = "BrandOfFortyEightCharacters",
                 .setUp =
                     [](SimulatedMachine& m) {
                       FullProcessor(m, "AuthenticAMD", 0x80000004);
                       m.SetBrand("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL");
                     },
                 .signature = kFullSignature, .features = kFullFeatures, .extFeatures = kFullExtFeatures,
                 .maxLevel = 2, .maxExtLevel = 0x80000004, .vendor = "AuthenticAMD",
                 .brand = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL",
                 .name = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL", .descriptorCount = kFullDescriptors,
                 .executions = WithLeaves(kAllExtendedLeaves)},
        PassCase{.label = "BrandWithLeadingBlanks",
                 .setUp =
                     [](SimulatedMachine& m) {
                       FullProcessor(m, "AuthenticAMD", 0x80000004);
                       m.SetBrand("      AMD-K6(tm) 3D processor");
                     },
                 .signature = kFullSignature, .features = kFullFeatures, .extFeatures = kFullExtFeatures,
                 .maxLevel = 2, .maxExtLevel = 0x80000004, .vendor = "AuthenticAMD",
                 .brand = "      AMD-K6(tm) 3D processor", .name = "      AMD-K6(tm) 3D processor",
                 .descriptorCount = kFullDescriptors, .executions = WithLeaves(kAllExtendedLeaves)},

        // The standard maximum decides whether leaves 1 and 2 are read.
        PassCase{.label = "MaxLevelZero",
                 .setUp =
                     [](SimulatedMachine& m) {
                       FullProcessor(m, "GenuineIntel", 0);
                       m.SetVendor("GenuineIntel", 0);
                     },
                 .maxLevel = 0, .vendor = "GenuineIntel", .name = "Intel CPU - Family 0 Model 0",
                 .executions = {{0, 1}}},
        PassCase{.label = "MaxLevelNegative",
                 .setUp =
                     [](SimulatedMachine& m) {
                       FullProcessor(m, "GenuineIntel", 0);
                       m.SetVendor("GenuineIntel", 0x80000002);
                     },
                 .maxLevel = static_cast<int32_t>(0x80000002), .vendor = "GenuineIntel",
                 .name = "Intel CPU - Family 0 Model 0", .executions = {{0, 1}}},
        PassCase{.label = "MaxLevelOne",
                 .setUp =
                     [](SimulatedMachine& m) {
                       FullProcessor(m, "GenuineIntel", 0);
                       m.SetVendor("GenuineIntel", 1);
                     },
                 .signature = kFullSignature, .features = kFullFeatures, .maxLevel = 1, .vendor = "GenuineIntel",
                 .name = "Intel Pentium", .executions = {{0, 1}, {1, 1}}}));

// --- the leaf-2 harvest ---

CpuidRegisters Leaf2(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) { return {eax, ebx, ecx, edx}; }

class HarvestTest : public SimulatedTest {
 protected:
  void Run(std::vector<CpuidRegisters> executions) {
    machine.SetVendor("GenuineIntel", 2);
    machine.SetLeaf(1, 0x633, 0, 0, 0);
    machine.cpuid[2] = std::move(executions);
    record = Detect(machine);
  }
  std::vector<uint8_t> Harvested() const {
    return std::vector<uint8_t>(record.descriptors, record.descriptors + record.descriptorCount);
  }
  ProcessorRecord record{};
};

TEST_F(HarvestTest, StoresRegistersFromTheMostSignificantByteDown) {
  Run({Leaf2(0x03020101, 0, 0, 0x0C040843)});
  EXPECT_EQ(Harvested(), (std::vector<uint8_t>{0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0x04, 0x08, 0x43}));
  EXPECT_EQ(machine.CpuidCount(2), 1u);
}

TEST_F(HarvestTest, ExecutesLeafTwoAsOftenAsTheFirstCountSays) {
  struct Case {
    uint32_t count;
    uint32_t executions;
  };
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
    machine.ClearCounts();
    // Later executions carry another count, which must not matter.
    Run({Leaf2(0x00000000 | c.count, 0, 0, 0), Leaf2(0x00000009, 0, 0, 0), Leaf2(0x00000009, 0, 0, 0)});
    EXPECT_EQ(machine.CpuidCount(2), c.executions) << "count " << c.count;
    EXPECT_EQ(record.descriptorCount, static_cast<int32_t>(15 * c.executions));
  }
}

TEST_F(HarvestTest, RegistersWithBitThirtyOneAddNothing) {
  // The count still comes from an EAX with bit 31 set.
  Run({Leaf2(0x80000002, 0x01020304, 0x80000000, 0x05060708), Leaf2(0x11223380, 0x90000000, 0x0A0B0C0D, 0xFFFFFFFF)});
  EXPECT_EQ(machine.CpuidCount(2), 2u);
  EXPECT_EQ(Harvested(), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x11, 0x22, 0x33,
                                               0x0A, 0x0B, 0x0C, 0x0D}));
}

TEST_F(HarvestTest, EveryRegisterMarkedGivesNoBytes) {
  Run({Leaf2(0x80000003, 0x80000000, 0x80000000, 0x80000000)});
  EXPECT_EQ(machine.CpuidCount(2), 3u);
  EXPECT_EQ(record.descriptorCount, 0);
}

TEST_F(HarvestTest, NeverPassesTheEndAndFitsAThreeByteGroupWhereFourDidNot) {
  // 33 executions of 15 bytes reach 495; the 34th adds 11 (EDX marked) to
  // reach 506; the 35th fits its EAX (509) but no 4-byte register; the 36th
  // fits its EAX exactly (512); everything after is skipped.
  std::vector<CpuidRegisters> executions;
  const uint32_t count = 40;
  for (uint32_t i = 0; i < 33; ++i) executions.push_back(Leaf2(0x10101000 | count, 0x20202020, 0x30303030, 0x40404040));
  executions.push_back(Leaf2(0x51515100, 0x52525252, 0x53535353, 0x80000000));
  executions.push_back(Leaf2(0x61616100, 0x62626262, 0x63636363, 0x64646464));
  executions.push_back(Leaf2(0x71727300, 0x74747474, 0x75757575, 0x76767676));
  executions.push_back(Leaf2(0x81818100 & 0x7FFFFFFF, 0x02020202, 0x03030303, 0x04040404));
  Run(executions);

  EXPECT_EQ(machine.CpuidCount(2), count);
  ASSERT_EQ(record.descriptorCount, kDescriptorCapacity);
  const std::vector<uint8_t> bytes = Harvested();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 495, bytes.begin() + 506),
            (std::vector<uint8_t>{0x51, 0x51, 0x51, 0x52, 0x52, 0x52, 0x52, 0x53, 0x53, 0x53, 0x53}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 506, bytes.end()),
            (std::vector<uint8_t>{0x61, 0x61, 0x61, 0x71, 0x72, 0x73}));
}

// --- a function of the machine alone ---

// The executions themselves, in order: leaf 0, the extended leaves of a
// vendor that is asked, then leaves 1 and 2, every one with ECX 0.
TEST_F(SimulatedTest, AsksEachLeafOnceInItsOrderWithSubLeafZero) {
  FullProcessor(machine, "AuthenticAMD", 0x80000004);
  Detect(machine);
  using Call = SimulatedMachine::CpuidCall;
  const std::vector<Call> expected = {{0, 0},          {kExtMax, 0},    {kExtFeatures, 0}, {0x80000002, 0},
                                      {0x80000003, 0}, {0x80000004, 0}, {1, 0},            {2, 0}};
  EXPECT_EQ(machine.cpuidCalls, expected);
}

TEST_F(SimulatedTest, DetectingTwiceGivesTheSameRecordAndKeepsNothingBetween) {
  FullProcessor(machine, "AuthenticAMD", 0x80000004);
  const ProcessorRecord first = Detect(machine);
  const uint32_t cpuidOfOnePass = machine.CpuidTotal();

  // A second pass examines the processor again and finds the same ...
  const ProcessorRecord second = Detect(machine);
  EXPECT_EQ(machine.CpuidTotal(), 2 * cpuidOfOnePass);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);

  // ... and a processor with fewer leaves leaves nothing of the first one behind.
  SimulatedMachine other;
  other.SetVendor("GenuineIntel", 1);
  other.SetLeaf(1, 0x543, 0, 0, 0);
  const ProcessorRecord third = Detect(other);
  EXPECT_STREQ(third.brand, "");
  EXPECT_EQ(third.extFeatures, 0u);
  EXPECT_EQ(third.descriptorCount, 0);
  EXPECT_STREQ(third.name, "Intel Pentium");
}

}  // namespace
}  // namespace tarnel
