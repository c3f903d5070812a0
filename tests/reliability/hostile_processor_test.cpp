// Processors that report what no real processor would: absurd maximum
// leaves, a leaf 2 that asks to be executed 255 times with every register
// full, vendor strings with bytes above 0x7F or embedded NULs, brand strings
// with no NUL at all. The record's fields must hold exactly what fits in
// them, nothing may be written past a field, `descriptorCount` must stay
// within 512, and every export must still return.
//
// The record's fields lie side by side (descriptors, vendor, name, brand,
// maxLevel, ...), and each is written before the one in front of it, so a
// write past the end of a field shows up as a changed neighbour.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "identify/decoding.h"
#include "identify/detection_pass.h"
#include "identify/processor_name.h"
#include "interface/export_functions.h"
#include "simulated_test.h"
#include "speed/speed.h"

namespace tarnel {
namespace {

constexpr uint32_t kFull = 0x7F7E7D7C;           // four non-zero bytes, bit 31 clear: a whole register
constexpr uint32_t kFullCount255 = 0x7E7D7CFF;   // the same with an execution count of 255 in AL
constexpr uint32_t kIgnoredCount255 = 0xFE7D7CFF; // bit 31 set: no bytes, but the count still counts
constexpr uint32_t kLeaf2Executions = 255;
constexpr uint32_t kExtendedMax = 0x80000000;
constexpr uint32_t kExtendedFeatures = 0x80000001;

// 48 bytes without a NUL, with bytes above 0x7F.
const std::string kBrand48 = "\xC9ntel(R) \xFF\xFE\x80\x81 Processor with a 48-byte brand!!!!";
const std::string kBrandOfFF(48, '\xFF');

// Leaf 0 with exactly these 12 vendor bytes, NULs included.
void SetVendorBytes(SimulatedMachine& m, const char (&bytes)[13], uint32_t maxLevel) {
  uint32_t words[3];
  std::memcpy(words, bytes, 12);
  m.SetLeaf(0, maxLevel, words[0], words[2], words[1]);  // EBX, EDX, ECX order
}

void SetBrandBytes(SimulatedMachine& m, const std::string& brand48) {
  uint32_t words[12];
  std::memcpy(words, brand48.data(), sizeof words);
  for (uint32_t i = 0; i < 3; ++i) {
    m.SetLeaf(0x80000002 + i, words[4 * i], words[4 * i + 1], words[4 * i + 2], words[4 * i + 3]);
  }
}

void Leaf1(SimulatedMachine& m) { m.SetLeaf(1, 0x1581, 0, 0, 0x008001BF); }  // OverDrive with MMX

void ExtendedLeaves(SimulatedMachine& m, uint32_t maxExtLevel) {
  m.SetLeaf(kExtendedMax, maxExtLevel, 0, 0, 0);
  m.SetLeaf(kExtendedFeatures, 0, 0, 0, 0x80000000);
}

// 255 executions of leaf 2, each with every register full.
void Leaf2AllFull(SimulatedMachine& m) {
  m.cpuid[2] = std::vector<CpuidRegisters>(kLeaf2Executions, CpuidRegisters{kFull, kFull, kFull, kFull});
  m.cpuid[2][0].eax = kFullCount255;
}

// The same with EAX ignored (bit 31), so the bytes come in fours only.
void Leaf2FullWithoutEax(SimulatedMachine& m) {
  m.cpuid[2] = std::vector<CpuidRegisters>(kLeaf2Executions, CpuidRegisters{kIgnoredCount255, kFull, kFull, kFull});
}

struct HostileProcessor {
  const char* label;
  std::function<void(SimulatedMachine&)> setUp;
  std::string vendor;  // the record's vendor, up to its first NUL
  int32_t maxLevel;
  uint32_t maxExtLevel;
  std::string brand;  // the record's brand, up to its first NUL
  int32_t descriptorCount;
  uint32_t leaf2Executions;
};

void PrintTo(const HostileProcessor& p, std::ostream* os) { *os << p.label; }

// 15 bytes an execution (3 from EAX, 4 from each other register) fit 34
// times, 510 bytes; the 35th execution's EAX would end at 513, so nothing
// more fits. With EAX ignored, 12 bytes an execution fill 504 bytes in 42
// executions, and the 43rd adds EBX and ECX to end exactly at 512.
constexpr int32_t kDescriptorsAllFull = 510;
constexpr int32_t kDescriptorsWithoutEax = 512;

const HostileProcessor kHostileProcessors[] = {
    {"leaf-0 maximum 0xFFFFFFFF, Intel",
     [](SimulatedMachine& m) {
       m.SetVendor("GenuineIntel", 0xFFFFFFFF);
       Leaf1(m);
       Leaf2AllFull(m);
     },
     "GenuineIntel", -1, 0, "", 0, 0},
    {"leaf-0 maximum 0xFFFFFFFF, AMD with extended leaves",
     [](SimulatedMachine& m) {
       m.SetVendor("AuthenticAMD", 0xFFFFFFFF);
       ExtendedLeaves(m, 0x80000004);
       SetBrandBytes(m, kBrand48);
     },
     "AuthenticAMD", -1, 0x80000004, kBrand48, 0, 0},
    {"leaf-0 maximum 0x7FFFFFFF",
     [](SimulatedMachine& m) {
       m.SetVendor("GenuineIntel", 0x7FFFFFFF);
       Leaf1(m);
       m.SetLeaf(2, 0x03020101, 0, 0, 0x0C040843);
     },
     "GenuineIntel", 0x7FFFFFFF, 0, "", 15, 1},
    {"extended maximum 0xFFFFFFFF",
     [](SimulatedMachine& m) {
       m.SetVendor("AuthenticAMD", 1);
       Leaf1(m);
       ExtendedLeaves(m, 0xFFFFFFFF);
       SetBrandBytes(m, kBrand48);
     },
     "AuthenticAMD", 1, 0xFFFFFFFF, kBrand48, 0, 0},
    {"leaf 2 executed 255 times, every register full",
     [](SimulatedMachine& m) {
       m.SetVendor("GenuineIntel", 2);
       Leaf1(m);
       Leaf2AllFull(m);
     },
     "GenuineIntel", 2, 0, "", kDescriptorsAllFull, kLeaf2Executions},
    {"leaf 2 executed 255 times, EAX ignored, the rest full",
     [](SimulatedMachine& m) {
       m.SetVendor("GenuineIntel", 2);
       Leaf1(m);
       Leaf2FullWithoutEax(m);
     },
     "GenuineIntel", 2, 0, "", kDescriptorsWithoutEax, kLeaf2Executions},
    {"vendor bytes above 0x7F",
     [](SimulatedMachine& m) {
       SetVendorBytes(m, "\xC1uthentic\xC1MD", 2);  // 'A' with bit 7 set: no vendor the pass knows
       Leaf1(m);
       ExtendedLeaves(m, 0x80000004);
       SetBrandBytes(m, kBrand48);
       m.SetLeaf(2, 0x00000001, 0, 0, 0);
     },
     "\xC1uthentic\xC1MD", 2, 0, "", 15, 1},
    {"vendor of 0xFF bytes",
     [](SimulatedMachine& m) {
       SetVendorBytes(m, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 1);
       Leaf1(m);
     },
     std::string(12, '\xFF'), 1, 0, "", 0, 0},
    {"vendor with an embedded NUL",
     [](SimulatedMachine& m) {
       SetVendorBytes(m, "Auth\0nticAMD", 1);
       Leaf1(m);
       ExtendedLeaves(m, 0x80000004);
     },
     "Auth", 1, 0, "", 0, 0},
    {"vendor of NULs only",
     [](SimulatedMachine& m) {
       SetVendorBytes(m, "\0\0\0\0\0\0\0\0\0\0\0\0", 1);
       Leaf1(m);
     },
     "", 1, 0, "", 0, 0},
    {"brand of 48 bytes 0xFF",
     [](SimulatedMachine& m) {
       m.SetVendor("CentaurHauls", 1);
       Leaf1(m);
       ExtendedLeaves(m, 0x80000004);
       SetBrandBytes(m, kBrandOfFF);
     },
     "CentaurHauls", 1, 0x80000004, kBrandOfFF, 0, 0},
    {"everything at once",
     [](SimulatedMachine& m) {
       m.SetVendor("AuthenticAMD", 0x7FFFFFFF);
       Leaf1(m);
       ExtendedLeaves(m, 0xFFFFFFFF);
       SetBrandBytes(m, kBrand48);
       Leaf2AllFull(m);
     },
     "AuthenticAMD", 0x7FFFFFFF, 0xFFFFFFFF, kBrand48, kDescriptorsAllFull, kLeaf2Executions},
};

std::string Padded(const std::string& text, size_t size) { return text + std::string(size - text.size(), '\0'); }

// What every export does, once, over `record`, through its value's function
// of the export table: the texts into guarded buffers of lengths around every
// boundary a field or a suffix has.
void CallEveryExportGuarded(const ProcessorRecord& record, SimulatedMachine& machine) {
  for (uint32_t row = 0; row < kExportCount; ++row) {
    const RecordValue& of = kExportFunctions[row].value;
    SpeedCache cache{0};
    switch (kExports[row].kind) {
      case ExportKind::kUnsigned:
        of.unsignedOf(record);
        break;
      case ExportKind::kSigned:
        of.signedOf(record, machine.AsMachine(), cache);
        break;
      case ExportKind::kText:
      case ExportKind::kTextWithSuffixes: {
        const bool suffixed = kExports[row].kind == ExportKind::kTextWithSuffixes;
        for (uint32_t length : {0u, 1u, 4u, 11u, 12u, 13u, 16u, 17u, 47u, 48u, 49u, 58u, 64u, 65u, 128u, 129u}) {
          for (int32_t suffixes = 0; suffixes <= (suffixed ? 1 : 0); ++suffixes) {
            GuardedBuffer text(length);
            if (suffixed) {
              of.textWithSuffixesOf(record, text.data(), length, suffixes);
            } else {
              of.textOf(record, text.data(), length);
            }
            EXPECT_TRUE(text.GuardIntact()) << kExports[row].name << ", length " << length << ", suffixes " << suffixes;
          }
        }
        break;
      }
    }
  }
}

class HostileProcessorTest : public SimulatedTest, public ::testing::WithParamInterface<HostileProcessor> {};

TEST_P(HostileProcessorTest, FieldsHoldWhatFitsAndEveryExportReturns) {
  const HostileProcessor& p = GetParam();
  p.setUp(machine);
  const ProcessorRecord record = Detect(machine);
  CallEveryExportGuarded(record, machine);

  EXPECT_EQ(std::string(record.vendor, kVendorSize), Padded(p.vendor, kVendorSize));
  EXPECT_EQ(record.maxLevel, p.maxLevel);
  EXPECT_EQ(record.maxExtLevel, p.maxExtLevel);
  EXPECT_EQ(std::string(record.brand, kBrandSize), Padded(p.brand, kBrandSize));
  EXPECT_EQ(record.descriptorCount, p.descriptorCount);
  EXPECT_LE(record.descriptorCount, kDescriptorCapacity);
  EXPECT_EQ(machine.CpuidCount(2), p.leaf2Executions);
  // Nothing past the count: the bytes beyond it are still as at load.
  for (int32_t i = p.descriptorCount; i < kDescriptorCapacity; ++i) {
    ASSERT_EQ(record.descriptors[i], 0) << "descriptor byte " << i;
  }

  // The name is terminated within its field; a brand string is copied whole.
  const size_t nameLength = strnlen(record.name, kNameSize);
  ASSERT_LT(nameLength, kNameSize);
  if (!p.brand.empty()) {
    EXPECT_EQ(std::string(record.name, nameLength), p.brand);
  }
  EXPECT_EQ(std::string(record.name + nameLength, kNameSize - nameLength), std::string(kNameSize - nameLength, '\0'));

  // The vendor export hands out exactly the record's bytes.
  GuardedBuffer vendor(kVendorSize);
  EXPECT_EQ(GetVendor(record, vendor.data(), kVendorSize), vendor.data());
  EXPECT_EQ(vendor.Written(), Padded(p.vendor, kVendorSize));
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileProcessorTest, ::testing::ValuesIn(kHostileProcessors));

// With both suffixes, a 48-byte brand makes the longest text there is, 64
// characters; a 65-byte buffer is the first to hold it with its NUL.
class LongestTextTest : public SimulatedTest {};

TEST_F(LongestTextTest, FitsWithItsNulOnlyFromSixtyFiveBytes) {
  machine.SetVendor("AuthenticAMD", 1);
  Leaf1(machine);  // OverDrive with MMX: both suffixes
  ExtendedLeaves(machine, 0x80000004);
  SetBrandBytes(machine, kBrand48);
  const std::string whole = kBrand48 + " Overdrive (MMX)";
  const ProcessorRecord record = Detect(machine);
  for (uint32_t length : {63u, 64u, 65u, 80u}) {
    GuardedBuffer name(length);
    EXPECT_EQ(GetProcessorName(record, name.data(), length, 1), 1);
    EXPECT_EQ(name.Written(), Padded(whole.substr(0, length), length)) << "length " << length;
    EXPECT_TRUE(name.GuardIntact()) << "length " << length;
  }
}

}  // namespace
}  // namespace tarnel
