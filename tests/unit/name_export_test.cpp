// The name export's logic: the stored name cut to the host's buffer, and the
// " Overdrive" and " (MMX)" suffixes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "guarded_buffer.h"
#include "identify/detection_pass.h"
#include "identify/processor_name.h"
#include "simulated_test.h"

namespace tarnel {
namespace {

constexpr uint32_t kMmx = 0x00800000;

void IntelPentium(SimulatedMachine& m, uint32_t signature, uint32_t features) {
  m.SetVendor("GenuineIntel", 1);
  m.SetLeaf(1, signature, 0, 0, features);
}

struct NameExportCase {
  const char* label;
  std::function<void(SimulatedMachine&)> setUp;
  uint32_t length;
  int32_t addSuffixes;
  int32_t result;
  std::string written;  // exactly `length` bytes
};

void PrintTo(const NameExportCase& c, std::ostream* os) { *os << c.label; }

std::string Padded(const std::string& text, size_t size) { return text + std::string(size - text.size(), '\0'); }

class NameExportTest : public SimulatedTest, public ::testing::WithParamInterface<NameExportCase> {};

TEST_P(NameExportTest, WritesExactlyLengthBytes) {
  const NameExportCase& c = GetParam();
  c.setUp(machine);
  const ProcessorRecord record = Detect(machine);
  GuardedBuffer buffer(c.length);
  EXPECT_EQ(GetProcessorName(record, buffer.data(), c.length, c.addSuffixes), c.result);
  EXPECT_EQ(buffer.Written(), c.written);
  EXPECT_TRUE(buffer.GuardIntact()) << "a byte was written at or past length";
}

const auto kOverDriveWithMmx = [](SimulatedMachine& m) { IntelPentium(m, 0x1543, kMmx); };
const auto kPentiumWithMmx = [](SimulatedMachine& m) { IntelPentium(m, 0x0543, kMmx); };
const auto kPentiumWithoutMmx = [](SimulatedMachine& m) { IntelPentium(m, 0x0526, 0x000001BF); };
const auto kOverDriveWithoutMmx = [](SimulatedMachine& m) { IntelPentium(m, 0x1532, 0x000003BF); };

INSTANTIATE_TEST_SUITE_P(
    Cases, NameExportTest,
    ::testing::Values(
        NameExportCase{"OverDriveWithMmx", kOverDriveWithMmx, 128, 1, 1,
                       Padded("Intel Pentium Overdrive (MMX)", 128)},
        NameExportCase{"OverDriveWithMmxBare", kOverDriveWithMmx, 128, 0, 1, Padded("Intel Pentium", 128)},
        NameExportCase{"OverDriveCutInsideTheFirstSuffix", kOverDriveWithMmx, 18, 1, 1, "Intel Pentium Over"},
        NameExportCase{"OverDriveCutInsideTheSecondSuffix", kOverDriveWithMmx, 26, 1, 1,
                       "Intel Pentium Overdrive (M"},
        NameExportCase{"OverDriveWithoutMmx", kOverDriveWithoutMmx, 30, 1, 1, Padded("Intel Pentium Overdrive", 30)},
        NameExportCase{"MmxWithoutOverDrive", kPentiumWithMmx, 64, 1, 1, Padded("Intel Pentium (MMX)", 64)},
        NameExportCase{"NoSuffixApplies", kPentiumWithoutMmx, 32, 1, 1, Padded("Intel Pentium", 32)},
        NameExportCase{"Length128", kPentiumWithoutMmx, 128, 0, 1, Padded("Intel Pentium", 128)},
        NameExportCase{"Length14", kPentiumWithoutMmx, 14, 0, 1, Padded("Intel Pentium", 14)},
        NameExportCase{"Length13FillsWithoutNul", kPentiumWithoutMmx, 13, 0, 1, "Intel Pentium"},
        NameExportCase{"Length5", kPentiumWithoutMmx, 5, 0, 1, "Intel"},
        NameExportCase{"SuffixCutWithoutNul", kPentiumWithMmx, 16, 1, 1, "Intel Pentium (M"},
        NameExportCase{"SuffixWholeWithNul", kPentiumWithMmx, 20, 1, 1, Padded("Intel Pentium (MMX)", 20)},
        NameExportCase{"SuffixExactlyFills", kPentiumWithMmx, 19, 1, 1, "Intel Pentium (MMX)"},
        NameExportCase{"NameFillsNothingAppended", kPentiumWithMmx, 13, 1, 1, "Intel Pentium"},
        NameExportCase{"LengthZero", kPentiumWithMmx, 0, 1, 1, ""},
        NameExportCase{"LengthZeroBare", kPentiumWithMmx, 0, 0, 1, ""},
        NameExportCase{"NoCpuidNeverGetsASuffix",
                       [](SimulatedMachine& m) { m.idBitChangeable = false; }, 16, 1, 1, Padded("80486", 16)},
        NameExportCase{"BrandNameGetsSuffixesToo",
                       [](SimulatedMachine& m) {
                         m.SetVendor("AuthenticAMD", 1);
                         m.SetLeaf(1, 0x1580, 0, 0, kMmx);
                         m.SetLeaf(0x80000000, 0x80000004, 0, 0, 0);
                         m.SetBrand("AMD-K6(tm) 3D processor");
                       },
                       48, 1, 1, Padded("AMD-K6(tm) 3D processor Overdrive (MMX)", 48)}));

TEST_F(SimulatedTest, EmptyNameGivesZeroAndLeavesTheBufferUntouched) {
  machine.SetVendor("NexGenDriven", 1);  // another vendor, family 0: no name
  machine.SetLeaf(1, 0x1000, 0, 0, kMmx);
  const ProcessorRecord record = Detect(machine);
  for (int32_t addSuffixes : {0, 1}) {
    GuardedBuffer buffer(32);
    EXPECT_EQ(GetProcessorName(record, buffer.data(), 32, addSuffixes), 0);
    EXPECT_TRUE(buffer.Untouched());
  }
}

TEST_F(SimulatedTest, NullBufferGivesZero) {
  IntelPentium(machine, 0x1543, kMmx);
  const ProcessorRecord record = Detect(machine);
  EXPECT_EQ(GetProcessorName(record, nullptr, 128, 1), 0);
  EXPECT_EQ(GetProcessorName(record, nullptr, 0, 0), 0);
}

TEST_F(SimulatedTest, StoredNameNeverChanges) {
  IntelPentium(machine, 0x1543, kMmx);
  const ProcessorRecord record = Detect(machine);
  char buffer[64];
  GetProcessorName(record, buffer, sizeof buffer, 1);
  GetProcessorName(record, buffer, sizeof buffer, 1);
  EXPECT_STREQ(buffer, "Intel Pentium Overdrive (MMX)");
  GetProcessorName(record, buffer, sizeof buffer, 0);
  EXPECT_STREQ(buffer, "Intel Pentium");
}

}  // namespace
}  // namespace tarnel
