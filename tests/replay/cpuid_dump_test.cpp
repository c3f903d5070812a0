// The dump reader: every format and variant of one processor gives the same
// CPUID table; malformed lines give their line and problem; and a replayed
// dump drives the detection pass as the recorded processor would.
#include "replay/cpuid_dump.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "detect/detection_pass.h"
#include "simulated_test.h"

namespace tarnel {

// Found by argument-dependent lookup when tables are compared.
bool operator==(const CpuidRegisters& a, const CpuidRegisters& b) {
  return a.eax == b.eax && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx;
}

namespace {

// A Pentium II (0x633) whose leaf 2 is to be executed twice, and an extended
// leaf 0x80000000 (which the detection pass does not ask an Intel part for).
const CpuidTable kKlamath = {
    {0x00000000, {{0x00000002, 0x756E6547, 0x6C65746E, 0x49656E69}}},
    {0x00000001, {{0x00000633, 0x00000000, 0x00000000, 0x0080FBFF}}},
    {0x00000002, {{0x03020102, 0x00000000, 0x00000000, 0x0C040843}, {0x00000000, 0x00000000, 0x00000000, 0x00000040}}},
    {0x80000000, {{0x80000004, 0x00000000, 0x00000000, 0x00000000}}},
};

struct Variant {
  const char* name;
  DumpFormat format;
  std::string text;
};

// The same processor as each tool and collection writes it.
const Variant kVariants[] = {
    {"cpuid -r with sub-leaf column", DumpFormat::kCpuidRaw,
     "CPU 0:\n"
     "   0x00000000 0x00: eax=0x00000002 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
     "   0x00000001 0x00: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080fbff\n"
     "   0x00000002 0x00: eax=0x03020102 ebx=0x00000000 ecx=0x00000000 edx=0x0c040843\n"
     "   0x00000002 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000040\n"
     "   0x80000000 0x00: eax=0x80000004 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"},
    {"old cpuid -r: 'CPU:', no sub-leaf column, synth lines", DumpFormat::kCpuidRaw,
     "CPU:\n"
     "   0x00000000: eax=0x00000002 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
     "   0x00000001: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080fbff\n"
     "   0x00000002: eax=0x03020102 ebx=0x00000000 ecx=0x00000000 edx=0x0c040843\n"
     "   0x00000002: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000040\n"
     "   0x80000000: eax=0x80000004 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"
     "   (multi-processing synth): none\n"
     "   (synth) = Intel Pentium II (Klamath)\n"},
    {"cpuid -r, CRLF endings, upper-case digits, comments, no header", DumpFormat::kCpuidRaw,
     "# cpuid -r, saved on Windows\r\n"
     "0X00000000 0X00: EAX=0X00000002 EBX=0X756E6547 ECX=0X6C65746E EDX=0X49656E69\r\n"
     "0x00000001 0x00: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080FBFF\r\n"
     "0x00000002 0x00: eax=0x03020102 ebx=0x00000000 ecx=0x00000000 edx=0x0C040843\r\n"
     "0x00000002 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000040\r\n"
     "0x80000000 0x00: eax=0x80000004 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\r\n"},
    {"cpuid -r of two processors, sub-leaves above 0", DumpFormat::kCpuidRaw,
     "CPU 0:\n"
     "   0x00000000 0x00: eax=0x00000002 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
     "   0x00000001 0x00: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080fbff\n"
     "   0x00000002 0x00: eax=0x03020102 ebx=0x00000000 ecx=0x00000000 edx=0x0c040843\n"
     "   0x00000002 0x01: eax=0x11111111 ebx=0x11111111 ecx=0x11111111 edx=0x11111111\n"
     "   0x00000002 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000040\n"
     "   0x80000000 0x00: eax=0x80000004 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"
     "CPU 1:\n"
     "   0x00000000 0x00: eax=0x00000003 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
     "   0x00000001 0x00: eax=0x00000673 ebx=0x00000000 ecx=0x00000000 edx=0x0387f9ff\n"},
    {"InstLatx64 with text header", DumpFormat::kInstLat,
     "InstLatX64 dump of a Pentium II\n"
     "CPU Type: Intel Pentium II, 266 MHz\n"
     "\n"
     "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69\n"
     "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n"
     "CPUID 00000002: 03020102-00000000-00000000-0C040843\n"
     "CPUID 00000002: 00000000-00000000-00000000-00000040\n"
     "CPUID 80000000: 80000004-00000000-00000000-00000000\n"},
    {"InstLatx64 without colon, lower-case digits", DumpFormat::kInstLat,
     "CPUID 00000000 00000002-756e6547-6c65746e-49656e69\n"
     "CPUID 00000001 00000633-00000000-00000000-0080fbff\n"
     "CPUID 00000002 03020102-00000000-00000000-0c040843\n"
     "CPUID 00000002 00000000-00000000-00000000-00000040\n"
     "CPUID 80000000 80000004-00000000-00000000-00000000\n"},
    {"InstLatx64 with tabs", DumpFormat::kInstLat,
     "CPUID\t00000000:\t00000002-756E6547-6C65746E-49656E69\n"
     "CPUID 00000001  \t 00000633-00000000-00000000-0080FBFF\n"
     "\tCPUID 00000002:\t03020102-00000000-00000000-0C040843\t\n"
     "CPUID 00000002:\t00000000-00000000-00000000-00000040\n"
     "CPUID 80000000:\t80000004-00000000-00000000-00000000\n"},
    {"InstLatx64 with registers separated by blanks", DumpFormat::kInstLat,
     "CPUID 00000000: 00000002 756E6547 6C65746E 49656E69\n"
     "CPUID 00000001: 00000633 00000000 00000000 0080FBFF\n"
     "CPUID 00000002: 03020102 00000000 00000000 0C040843\n"
     "CPUID 00000002: 00000000  00000000\t00000000 00000040\n"
     "CPUID 80000000: 80000004 - 00000000 - 00000000 - 00000000\n"},
    {"AIDA64 with blocks, sub-leaf tags and notes", DumpFormat::kInstLat,
     "------[ Versions ]------\n"
     "Program Version : AIDA64 Extreme\n"
     "------[ Logical CPU #0 ]------\n"
     "allcpu: Package 0 / Core 0 / Thread 0: Valid\n"
     "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69 [GenuineIntel]\n"
     "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n"
     "CPUID 00000002: 03020102-00000000-00000000-0C040843 [SL 00]\n"
     "CPUID 00000002: 22222222-22222222-22222222-22222222 [SL 01]\n"
     "CPUID 00000002: 00000000-00000000-00000000-00000040 [SL 00]\n"
     "CPUID 80000000: 80000004-00000000-00000000-00000000\n"
     "------[ Logical CPU #1 ]------\n"
     "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69 [GenuineIntel]\n"
     "CPUID 00000001: 00000673-00000000-00000000-0387F9FF\n"
     "------[ MSR Registers ]------\n"
     "MSR 0000001B: 0000-0000-FEE0-0900\n"},
    {"InstLatx64 with AffMask blocks, byte-order mark", DumpFormat::kInstLat,
     "\xEF\xBB\xBF"
     "CPU#000 AffMask: 0x00000001\n"
     "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69\n"
     "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n"
     "CPUID 00000002: 03020102-00000000-00000000-0C040843\n"
     "CPUID 00000002: 00000000-00000000-00000000-00000040\n"
     "CPUID 80000000: 80000004-00000000-00000000-00000000\n"
     "CPU#001 AffMask: 0x00000002\n"
     "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"},
    {"AIDA64 'CPUID Registers (CPU #n)' blocks", DumpFormat::kInstLat,
     "CPUID Registers (CPU #1):\n"
     "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69\n"
     "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n"
     "CPUID 00000002: 03020102-00000000-00000000-0C040843\n"
     "CPUID 00000002: 00000000-00000000-00000000-00000040\n"
     "CPUID 80000000: 80000004-00000000-00000000-00000000\n"
     "CPUID Registers (CPU #2):\n"
     "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"},
};

// Test names from the cases' own names: words joined by '_'.
std::string TestNameOf(const char* name) {
  std::string testName;
  bool gap = false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c))) {
      gap = !testName.empty();
      continue;
    }
    if (gap) testName.push_back('_');
    testName.push_back(*c);
    gap = false;
  }
  return testName;
}
void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

class DumpVariantTest : public ::testing::TestWithParam<Variant> {};

TEST_P(DumpVariantTest, GivesTheSameTable) {
  const Variant& variant = GetParam();
  EXPECT_EQ(DetectDumpFormat(variant.text), variant.format);
  CpuidDump dump;
  DumpError error;
  ASSERT_TRUE(ParseCpuidDump(variant.text, dump, error)) << error.line << ": " << error.message;
  EXPECT_EQ(dump.format, variant.format);
  EXPECT_EQ(dump.leaves, kKlamath);
}

INSTANTIATE_TEST_SUITE_P(Formats, DumpVariantTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& variant) {
                           return TestNameOf(variant.param.name);
                         });

struct Malformed {
  const char* name;
  std::string text;
  uint32_t line;
  const char* message;
};

const std::string kRawLeaf0 = "   0x00000000 0x00: eax=0x00000001 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n";
const std::string kInstLatLeaf0 = "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n";

const Malformed kMalformed[] = {
    // name                                  text                                                   line  message
    {"raw line one register short", "CPU 0:\n" + kRawLeaf0 + "   0x00000001 0x00: eax=0x00000633 ebx=0x0 ecx=0x0\n", 3,
     "expected 4 registers"},
    {"raw registers out of order", kRawLeaf0 + "0x00000001 0x00: eax=0x1 ebx=0x0 edx=0x0 ecx=0x0\n", 2, "expected ecx="},
    {"raw value without digits", kRawLeaf0 + "0x00000001 0x00: eax=0xZZ ebx=0x0 ecx=0x0 edx=0x0\n", 2,
     "eax has no hexadecimal value"},
    {"raw value with a bad digit", kRawLeaf0 + "0x00000001 0x00: eax=0x63G ebx=0x0 ecx=0x0 edx=0x0\n", 2,
     "eax is not a hexadecimal number"},
    {"raw value of nine digits", kRawLeaf0 + "0x00000001 0x00: eax=0x123456789 ebx=0x0 ecx=0x0 edx=0x0\n", 2,
     "eax has more than 8 hex digits"},
    {"raw leaf of nine digits", kRawLeaf0 + "0x000000001 0x00: eax=0x1 ebx=0x0 ecx=0x0 edx=0x0\n", 2,
     "the leaf number has more than 8 hex digits"},
    {"raw leaf without colon", kRawLeaf0 + "0x00000001 0x00 eax=0x1 ebx=0x0 ecx=0x0 edx=0x0\n", 2,
     "expected ':' after the leaf number"},
    {"raw text after edx", kRawLeaf0 + "0x00000001 0x00: eax=0x1 ebx=0x0 ecx=0x0 edx=0x0 esi=0x0\n", 2,
     "unexpected text after edx"},
    {"InstLatx64 line in a raw dump", kRawLeaf0 + "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n", 2,
     "an InstLatx64 line in a cpuid -r dump"},
    {"InstLatx64 three registers", "header\n" + kInstLatLeaf0 + "CPUID 00000001: 00000633-00000000-00000000\n", 3,
     "expected 4 registers"},
    {"InstLatx64 leaf alone", kInstLatLeaf0 + "CPUID 00000001\n", 2, "expected 4 registers"},
    {"InstLatx64 five registers", kInstLatLeaf0 + "CPUID 00000001: 00000633-00000000-00000000-0080FBFF-00000000\n", 2,
     "expected 4 registers, found more"},
    {"InstLatx64 bad digit", kInstLatLeaf0 + "CPUID 00000001: 0000063G-00000000-00000000-0080FBFF\n", 2,
     "eax is not a hexadecimal number"},
    {"InstLatx64 nine digits", kInstLatLeaf0 + "CPUID 00000001: 00000633-000000000-00000000-0080FBFF\n", 2,
     "ebx has more than 8 hex digits"},
    {"InstLatx64 leaf of nine digits", kInstLatLeaf0 + "CPUID 000000001: 00000633-0-0-0\n", 2,
     "the leaf number has more than 8 hex digits"},
    {"InstLatx64 text after registers", kInstLatLeaf0 + "CPUID 00000001: 00000633-0-0-0080FBFF extra\n", 2,
     "unexpected text after the registers"},
    {"InstLatx64 fifth value", kInstLatLeaf0 + "CPUID 00000001: 00000633 0 0 0080FBFF ACE\n", 2,
     "expected 4 registers, found more"},
    {"InstLatx64 unclosed note", kInstLatLeaf0 + "CPUID 00000004: 1C004121-01C0003F-0000003F-00000000 [SL 00\n", 2,
     "'[' without ']'"},
    {"InstLatx64 malformed sub-leaf tag", kInstLatLeaf0 + "CPUID 00000004: 1C004121-01C0003F-0-0 [SL zz]\n", 2,
     "malformed sub-leaf tag"},
    {"raw line in an InstLatx64 dump", kInstLatLeaf0 + "   0x00000001 0x00: eax=0x1 ebx=0x0 ecx=0x0 edx=0x0\n", 2,
     "a cpuid -r line in an InstLatx64 dump"},
    {"malformed line of a later processor", "CPU 0:\n" + kRawLeaf0 + "CPU 1:\n" + kRawLeaf0 + "   0x00000001 0x00:\n",
     5, "expected 4 registers"},
    {"no leaf 0", "CPU 0:\n   0x00000001 0x00: eax=0x1 ebx=0x0 ecx=0x0 edx=0x0\n\n", 3, "the dump has no leaf 0"},
    {"leaf 0 only in the second processor",
     "CPU 0:\n   0x00000001 0x00: eax=0x1 ebx=0x0 ecx=0x0 edx=0x0\nCPU 1:\n" + kRawLeaf0, 4, "the dump has no leaf 0"},
    {"leaf 0 only as a sub-leaf above 0", kInstLatLeaf0.substr(0, kInstLatLeaf0.size() - 1) + " [SL 01]\n", 1,
     "the dump has no leaf 0"},
    {"no CPUID lines", "Hello\nworld\n", 2, "no CPUID lines in the cpuid -r or InstLatx64 format"},
    {"empty", "", 1, "no CPUID lines in the cpuid -r or InstLatx64 format"},
    {"UTF-16", std::string("\xFF\xFE" "C\0P\0U\0", 8), 1, "the dump is UTF-16 text; save it as ASCII or UTF-8"},
};

void PrintTo(const Malformed& malformed, std::ostream* out) { *out << malformed.name; }

class MalformedDumpTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedDumpTest, NamesTheLineAndTheProblem) {
  const Malformed& malformed = GetParam();
  CpuidDump dump;
  dump.leaves[7] = {{1, 2, 3, 4}};
  DumpError error;
  EXPECT_FALSE(ParseCpuidDump(malformed.text, dump, error));
  EXPECT_EQ(error.line, malformed.line);
  EXPECT_EQ(error.message, malformed.message);
  // A dump that cannot be read changes nothing.
  EXPECT_EQ(dump.format, DumpFormat::kUnknown);
  EXPECT_EQ(dump.leaves, (CpuidTable{{7, {{1, 2, 3, 4}}}}));
}

INSTANTIATE_TEST_SUITE_P(Errors, MalformedDumpTest, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<Malformed>& malformed) {
                           return TestNameOf(malformed.param.name);
                         });

TEST(LoadCpuidDumpTest, GivesTheMachineCpuidAndTheDumpsLeavesOnly) {
  SimulatedMachine machine;
  machine.idBitChangeable = false;
  machine.cpuid[0x80000002] = {{1, 2, 3, 4}};
  machine.registryKeyPresent = true;
  DumpError error;
  ASSERT_TRUE(LoadCpuidDump(kVariants[0].text, machine, error));
  EXPECT_TRUE(machine.idBitChangeable);
  EXPECT_EQ(machine.cpuid, kKlamath);  // nothing left of the table before
  EXPECT_TRUE(machine.registryKeyPresent);
}

TEST(LoadCpuidDumpTest, LeavesTheMachineAloneOnError) {
  SimulatedMachine machine;
  machine.idBitChangeable = false;
  machine.cpuid[1] = {{1, 2, 3, 4}};
  DumpError error;
  ASSERT_FALSE(LoadCpuidDump("CPU 0:\n   0x00000001 0x00: eax=0x1\n", machine, error));
  EXPECT_FALSE(machine.idBitChangeable);
  EXPECT_EQ(machine.cpuid, (CpuidTable{{1, {{1, 2, 3, 4}}}}));
}

// Replayed through the detection pass: what the recorded processor would report.
class ReplayTest : public SimulatedTest {
 protected:
  std::string NameOf(const std::string& dump) {
    DumpError error;
    EXPECT_TRUE(LoadCpuidDump(dump, machine, error)) << error.line << ": " << error.message;
    return Detect(machine).name;
  }
};

// A family 6 model 5 part whose leaf 2 runs twice; the byte 0x40 (no
// second-level cache) is only in the second execution's EDX.
const std::string kCovingtonLeaves =
    "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69\n"
    "CPUID 00000001: 00000651-00000000-00000000-0183F9FF\n"
    "CPUID 00000002: 03020102-00000000-00000000-0C040843\n";
const std::string kLeaf2WithNoSecondLevelCache = "CPUID 00000002: 00000000-00000000-00000000-00000040";

TEST_F(ReplayTest, RepeatedLeaf2LinesAreSuccessiveExecutions) {
  EXPECT_EQ(NameOf(kCovingtonLeaves + kLeaf2WithNoSecondLevelCache + "\n"), "Intel Celeron");
  EXPECT_EQ(machine.CpuidCount(2), 2u);
}

TEST_F(ReplayTest, AnExecutionBeyondTheDumpRepeatsTheLastLine) {
  // Asked for two executions, the dump holds one: the second answers the
  // same again, so no new byte appears.
  EXPECT_EQ(NameOf(kCovingtonLeaves), "Intel Pentium II");
  EXPECT_EQ(machine.CpuidCount(2), 2u);
}

TEST_F(ReplayTest, LeavesAbsentFromTheDumpAnswerZeros) {
  // Leaf 0 promises leaf 1, which the dump lacks: signature 0.
  EXPECT_EQ(NameOf("CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"), "Intel CPU - Family 0 Model 0");
  EXPECT_EQ(Detect(machine).signature, 0u);
}

TEST_F(ReplayTest, SubLeavesAboveZeroAreNotExecutions) {
  EXPECT_EQ(NameOf(kCovingtonLeaves + kLeaf2WithNoSecondLevelCache + " [SL 01]\n"), "Intel Pentium II");
}

TEST_F(ReplayTest, OnlyTheFirstProcessorIsReplayed) {
  EXPECT_EQ(NameOf("------[ Logical CPU #0 ]------\n" + kCovingtonLeaves + "------[ Logical CPU #1 ]------\n" +
                   kLeaf2WithNoSecondLevelCache + "\n"),
            "Intel Pentium II");
}

}  // namespace
}  // namespace tarnel
