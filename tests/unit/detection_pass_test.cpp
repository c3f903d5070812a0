// The detection pass on the simulated machine: what it reads, what it skips,
// and what it leaves in the record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "detect/processor_record.h"
#include "interface/cpu_info.h"
#include "simulated_test.h"

namespace tarnel {
namespace {

constexpr uint32_t kExtMax = 0x80000000;
constexpr uint32_t kExtFeatures = 0x80000001;

std::string Field(const char* field, size_t size) { return std::string(field, size); }
std::string Padded(const std::string& text, size_t size) { return text + std::string(size - text.size(), '\0'); }

// One processor and what the record must hold after the pass. Leaves the
// expectation leaves empty (`expectLeaves`) are not checked.
struct PassCase {
  const char* label;
  std::function<void(SimulatedMachine&)> setUp;
  uint32_t signature;
  uint32_t features;
  uint32_t extFeatures;
  int32_t maxLevel;
  uint32_t maxExtLevel;
  std::string vendor;
  std::string brand;
  std::string name;
  int32_t descriptorCount;
  // CPUID executions by leaf that the pass must make, exactly.
  std::vector<std::pair<uint32_t, uint32_t>> executions;
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.label; }

class DetectionPassTest : public SimulatedTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(DetectionPassTest, FillsTheRecord) {
  const PassCase& c = GetParam();
  c.setUp(machine);
  CpuInfo info;

  EXPECT_EQ(record.detected.load(), 1);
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

const std::vector<std::pair<uint32_t, uint32_t>> kBaseLeaves = {{0, 1}, {1, 1}, {2, 1}};
std::vector<std::pair<uint32_t, uint32_t>> WithLeaves(std::vector<std::pair<uint32_t, uint32_t>> more) {
  std::vector<std::pair<uint32_t, uint32_t>> all = kBaseLeaves;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}
const std::vector<std::pair<uint32_t, uint32_t>> kAllExtendedLeaves = {
    {kExtMax, 1}, {kExtFeatures, 1}, {0x80000002, 1}, {0x80000003, 1}, {0x80000004, 1}};

INSTANTIATE_TEST_SUITE_P(
    Processors, DetectionPassTest,
    ::testing::Values(
        PassCase{"NoCpuidFixedAcBit", [](SimulatedMachine& m) { NoCpuid(m, false); },
                 0x300, 0, 0, -1, 0, "", "", "80386", 0, {}},
        PassCase{"NoCpuidChangeableAcBit", [](SimulatedMachine& m) { NoCpuid(m, true); },
                 0x400, 0, 0, -1, 0, "", "", "80486", 0, {}},

        // Only three vendors are asked for extended leaves, in any letter case.
        PassCase{"IntelIsNeverAskedForExtendedLeaves",
                 [](SimulatedMachine& m) { FullProcessor(m, "GenuineIntel", 0x80000004); },
                 0x580, 0x008021BF, 0, 2, 0, "GenuineIntel", "", "Intel Pentium", 15, kBaseLeaves},
        PassCase{"AmdReadsBrand", [](SimulatedMachine& m) { FullProcessor(m, "AuthenticAMD", 0x80000004); },
                 0x580, 0x008021BF, 0x80800000, 2, 0x80000004, "AuthenticAMD", "Brand From Leaves",
                 "Brand From Leaves", 15, WithLeaves(kAllExtendedLeaves)},
        PassCase{"AmdInLowerCase", [](SimulatedMachine& m) { FullProcessor(m, "authenticamd", 0x80000004); },
                 0x580, 0x008021BF, 0x80800000, 2, 0x80000004, "authenticamd", "Brand From Leaves",
                 "Brand From Leaves", 15, WithLeaves(kAllExtendedLeaves)},
        PassCase{"CyrixInCapitals", [](SimulatedMachine& m) { FullProcessor(m, "CYRIXINSTEAD", 0x80000004); },
                 0x580, 0x008021BF, 0x80800000, 2, 0x80000004, "CYRIXINSTEAD", "Brand From Leaves",
                 "Brand From Leaves", 15, WithLeaves(kAllExtendedLeaves)},
        PassCase{"CentaurMixedCase", [](SimulatedMachine& m) { FullProcessor(m, "centaurHAULS", 0x80000004); },
                 0x580, 0x008021BF, 0x80800000, 2, 0x80000004, "centaurHAULS", "Brand From Leaves",
                 "Brand From Leaves", 15, WithLeaves(kAllExtendedLeaves)},
        PassCase{"OtherVendorIsNotAsked", [](SimulatedMachine& m) { FullProcessor(m, "AuthenticAMX", 0x80000004); },
                 0x580, 0x008021BF, 0, 2, 0, "AuthenticAMX", "", "Unknown CPU - Family 5 Model 8", 15, kBaseLeaves},

        // The extended maximum decides which extended leaves follow.
        PassCase{"ExtendedMaximumZero", [](SimulatedMachine& m) { FullProcessor(m, "AuthenticAMD", 0); },
                 0x580, 0x008021BF, 0, 2, 0, "AuthenticAMD", "", "AMD K6-2", 15, WithLeaves({{kExtMax, 1}})},
        PassCase{"ExtendedMaximumBelowFeatures",
                 [](SimulatedMachine& m) { FullProcessor(m, "AuthenticAMD", 0x80000000); },
                 0x580, 0x008021BF, 0, 2, 0x80000000, "AuthenticAMD", "", "AMD K6-2", 15, WithLeaves({{kExtMax, 1}})},
        PassCase{"ExtendedFeaturesWithoutBrand",
                 [](SimulatedMachine& m) { FullProcessor(m, "AuthenticAMD", 0x80000001); },
                 0x580, 0x008021BF, 0x80800000, 2, 0x80000001, "AuthenticAMD", "", "AMD K6-2", 15,
                 WithLeaves({{kExtMax, 1}, {kExtFeatures, 1}})},
        PassCase{"ExtendedMaximumOneShortOfBrand",
                 [](SimulatedMachine& m) { FullProcessor(m, "AuthenticAMD", 0x80000003); },
                 0x580, 0x008021BF, 0x80800000, 2, 0x80000003, "AuthenticAMD", "", "AMD K6-2", 15,
                 WithLeaves({{kExtMax, 1}, {kExtFeatures, 1}})},
        PassCase{"BrandLeavesAllZero",  // brand read but empty: the tables name it
                 [](SimulatedMachine& m) {
                   FullProcessor(m, "AuthenticAMD", 0x80000004);
                   for (uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) m.cpuid.erase(leaf);
                 },
                 0x580, 0x008021BF, 0x80800000, 2, 0x80000004, "AuthenticAMD", "", "AMD K6-2", 15,
                 WithLeaves(kAllExtendedLeaves)},
        PassCase{"BrandOfFortyEightCharacters",
                 [](SimulatedMachine& m) {
                   FullProcessor(m, "AuthenticAMD", 0x80000004);
                   m.SetBrand("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL");
                 },
                 0x580, 0x008021BF, 0x80800000, 2, 0x80000004, "AuthenticAMD",
                 "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL",
                 "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL", 15, WithLeaves(kAllExtendedLeaves)},
        PassCase{"BrandWithLeadingBlanks",
                 [](SimulatedMachine& m) {
                   FullProcessor(m, "AuthenticAMD", 0x80000004);
                   m.SetBrand("      AMD-K6(tm) 3D processor");
                 },
                 0x580, 0x008021BF, 0x80800000, 2, 0x80000004, "AuthenticAMD", "      AMD-K6(tm) 3D processor",
                 "      AMD-K6(tm) 3D processor", 15, WithLeaves(kAllExtendedLeaves)},

        // The standard maximum decides whether leaves 1 and 2 are read.
        PassCase{"MaxLevelZero",
                 [](SimulatedMachine& m) {
                   FullProcessor(m, "GenuineIntel", 0);
                   m.SetVendor("GenuineIntel", 0);
                 },
                 0, 0, 0, 0, 0, "GenuineIntel", "", "Intel CPU - Family 0 Model 0", 0, {{0, 1}}},
        PassCase{"MaxLevelNegative",
                 [](SimulatedMachine& m) {
                   FullProcessor(m, "GenuineIntel", 0);
                   m.SetVendor("GenuineIntel", 0x80000002);
                 },
                 0, 0, 0, static_cast<int32_t>(0x80000002), 0, "GenuineIntel", "", "Intel CPU - Family 0 Model 0", 0,
                 {{0, 1}}},
        PassCase{"MaxLevelOne",
                 [](SimulatedMachine& m) {
                   FullProcessor(m, "GenuineIntel", 0);
                   m.SetVendor("GenuineIntel", 1);
                 },
                 0x580, 0x008021BF, 0, 1, 0, "GenuineIntel", "", "Intel Pentium", 0, {{0, 1}, {1, 1}}}));

// --- the leaf-2 harvest ---

CpuidRegisters Leaf2(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) { return {eax, ebx, ecx, edx}; }

class HarvestTest : public SimulatedTest {
 protected:
  void Run(std::vector<CpuidRegisters> executions) {
    machine.SetVendor("GenuineIntel", 2);
    machine.SetLeaf(1, 0x633, 0, 0, 0);
    machine.cpuid[2] = std::move(executions);
    CpuInfo info;
  }
  std::vector<uint8_t> Harvested() const {
    return std::vector<uint8_t>(record.descriptors, record.descriptors + record.descriptorCount);
  }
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
    ResetProcessorRecord();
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

// --- once per process ---

TEST_F(SimulatedTest, SecondConstructionExaminesNothing) {
  machine.SetVendor("AuthenticAMD", 2);
  machine.SetLeaf(1, 0x591, 0, 0, 0x008021BF);
  machine.SetLeaf(kExtMax, 0x80000005, 0, 0, 0);
  { CpuInfo first; }
  const uint32_t cpuidAfterFirst = machine.CpuidTotal();
  ASSERT_GT(cpuidAfterFirst, 0u);

  // A changed processor would show up if the pass ran again.
  machine.SetLeaf(1, 0x6A0, 0, 0, 0);
  { CpuInfo second; }
  EXPECT_EQ(machine.CpuidTotal(), cpuidAfterFirst);
  EXPECT_EQ(machine.idTests, 1u);
  EXPECT_EQ(record.signature, 0x591u);
}

}  // namespace
}  // namespace tarnel
