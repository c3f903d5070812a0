// Every row of the name tables, the generic formats and the other vendors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "identify/detection_pass.h"
#include "identify/name_lookup.h"
#include "simulated_test.h"

namespace tarnel {
namespace {

struct NameCase {
  const char* vendor;
  uint32_t family;
  uint32_t model;
  std::vector<uint8_t> descriptors;  // leaf-2 descriptor bytes present
  const char* name;
  int32_t result;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.vendor << " family " << c.family << " model " << c.model << " -> \"" << c.name << "\"";
}

// Leaf-2 executions carrying `descriptors`, four to a register (EBX, ECX, EDX).
std::vector<CpuidRegisters> Leaf2With(const std::vector<uint8_t>& descriptors) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i < descriptors.size(); i += 4) {
    uint32_t word = 0;
    for (size_t j = i; j < i + 4; ++j) word = (word << 8) | (j < descriptors.size() ? descriptors[j] : 0);
    words.push_back(word);
  }
  while (words.size() % 3 != 0 || words.empty()) words.push_back(0);
  std::vector<CpuidRegisters> executions;
  const uint32_t count = static_cast<uint32_t>(words.size() / 3);
  for (size_t i = 0; i < words.size(); i += 3) executions.push_back({count, words[i], words[i + 1], words[i + 2]});
  return executions;
}

class NameTablesTest : public SimulatedTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTablesTest, NamesTheProcessor) {
  const NameCase& c = GetParam();
  machine.SetVendor(c.vendor, 2);
  machine.SetLeaf(1, (c.family << 8) | (c.model << 4) | 0x3, 0, 0, 0);
  machine.cpuid[2] = Leaf2With(c.descriptors);
  const ProcessorRecord record = Detect(machine);
  EXPECT_EQ(std::string(record.name), c.name);

  char again[kNameSize];
  EXPECT_EQ(LookupProcessorName(record, again, sizeof again), c.result);
  EXPECT_EQ(std::string(again), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Intel, NameTablesTest,
    ::testing::Values(
        NameCase{"GenuineIntel", 4, 0, {}, "Intel 486DX", 1}, NameCase{"GenuineIntel", 4, 1, {}, "Intel 486DX", 1},
        NameCase{"GenuineIntel", 4, 2, {}, "Intel 486SX", 1}, NameCase{"GenuineIntel", 4, 3, {}, "Intel 486DX2", 1},
        NameCase{"GenuineIntel", 4, 7, {}, "Intel 486DX2", 1}, NameCase{"GenuineIntel", 4, 4, {}, "Intel 486SL", 1},
        NameCase{"GenuineIntel", 4, 5, {}, "Intel 486SX2", 1}, NameCase{"GenuineIntel", 4, 8, {}, "Intel 486DX4", 1},
        NameCase{"GenuineIntel", 4, 6, {}, "Intel 486", 1}, NameCase{"GenuineIntel", 4, 9, {}, "Intel 486", 1},
        NameCase{"GenuineIntel", 4, 15, {}, "Intel 486", 1}, NameCase{"GenuineIntel", 5, 0, {}, "Intel Pentium", 1},
        NameCase{"GenuineIntel", 5, 15, {}, "Intel Pentium", 1},
        NameCase{"GenuineIntel", 6, 1, {}, "Intel Pentium Pro", 1},
        NameCase{"GenuineIntel", 6, 3, {}, "Intel Pentium II", 1},
        // Model 5: 0x40 wins over 0x44 and 0x45, which name the Xeon.
        NameCase{"GenuineIntel", 6, 5, {0x44, 0x40}, "Intel Celeron", 1},
        NameCase{"GenuineIntel", 6, 5, {0x40}, "Intel Celeron", 1},
        NameCase{"GenuineIntel", 6, 5, {0x44}, "Intel Pentium II Xeon", 1},
        NameCase{"GenuineIntel", 6, 5, {0x45}, "Intel Pentium II Xeon", 1},
        NameCase{"GenuineIntel", 6, 5, {0x41, 0x43}, "Intel Pentium II", 1},
        NameCase{"GenuineIntel", 6, 5, {}, "Intel Pentium II", 1},
        // Model 6: 0x41 names the Celeron(A); otherwise the generic name stays.
        NameCase{"GenuineIntel", 6, 6, {0x41}, "Intel Celeron(A)", 1},
        NameCase{"GenuineIntel", 6, 6, {0x40, 0x44}, "Intel CPU - Family 6 Model 6", 1},
        NameCase{"GenuineIntel", 6, 6, {}, "Intel CPU - Family 6 Model 6", 1},
        // Descriptors only matter for models 5 and 6.
        NameCase{"GenuineIntel", 6, 3, {0x40}, "Intel Pentium II", 1},
        NameCase{"GenuineIntel", 6, 0, {}, "Intel 'P6' Model 0", 1},
        NameCase{"GenuineIntel", 6, 2, {}, "Intel 'P6' Model 2", 1},
        NameCase{"GenuineIntel", 6, 4, {}, "Intel 'P6' Model 4", 1},
        NameCase{"GenuineIntel", 6, 7, {}, "Intel 'P6' Model 7", 1},  // not a Pentium III: that is family 7
        NameCase{"GenuineIntel", 6, 15, {}, "Intel 'P6' Model 15", 1},
        NameCase{"GenuineIntel", 7, 0, {}, "Intel Pentium III", 1},
        NameCase{"GenuineIntel", 7, 11, {}, "Intel Pentium III", 1},
        NameCase{"GenuineIntel", 0, 0, {}, "Intel CPU - Family 0 Model 0", 1},
        NameCase{"GenuineIntel", 3, 4, {}, "Intel CPU - Family 3 Model 4", 1},
        NameCase{"GenuineIntel", 8, 1, {}, "Intel CPU - Family 8 Model 1", 1},
        NameCase{"GenuineIntel", 15, 2, {}, "Intel CPU - Family 15 Model 2", 1},
        NameCase{"GenuineIntel", 15, 15, {}, "Intel CPU - Family 15 Model 15", 1},
        NameCase{"genuineintel", 6, 1, {}, "Intel Pentium Pro", 1}));

INSTANTIATE_TEST_SUITE_P(
    Amd, NameTablesTest,
    ::testing::Values(NameCase{"AuthenticAMD", 4, 0, {}, "AMD Am486/Am5x86", 1},
                      NameCase{"AuthenticAMD", 4, 15, {}, "AMD Am486/Am5x86", 1},
                      NameCase{"AuthenticAMD", 5, 0, {}, "AMD K5", 1}, NameCase{"AuthenticAMD", 5, 3, {}, "AMD K5", 1},
                      NameCase{"AuthenticAMD", 5, 4, {}, "AMD CPU - Family 5 Model 4", 1},
                      NameCase{"AuthenticAMD", 5, 5, {}, "AMD CPU - Family 5 Model 5", 1},
                      NameCase{"AuthenticAMD", 5, 6, {}, "AMD K6", 1}, NameCase{"AuthenticAMD", 5, 7, {}, "AMD K6", 1},
                      NameCase{"AuthenticAMD", 5, 8, {}, "AMD K6-2", 1},
                      NameCase{"AuthenticAMD", 5, 9, {}, "AMD K6-3", 1},
                      NameCase{"AuthenticAMD", 5, 10, {}, "AMD CPU - Family 5 Model 10", 1},
                      NameCase{"AuthenticAMD", 6, 1, {}, "AMD CPU - Family 6 Model 1", 1},
                      NameCase{"AuthenticAMD", 0, 0, {}, "AMD CPU - Family 0 Model 0", 1},
                      NameCase{"AUTHENTICAMD", 5, 8, {}, "AMD K6-2", 1}));

INSTANTIATE_TEST_SUITE_P(
    CyrixAndCentaur, NameTablesTest,
    ::testing::Values(NameCase{"CyrixInstead", 4, 4, {}, "Cyrix MediaGX", 1},
                      NameCase{"CyrixInstead", 5, 2, {}, "Cyrix 6x86(L)", 1},
                      NameCase{"CyrixInstead", 5, 4, {}, "Cyrix MediaGX MMX", 1},
                      NameCase{"CyrixInstead", 6, 0, {}, "Cyrix 6x86MX/MII", 1},
                      NameCase{"CyrixInstead", 4, 0, {}, "Cyrix CPU - Family 4 Model 0", 1},
                      NameCase{"CyrixInstead", 6, 2, {}, "Cyrix CPU - Family 6 Model 2", 1},
                      NameCase{"cyrixinstead", 5, 2, {}, "Cyrix 6x86(L)", 1},
                      NameCase{"CentaurHauls", 5, 4, {}, "IDT WinChip C6", 1},
                      NameCase{"CentaurHauls", 5, 8, {}, "IDT WinChip 2", 1},
                      NameCase{"CentaurHauls", 5, 9, {}, "IDT CPU - Family 5 Model 9", 1},
                      NameCase{"CentaurHauls", 6, 0, {}, "IDT CPU - Family 6 Model 0", 1}));

INSTANTIATE_TEST_SUITE_P(
    OtherVendors, NameTablesTest,
    ::testing::Values(NameCase{"NexGenDriven", 0, 0, {}, "", 0}, NameCase{"NexGenDriven", 0, 9, {}, "", 0},
                      NameCase{"NexGenDriven", 1, 0, {}, "8086/8088", 1},
                      NameCase{"NexGenDriven", 2, 0, {}, "80286", 1}, NameCase{"NexGenDriven", 3, 0, {}, "80386", 1},
                      NameCase{"NexGenDriven", 4, 7, {}, "80486", 1},
                      NameCase{"NexGenDriven", 5, 2, {}, "Unknown CPU - Family 5 Model 2", 1},
                      NameCase{"NexGenDriven", 12, 10, {}, "Unknown CPU - Family 12 Model 10", 1},
                      NameCase{"NexGenDriven", 15, 15, {}, "Unknown CPU - Family 15 Model 15", 1},
                      // One letter off a known vendor is another vendor.
                      NameCase{"GenuineIntei", 6, 1, {}, "Unknown CPU - Family 6 Model 1", 1}));

TEST_F(SimulatedTest, LookupStaysWithinTheDestinationSize) {
  // A small destination gets the formatted name cut at its size.
  machine.SetVendor("GenuineIntel", 1);
  machine.SetLeaf(1, 0xF20, 0, 0, 0);
  const ProcessorRecord record = Detect(machine);
  char small[10] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(LookupProcessorName(record, small, 8), 1);
  EXPECT_EQ(std::string(small, 10), std::string("Intel CPxx"));
}

}  // namespace
}  // namespace tarnel
