// The dump reader: every format and variant of one processor gives the same
// CPUID table; malformed lines give their line and problem; and a replayed
// dump drives the detection pass as the recorded processor would, noting
// what the dump lacks.
#include "replay/cpuid_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "identify/detection_pass.h"
#include "replay/dump_formats.h"
#include "replay/replayed_machine.h"

namespace tarnel {

// Found by argument-dependent lookup when tables are compared.
bool operator==(const CpuidRegisters& a, const CpuidRegisters& b) {
  return a.eax == b.eax && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx;
}

namespace {

// A dump's lines by leaf and sub-leaf, each with its executions in turn.
using CpuidTable = std::map<std::pair<uint32_t, uint32_t>, std::vector<CpuidRegisters>>;

CpuidTable TableOf(const CpuidDump& dump) {
  CpuidTable table;
  for (const CpuidEntry& entry : dump.entries) table[{entry.leaf, entry.subLeaf}].push_back(entry.registers);
  return table;
}

// `table` with `more` lines added.
CpuidTable With(CpuidTable table, const CpuidTable& more) {
  for (const auto& [key, executions] : more) {
    auto& lines = table[key];
    lines.insert(lines.end(), executions.begin(), executions.end());
  }
  return table;
}

constexpr CpuidRegisters kOnes = {0x11111111, 0x11111111, 0x11111111, 0x11111111};
constexpr CpuidRegisters kTwos = {0x22222222, 0x22222222, 0x22222222, 0x22222222};

// A Pentium II (0x633) whose leaf 2 is to be executed twice, and an extended
// leaf 0x80000000 (which the detection pass does not ask an Intel part for).
const CpuidTable kKlamath = {
    {{0x00000000, 0}, {{0x00000002, 0x756E6547, 0x6C65746E, 0x49656E69}}},
    {{0x00000001, 0}, {{0x00000633, 0x00000000, 0x00000000, 0x0080FBFF}}},
    {{0x00000002, 0}, {{0x03020102, 0x00000000, 0x00000000, 0x0C040843}, {0x00000000, 0x00000000, 0x00000000, 0x00000040}}},
    {{0x80000000, 0}, {{0x80000004, 0x00000000, 0x00000000, 0x00000000}}},
};
// With a second sub-leaf of leaf 2, as some dumps record one.
const CpuidTable kKlamathSubLeafOnes = With(kKlamath, {{{0x00000002, 1}, {kOnes}}});
const CpuidTable kKlamathSubLeafTwos = With(kKlamath, {{{0x00000002, 1}, {kTwos}}});

// The same processor as libcpuid records it: one execution of each leaf.
const CpuidTable kKlamathOnce = {
    {{0x00000000, 0}, {{0x00000002, 0x756E6547, 0x6C65746E, 0x49656E69}}},
    {{0x00000001, 0}, {{0x00000633, 0x00000000, 0x00000000, 0x0080FBFF}}},
    {{0x00000002, 0}, {{0x03020102, 0x00000000, 0x00000000, 0x0C040843}}},
    {{0x80000000, 0}, {{0x80000004, 0x00000000, 0x00000000, 0x00000000}}},
};

// And with the sub-leaf arrays of libcpuid 0.6.
const CpuidTable kKlamathOnceAndSubLeaves = With(kKlamathOnce, {{{0x00000004, 1}, {kOnes}},
                                                                {{0x0000000B, 2}, {kOnes}},
                                                                {{0x00000012, 3}, {kOnes}},
                                                                {{0x00000014, 1}, {kOnes}},
                                                                {{0x8000001D, 3}, {kOnes}}});

// And with libcpuid's via_cpuid[0] (leaf 0xC0000000) and a sub-leaf of 0x80000026.
const CpuidTable kKlamathOnceAndViaLeaf =
    With(kKlamathOnce, {{{0xC0000000, 0}, {{0, 0, 0, 0}}}, {{0x80000026, 1}, {kOnes}}});

struct Variant {
  const char* name;
  const DumpFormatReader* format;
  std::string text;
  const CpuidTable* leaves = &kKlamath;  // what the text must give
};

// The same processor as each tool and collection writes it.
const Variant kVariants[] = {
    {"cpuid -r with sub-leaf column", &kCpuidRawReader,
     "CPU 0:\n"
     "   0x00000000 0x00: eax=0x00000002 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
     "   0x00000001 0x00: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080fbff\n"
     "   0x00000002 0x00: eax=0x03020102 ebx=0x00000000 ecx=0x00000000 edx=0x0c040843\n"
     "   0x00000002 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000040\n"
     "   0x80000000 0x00: eax=0x80000004 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"},
    {"old cpuid -r: 'CPU:', no sub-leaf column, synth lines", &kCpuidRawReader,
     "CPU:\n"
     "   0x00000000: eax=0x00000002 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
     "   0x00000001: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080fbff\n"
     "   0x00000002: eax=0x03020102 ebx=0x00000000 ecx=0x00000000 edx=0x0c040843\n"
     "   0x00000002: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000040\n"
     "   0x80000000: eax=0x80000004 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"
     "   (multi-processing synth): none\n"
     "   (synth) = Intel Pentium II (Klamath)\n"},
    {"cpuid -r, CRLF endings, upper-case digits, comments, no header", &kCpuidRawReader,
     "# cpuid -r, saved on Windows\r\n"
     "0X00000000 0X00: EAX=0X00000002 EBX=0X756E6547 ECX=0X6C65746E EDX=0X49656E69\r\n"
     "0x00000001 0x00: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080FBFF\r\n"
     "0x00000002 0x00: eax=0x03020102 ebx=0x00000000 ecx=0x00000000 edx=0x0C040843\r\n"
     "0x00000002 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000040\r\n"
     "0x80000000 0x00: eax=0x80000004 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\r\n"},
    {"cpuid -r with CR CR LF endings, as a second conversion to Windows leaves them", &kCpuidRawReader,
     "CPU 0:\r\r\n"
     "   0x00000000 0x00: eax=0x00000002 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\r\r\n"
     "   0x00000001 0x00: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080fbff\r\r\n"
     "   0x00000002 0x00: eax=0x03020102 ebx=0x00000000 ecx=0x00000000 edx=0x0c040843\r\r\n"
     "   0x00000002 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000040\r\r\n"
     "   0x80000000 0x00: eax=0x80000004 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\r\r\n"},
    {"cpuid -r of two processors, sub-leaves above 0", &kCpuidRawReader,
     "CPU 0:\n"
     "   0x00000000 0x00: eax=0x00000002 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
     "   0x00000001 0x00: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080fbff\n"
     "   0x00000002 0x00: eax=0x03020102 ebx=0x00000000 ecx=0x00000000 edx=0x0c040843\n"
     "   0x00000002 0x01: eax=0x11111111 ebx=0x11111111 ecx=0x11111111 edx=0x11111111\n"
     "   0x00000002 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000040\n"
     "   0x80000000 0x00: eax=0x80000004 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"
     "CPU 1:\n"
     "   0x00000000 0x00: eax=0x00000003 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
     "   0x00000001 0x00: eax=0x00000673 ebx=0x00000000 ecx=0x00000000 edx=0x0387f9ff\n",
     &kKlamathSubLeafOnes},
    {"InstLatx64 with text header", &kInstLatReader,
     "InstLatX64 dump of a Pentium II\n"
     "CPU Type: Intel Pentium II, 266 MHz\n"
     "\n"
     "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69\n"
     "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n"
     "CPUID 00000002: 03020102-00000000-00000000-0C040843\n"
     "CPUID 00000002: 00000000-00000000-00000000-00000040\n"
     "CPUID 80000000: 80000004-00000000-00000000-00000000\n"},
    {"InstLatx64 without colon, lower-case digits", &kInstLatReader,
     "CPUID 00000000 00000002-756e6547-6c65746e-49656e69\n"
     "CPUID 00000001 00000633-00000000-00000000-0080fbff\n"
     "CPUID 00000002 03020102-00000000-00000000-0c040843\n"
     "CPUID 00000002 00000000-00000000-00000000-00000040\n"
     "CPUID 80000000 80000004-00000000-00000000-00000000\n"},
    {"InstLatx64 with tabs", &kInstLatReader,
     "CPUID\t00000000:\t00000002-756E6547-6C65746E-49656E69\n"
     "CPUID 00000001  \t 00000633-00000000-00000000-0080FBFF\n"
     "\tCPUID 00000002:\t03020102-00000000-00000000-0C040843\t\n"
     "CPUID 00000002:\t00000000-00000000-00000000-00000040\n"
     "CPUID 80000000:\t80000004-00000000-00000000-00000000\n"},
    {"InstLatx64 with registers separated by blanks", &kInstLatReader,
     "CPUID 00000000: 00000002 756E6547 6C65746E 49656E69\n"
     "CPUID 00000001: 00000633 00000000 00000000 0080FBFF\n"
     "CPUID 00000002: 03020102 00000000 00000000 0C040843\n"
     "CPUID 00000002: 00000000  00000000\t00000000 00000040\n"
     "CPUID 80000000: 80000004 - 00000000 - 00000000 - 00000000\n"},
    {"AIDA64 with blocks, sub-leaf tags and notes", &kInstLatReader,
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
     "MSR 0000001B: 0000-0000-FEE0-0900\n",
     &kKlamathSubLeafTwos},
    {"InstLatx64 with AffMask blocks, byte-order mark", &kInstLatReader,
     "\xEF\xBB\xBF"
     "CPU#000 AffMask: 0x00000001\n"
     "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69\n"
     "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n"
     "CPUID 00000002: 03020102-00000000-00000000-0C040843\n"
     "CPUID 00000002: 00000000-00000000-00000000-00000040\n"
     "CPUID 80000000: 80000004-00000000-00000000-00000000\n"
     "CPU#001 AffMask: 0x00000002\n"
     "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"},
    {"AIDA64 'CPUID Registers (CPU #n)' blocks", &kInstLatReader,
     "CPUID Registers (CPU #1):\n"
     "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69\n"
     "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n"
     "CPUID 00000002: 03020102-00000000-00000000-0C040843\n"
     "CPUID 00000002: 00000000-00000000-00000000-00000040\n"
     "CPUID 80000000: 80000004-00000000-00000000-00000000\n"
     "CPUID Registers (CPU #2):\n"
     "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"},
    {"InstLatx64 with untidy notes after the registers", &kInstLatReader,
     "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69 extra words\n"
     "CPUID 00000001: 00000633-00000000-00000000-0080FBFF / no brackets ] [ at all\n"
     "CPUID 00000002: 03020102-00000000-00000000-0C040843 [L1: 16 KB] [SL 00]\n"
     "CPUID 00000002: 22222222-22222222-22222222-22222222 [L2: 256 KB] / [SL 01] tagged late\n"
     "CPUID 00000002: 00000000-00000000-00000000-00000040 -- [unclosed\n"
     "CPUID 80000000: 80000004-00000000-00000000-00000000 [L2: 256 KB] / L3: 0 KB]\n",
     &kKlamathSubLeafTwos},
    // Dumps pasted from web pages: U+00A0 in UTF-8 (C2 A0) or Latin-1 (A0).
    {"InstLatx64 indented with no-break spaces and tabs", &kInstLatReader,
     "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69\n"
     "\xC2\xA0\xC2\xA0" "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n"
     "\xA0\xA0" "CPUID 00000002: 03020102-00000000-00000000-0C040843\n"
     "\t\xC2\xA0 \xA0\tCPUID 00000002: 00000000-00000000-00000000-00000040\n"
     "CPUID\xC2\xA0" "80000000:\xC2\xA0" "80000004\xA0" "00000000\t00000000\xC2\xA0-\xC2\xA0" "00000000\xC2\xA0\n"},
    {"cpuid -r indented with no-break spaces and tabs", &kCpuidRawReader,
     "CPU 0:\n"
     "\xC2\xA0\xC2\xA0 0x00000000 0x00: eax=0x00000002 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
     "\xA0\xA0\xA0" "0x00000001 0x00: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080fbff\n"
     "\t\xC2\xA0" "0x00000002\xA0" "0x00:\xC2\xA0" "eax=0x03020102\tebx=0x00000000 ecx=0x00000000 edx=0x0c040843\n"
     "\t0x00000002 0x00: eax=0x00000000 ebx=0x00000000 ecx=0x00000000 edx=0x00000040\xC2\xA0\n"
     "   0x80000000 0x00: eax=0x80000004 ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"},
    // A line of dashes ends only a libcpuid dump.
    {"InstLatx64 with a rule of dashes between its lines", &kInstLatReader,
     "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69\n"
     "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n"
     "--------------------------------------------------------------------------------\n"
     "CPUID 00000002: 03020102-00000000-00000000-0C040843\n"
     "CPUID 00000002: 00000000-00000000-00000000-00000040\n"
     "CPUID 80000000: 80000004-00000000-00000000-00000000\n"},
    {"libcpuid as cpuid_tool 0.6 saves it", &kLibcpuidReader,
     "version=0.6.2\n"
     "\n"
     "_________________ Logical CPU #0 _________________\n"
     "basic_cpuid[0]=00000002 756e6547 6c65746e 49656e69\n"
     "basic_cpuid[1]=00000633 00000000 00000000 0080fbff\n"
     "basic_cpuid[2]=03020102 00000000 00000000 0c040843\n"
     "ext_cpuid[0]=80000004 00000000 00000000 00000000\n"
     "intel_fn4[1]=11111111 11111111 11111111 11111111\n"
     "intel_fn11[2]=11111111 11111111 11111111 11111111\n"
     "intel_fn12h[3]=11111111 11111111 11111111 11111111\n"
     "intel_fn14h[1]=11111111 11111111 11111111 11111111\n"
     "amd_fn8000001dh[3]=11111111 11111111 11111111 11111111\n"
     "\n"
     "_________________ Logical CPU #1 _________________\n"
     "basic_cpuid[0]=00000003 756e6547 6c65746e 49656e69\n"
     "basic_cpuid[1]=00000673 00000000 00000000 0387f9ff\n",
     &kKlamathOnceAndSubLeaves},
    {"old libcpuid test file: no header, expected results after dashes", &kLibcpuidReader,
     "basic_cpuid[0]=00000002 756e6547 6c65746e 49656e69\n"
     "basic_cpuid[1]=00000633 00000000 00000000 0080fbff\n"
     "basic_cpuid[2]=03020102 00000000 00000000 0c040843\n"
     "ext_cpuid[0]=80000004 00000000 00000000 00000000\n"
     "--------------------------------------------------------------------------------\n"
     "6\n"
     "basic_cpuid[1]=results are not read\n"
     "CPUID 00000001: 00000673-00000000-00000000-0387F9FF\n",
     &kKlamathOnce},
    {"libcpuid with CRLF, 0x, upper case, odd blanks, comments, other arrays", &kLibcpuidReader,
     "version=0.4.0\r\n"
     "\xC2\xA0" "basic_cpuid[0]=0x00000002 0X756E6547 6C65746E 49656E69\r\n"
     "\tbasic_cpuid[1]=  00000633\t00000000\xA0" "00000000\xC2\xA0" "0080FBFF\r\n"
     "BASIC_CPUID[2]=03020102 00000000 00000000 0C040843 as libcpuid reads it, a comment\r\n"
     "ext_cpuid[0]=80000004 00000000 00000000 00000000\r\n"
     "arm_midr=00000000410fd083\r\n"
     "via_cpuid[0]=00000000 00000000 00000000 00000000\r\n"
     "amd_fn80000026h[1]=11111111 11111111 11111111 11111111\r\n",
     &kKlamathOnceAndViaLeaf},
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
  ASSERT_TRUE(ParseCpuidDump(variant.text, dump, error)) << error.line << ": " << error.message.c_str();
  EXPECT_EQ(dump.format, variant.format);
  EXPECT_EQ(TableOf(dump), *variant.leaves);
}

TEST(LibcpuidDumpTest, KeepsTheFirstAnswerOfALeafInTwoArrays) {
  // basic_cpuid[4] and intel_fn4[0] are both leaf 4 executed with ECX 0.
  CpuidDump dump;
  DumpError error;
  ASSERT_TRUE(ParseCpuidDump("basic_cpuid[0]=00000004 756e6547 6c65746e 49656e69\n"
                             "basic_cpuid[4]=04000121 01c0003f 0000003f 00000001\n"
                             "ext_cpuid[29]=00000121 01c0003f 0000003f 00000000\n"
                             "intel_fn4[0]=77777777 77777777 77777777 77777777\n"
                             "amd_fn8000001dh[0]=77777777 77777777 77777777 77777777\n"
                             "basic_cpuid[4]=77777777 77777777 77777777 77777777\n",
                             dump, error))
      << error.line << ": " << error.message.c_str();
  EXPECT_EQ(TableOf(dump), (CpuidTable{{{0x00000000, 0}, {{0x00000004, 0x756E6547, 0x6C65746E, 0x49656E69}}},
                                       {{0x00000004, 0}, {{0x04000121, 0x01C0003F, 0x0000003F, 0x00000001}}},
                                       {{0x8000001D, 0}, {{0x00000121, 0x01C0003F, 0x0000003F, 0x00000000}}}}));
}

// The reader gives a line to the first format that takes it; the formats'
// register lines must not overlap, or the order of the rows would decide.
struct LineOwner {
  const char* line;
  const DumpFormatReader* format;  // the one format that takes it; null: none does
};

const LineOwner kLineOwners[] = {
    // line                                                                             format
    {"   0x00000001 0x00: eax=0x00000633 ebx=0x00000000 ecx=0x00000000 edx=0x0080fbff", &kCpuidRawReader},
    {"0x00000001: not well formed, still a cpuid -r line",                              &kCpuidRawReader},
    {"CPUID 00000001: 00000633-00000000-00000000-0080FBFF",                             &kInstLatReader},
    {"\tCPUID 00000001",                                                                &kInstLatReader},
    {"basic_cpuid[1]=00000633 00000000 00000000 0080fbff",                              &kLibcpuidReader},
    {"amd_fn80000026h[1]=",                                                             &kLibcpuidReader},
    {"CPU 0:",                                                                          nullptr},
    {"CPUID Registers (CPU #1):",                                                       nullptr},
    {"CPU#000 AffMask: 0x00000001",                                                     nullptr},
    {"_________________ Logical CPU #0 _________________",                              nullptr},
    {"--------------------------------------------------------------------------------", nullptr},
    {"version=0.6.2",                                                                   nullptr},
    {"arm_midr=00000000410fd083",                                                       nullptr},
    {"0x",                                                                              nullptr},
    {"CPUID 00000004: 1C004121-01C0003F",                                               &kInstLatReader},
    {"CPUID 000000041: 1C004121-01C0003F-0000003F-00000000",                            &kInstLatReader},
    {"CPUIDx 00000004: 1C004121-01C0003F-0000003F-00000000",                            nullptr},
    {"basic_cpuid[x]=00000001",                                                         &kLibcpuidReader},
};

TEST(DumpFormatTableTest, EachRegisterLineBelongsToOneFormatAlone) {
  for (const LineOwner& owner : kLineOwners) {
    for (const DumpFormatReader* row : kDumpFormats) {
      EXPECT_EQ(row->isRecord(owner.line), row == owner.format) << row->name << " on \"" << owner.line << '"';
    }
  }
}

// A row's reader takes in one pass exactly the lines its test takes.
TEST(DumpFormatTableTest, EachReaderTakesTheLinesItsTestTakes) {
  for (const LineOwner& owner : kLineOwners) {
    for (const DumpFormatReader* row : kDumpFormats) {
      RecordLine record;
      LineProblem problem;
      const bool read = row->readRecord(owner.line, record, problem) != LineKind::kText;
      EXPECT_EQ(read, row->isRecord(owner.line)) << row->name << " on \"" << owner.line << '"';
    }
  }
}

TEST(DumpFormatTableTest, EachRowHasANameOfItsOwn) {
  std::vector<std::string> seen;
  for (const DumpFormatReader* row : kDumpFormats) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), row->name), 0) << row->name << " names two rows";
    seen.push_back(row->name);
    EXPECT_STREQ(DumpFormatName(row), row->name);
  }
  EXPECT_STREQ(DumpFormatName(nullptr), "unknown");
}

INSTANTIATE_TEST_SUITE_P(Formats, DumpVariantTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& variant) {
                           return TestNameOf(variant.param.name);
                         });

struct Malformed {
  const char* name;
  std::string text;
  uint32_t line;
  std::string message;
};

const std::string kRawLeaf0 = "   0x00000000 0x00: eax=0x00000001 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n";
const std::string kInstLatLeaf0 = "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n";
const std::string kLibcpuidLeaf0 = "basic_cpuid[0]=00000001 756e6547 6c65746e 49656e69\n";
const std::string kNoKnownFormat = "no CPUID lines in any known format (cpuid -r, InstLatx64 or libcpuid)";
// Four well-formed registers of each format, for lines whose fault lies elsewhere.
const std::string k0 = "0x00000000";
const std::string kRawRegisters = "eax=0x00000001 ebx=0x00000000 ecx=0x00000000 edx=0x00000000";
const std::string kInstLatRegisters = "1C004121-01C0003F-0000003F-00000000";
const std::string kLibcpuidRegisters = "00000001 00000000 00000000 00000000";

// A libcpuid dump as cpuid_tool writes it: a header, then a processor of 32
// basic and 32 extended leaves.
std::string LibcpuidDumpWithLeaf1(const std::string& leaf1) {
  std::string text = "version=0.6.2\n\n_________________ Logical CPU #0 _________________\n" + kLibcpuidLeaf0 + leaf1;
  for (int i = 2; i < 32; ++i) text += "basic_cpuid[" + std::to_string(i) + "]=00000000 00000000 00000000 00000000\n";
  for (int i = 0; i < 32; ++i) text += "ext_cpuid[" + std::to_string(i) + "]=00000000 00000000 00000000 00000000\n";
  return text;
}

const Malformed kMalformed[] = {
    // name                                  text                                                   line  message
    {"raw line one register short",
     "CPU 0:\n" + kRawLeaf0 + "   0x00000001 0x00: eax=0x00000633 ebx=0x00000000 ecx=0x00000000\n", 3,
     "expected 4 registers"},
    {"raw registers out of order", kRawLeaf0 + "0x00000001 0x00: eax=0x00000633 ebx=" + k0 + " edx=" + k0 + " ecx=" + k0 + "\n",
     2, "expected ecx="},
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
    {"raw text after edx", kRawLeaf0 + "0x00000001 0x00: " + kRawRegisters + " esi=0x00000000\n", 2,
     "unexpected text after edx"},
    {"InstLatx64 line in a raw dump", kRawLeaf0 + "CPUID 00000001: 00000633-00000000-00000000-0080FBFF\n", 2,
     "an InstLatx64 line in a cpuid -r dump"},
    {"InstLatx64 three registers", "header\n" + kInstLatLeaf0 + "CPUID 00000001: 00000633-00000000-00000000\n", 3,
     "expected 4 registers"},
    {"InstLatx64 leaf alone", kInstLatLeaf0 + "CPUID 00000001\n", 2, "expected 4 registers"},
    {"InstLatx64 five registers", kInstLatLeaf0 + "CPUID 00000001: 00000633-00000000-00000000-0080FBFF-00000000\n", 2,
     "expected 4 registers, found more"},
    {"InstLatx64 five short values", kInstLatLeaf0 + "CPUID 00000001: 00000633-00000000-00000000-0080FBFF-0\n", 2,
     "expected 4 registers, found more"},
    {"InstLatx64 bad digit", kInstLatLeaf0 + "CPUID 00000001: 0000063G-00000000-00000000-0080FBFF\n", 2,
     "eax is not a hexadecimal number"},
    {"InstLatx64 nine digits", kInstLatLeaf0 + "CPUID 00000001: 00000633-000000000-00000000-0080FBFF\n", 2,
     "ebx has more than 8 hex digits"},
    {"InstLatx64 leaf of nine digits", kInstLatLeaf0 + "CPUID 000000001: 00000633-0-0-0\n", 2,
     "the leaf number has more than 8 hex digits"},
    {"InstLatx64 fifth value", kInstLatLeaf0 + "CPUID 00000001: 00000633 00000000 00000000 0080FBFF ACE\n", 2,
     "expected 4 registers, found more"},
    {"InstLatx64 unclosed note", kInstLatLeaf0 + "CPUID 00000004: 1C004121-01C0003F-0000003F-00000000 [SL 00\n", 2,
     "'[' without ']'"},
    {"InstLatx64 malformed sub-leaf tag", kInstLatLeaf0 + "CPUID 00000004: " + kInstLatRegisters + " [SL zz]\n", 2,
     "malformed sub-leaf tag"},
    {"InstLatx64 malformed sub-leaf tag after a note",
     kInstLatLeaf0 + "CPUID 00000004: " + kInstLatRegisters + " [L1: 32 KB] [SL 1 2]\n", 2, "malformed sub-leaf tag"},
    {"InstLatx64 fifth value after blanks and '-'",
     kInstLatLeaf0 + "CPUID 00000001: 00000000 00000000 00000000 00000000 - 00000000\n", 2,
     "expected 4 registers, found more"},
    {"InstLatx64 register joined to a comment", kInstLatLeaf0 + "CPUID 00000001: 00000633-00000000-00000000-0080FBFF/x\n",
     2, "edx is not a hexadecimal number"},
    {"raw line in an InstLatx64 dump", kInstLatLeaf0 + "   0x00000001 0x00: eax=0x1 ebx=0x0 ecx=0x0 edx=0x0\n", 2,
     "a cpuid -r line in an InstLatx64 dump"},
    {"no leaf 0", "CPU 0:\n   0x00000001 0x00: " + kRawRegisters + "\n\n", 3, "the dump has no leaf 0"},
    // The processor ends at the next one's header, which the error names.
    {"leaf 0 only in the second processor", "CPU 0:\n   0x00000001 0x00: " + kRawRegisters + "\nCPU 1:\n" + kRawLeaf0,
     3, "the dump has no leaf 0"},
    {"leaf 0 only as a sub-leaf above 0", kInstLatLeaf0.substr(0, kInstLatLeaf0.size() - 1) + " [SL 01]\n", 1,
     "the dump has no leaf 0"},
    {"libcpuid three registers", LibcpuidDumpWithLeaf1("basic_cpuid[1]=00000633 00000000 00000000\n"), 5,
     "expected 4 registers"},
    {"libcpuid nothing after '='", kLibcpuidLeaf0 + "basic_cpuid[1]=\n", 2, "expected 4 registers"},
    {"libcpuid index not decimal", kLibcpuidLeaf0 + "basic_cpuid[0x1]=1 0 0 0\n", 2,
     "expected ']' after the index"},
    {"libcpuid index missing", kLibcpuidLeaf0 + "ext_cpuid[]=1 0 0 0\n", 2,
     "expected a decimal index after 'ext_cpuid['"},
    {"libcpuid index beyond 32 bits", kLibcpuidLeaf0 + "intel_fn4[4294967296]=1 0 0 0\n", 2,
     "the index does not fit in 32 bits"},
    {"libcpuid leaf beyond 0xFFFFFFFF", kLibcpuidLeaf0 + "ext_cpuid[2147483648]=1 0 0 0\n", 2,
     "the index takes the leaf past 0xFFFFFFFF"},
    {"libcpuid without '='", kLibcpuidLeaf0 + "basic_cpuid[1] 00000633 00000000 00000000 0080fbff\n", 2,
     "expected '=' after ']'"},
    {"libcpuid bad digit", kLibcpuidLeaf0 + "basic_cpuid[1]=0000063g 00000000 00000000 0080fbff\n", 2,
     "eax is not a hexadecimal number"},
    {"libcpuid value without digits", kLibcpuidLeaf0 + "basic_cpuid[1]=00000633 zz 00000000 0080fbff\n", 2,
     "ebx is not a hexadecimal number"},
    {"libcpuid nine digits", kLibcpuidLeaf0 + "basic_cpuid[1]=00000633 00000000 000000000 0080fbff\n", 2,
     "ecx has more than 8 hex digits"},
    {"libcpuid five registers", kLibcpuidLeaf0 + "basic_cpuid[1]=00000633 00000000 00000000 0080fbff 1\n", 2,
     "expected 4 registers, found more"},
    {"InstLatx64 line in a libcpuid dump", kLibcpuidLeaf0 + "CPUID 00000001: 00000633-0-0-0080FBFF\n", 2,
     "an InstLatx64 line in a libcpuid dump"},
    // A register of fewer than 8 digits is a line cut short or mangled, in every format.
    {"raw value of seven digits", kRawLeaf0 + "0x00000001 0x00: eax=0x00000633 ebx=0x0000000 ecx=" + k0 + " edx=" + k0 + "\n",
     2, "ebx has fewer than 8 hex digits"},
    {"old raw value of one digit", "CPU:\n" + kRawLeaf0 + "   0x00000001: eax=0x00000633 ebx=" + k0 + " ecx=0x0 edx=" + k0 + "\n",
     3, "ecx has fewer than 8 hex digits"},
    {"InstLatx64 value of three digits", kInstLatLeaf0 + "CPUID 00000001: 633-00000000-00000000-0080FBFF\n", 2,
     "eax has fewer than 8 hex digits"},
    {"InstLatx64 value cut short at the line's end", kInstLatLeaf0 + "CPUID 00000001: 00000633-00000000-00000000-0080F\n",
     2, "edx has fewer than 8 hex digits"},
    {"libcpuid value of one digit", kLibcpuidLeaf0 + "basic_cpuid[1]=00000633 0 00000000 0080fbff\n", 2,
     "ebx has fewer than 8 hex digits"},
    {"libcpuid value with 0x and seven digits", kLibcpuidLeaf0 + "basic_cpuid[1]=0x0000633 00000000 00000000 0080fbff\n", 2,
     "eax has fewer than 8 hex digits"},
    {"libcpuid line in a cpuid -r dump", kRawLeaf0 + "basic_cpuid[1]=00000633 00000000 00000000 0080fbff\n", 2,
     "a libcpuid line in a cpuid -r dump"},
    {"libcpuid line in an InstLatx64 dump", kInstLatLeaf0 + "  ext_cpuid[0]=80000004 0 0 0\n", 2,
     "a libcpuid line in an InstLatx64 dump"},
    {"the first of two wrong lines", LibcpuidDumpWithLeaf1("basic_cpuid[1]=00000001\n") + "ext_cpuid[1]=2\n", 5,
     "expected 4 registers"},
    {"libcpuid no leaf 0 before the results",
     "basic_cpuid[1]=" + kLibcpuidRegisters + "\n----------\nbasic_cpuid[0]=" + kLibcpuidRegisters + "\n", 2,
     "the dump has no leaf 0"},
    {"libcpuid dump of another architecture", "version=0.7.0\narm_midr=00000000410fd083\narm_id_isar0=1\n", 1,
     kNoKnownFormat},
    // A text in no known format names line 1: no later line can say more.
    {"no CPUID lines", "Hello\nworld\n", 1, kNoKnownFormat},
    {"empty", "", 1, kNoKnownFormat},
    {"UTF-16", std::string("\xFF\xFE" "C\0P\0U\0", 8), 1, "the dump is UTF-16 text; save it as ASCII or UTF-8"},
    {"UTF-16 little-endian without a byte-order mark", std::string("C\0P\0U\0 \0" "0\0:\0\n\0 \0", 16), 1,
     "the dump is UTF-16 text; save it as ASCII or UTF-8"},
    {"UTF-16 big-endian without a byte-order mark", std::string("\0C\0P\0U\0 \0" "0\0:\0\n\0 ", 16), 1,
     "the dump is UTF-16 text; save it as ASCII or UTF-8"},
    {"UTF-32 little-endian with a byte-order mark", std::string("\xFF\xFE\0\0" "C\0\0\0P\0\0\0U\0\0\0", 16), 1,
     "the dump is UTF-32 text; save it as ASCII or UTF-8"},
    {"UTF-32 big-endian with a byte-order mark", std::string("\0\0\xFE\xFF" "\0\0\0C\0\0\0P\0\0\0U", 16), 1,
     "the dump is UTF-32 text; save it as ASCII or UTF-8"},
    {"UTF-32 little-endian without a byte-order mark", std::string("C\0\0\0P\0\0\0U\0\0\0 \0\0\0" "0\0\0\0:\0\0\0", 24), 1,
     "the dump is UTF-32 text; save it as ASCII or UTF-8"},
    {"UTF-32 big-endian without a byte-order mark", std::string("\0\0\0C\0\0\0P\0\0\0U\0\0\0 \0\0\0" "0\0\0\0:", 24), 1,
     "the dump is UTF-32 text; save it as ASCII or UTF-8"},
    // A leaf of fewer than 8 digits is held to the rule of the registers: in a
    // dump without headers "CPUID 0000" would read as leaf 0, and begin a
    // processor of its own.
    {"InstLatx64 leaf of four digits", kInstLatLeaf0 + "CPUID 0000 2D444D41-00000000-00000000-00000000\n", 2,
     "the leaf number has fewer than 8 hex digits"},
    {"raw leaf of one digit", kRawLeaf0 + "0x1 0x00: " + kRawRegisters + "\n", 2,
     "the leaf number has fewer than 8 hex digits"},
    // No sub-leaf comes after the last: the line must say which it is.
    {"untagged line after sub-leaf 0xFFFFFFFF",
     kInstLatLeaf0 + "CPUID 00000004: " + kInstLatRegisters + " [SL FFFFFFFF]\nCPUID 00000004: " + kInstLatRegisters + "\n",
     3, "the line names no sub-leaf, and none follows the line before's, 0xFFFFFFFF: name it"},
    {"old raw line after sub-leaf 0xffffffff",
     kRawLeaf0 + "   0x00000004 0xffffffff: " + kRawRegisters + "\n   0x00000004: " + kRawRegisters + "\n", 3,
     "the line names no sub-leaf, and none follows the line before's, 0xFFFFFFFF: name it"},
    // A NUL would hide a line from the reader; a line that holds one is named.
    {"a file of NUL bytes, which is no UTF-16", std::string(64, '\0'), 1, "the line holds a NUL byte; a dump is text"},
    {"a CPUID line that begins with a NUL",
     kRawLeaf0 + std::string("\0", 1) + "   0x00000001 0x00: eax=0x1 ebx=0x0 ecx=0x0 edx=0x0\n", 2,
     "the line holds a NUL byte; a dump is text"},
    {"a NUL in the text before the first CPUID line",
     std::string("title\nnote\0\n", 12) + kRawLeaf0, 2, "the line holds a NUL byte; a dump is text"},
};

void PrintTo(const Malformed& malformed, std::ostream* out) { *out << malformed.name; }

class MalformedDumpTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedDumpTest, NamesTheLineAndTheProblem) {
  const Malformed& malformed = GetParam();
  CpuidDump dump;
  dump.entries.Append(CpuidEntry{7, 0, {1, 2, 3, 4}});
  DumpError error;
  EXPECT_FALSE(ParseCpuidDump(malformed.text, dump, error));
  EXPECT_EQ(error.line, malformed.line);
  EXPECT_EQ(error.message.c_str(), malformed.message);
  // A dump that cannot be read changes nothing.
  EXPECT_EQ(dump.format, nullptr);
  EXPECT_EQ(TableOf(dump), (CpuidTable{{{7, 0}, {{1, 2, 3, 4}}}}));
}

INSTANTIATE_TEST_SUITE_P(Errors, MalformedDumpTest, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<Malformed>& malformed) {
                           return TestNameOf(malformed.param.name);
                         });

// Every hex digit in either case, and the bytes on either side of each
// range of digits, in the values of each format.
TEST(RegisterValueTest, EveryDigitInEitherCaseAndNothingBeside) {
  const CpuidTable expected = {{{0, 0}, {{0x00000001, 0x756E6547, 0x6C65746E, 0x49656E69}}},
                               {{1, 0}, {{0x01234567, 0x89ABCDEF, 0x89ABCDEF, 0xFEDCBA98}}}};
  for (const std::string& text : {std::string("CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"
                                             "CPUID 00000001: 01234567-89ABCDEF-89abcdef-FeDcBa98 [SL 00]\n"),
                                 std::string("CPUID 00000000: 00000001 756E6547 6C65746E 49656E69\n"
                                             "CPUID 00000001: 01234567 89ABCDEF 89abcdef FeDcBa98\n"),
                                 kRawLeaf0 + "0x00000001 0x00: eax=0x01234567 ebx=0x89ABCDEF ecx=0x89abcdef edx=0xFeDcBa98\n",
                                 kLibcpuidLeaf0 + "basic_cpuid[1]=01234567 89ABCDEF 89abcdef FeDcBa98\n"}) {
    CpuidDump dump;
    DumpError error;
    ASSERT_TRUE(ParseCpuidDump(text, dump, error)) << error.line << ": " << error.message.c_str() << " in " << text;
    EXPECT_EQ(TableOf(dump), expected) << text;
  }
  // '/' ':' '@' 'G' '`' 'g' lie next to the ranges of digits, and 0xB0 is '0' with its high bit set.
  // Each of the four registers, since the reader may take them two at a time.
  for (const char* beside : {"/", ":", "@", "G", "`", "g", "\xB0"}) {
    for (const int place : {0, 3, 7}) {
      for (size_t slot = 0; slot < 4; ++slot) {
        std::string values[4] = {"00000633", "00000000", "00000000", "0080FBFF"};
        values[slot] = "12345678";
        values[slot][place] = beside[0];
        const std::string text = kInstLatLeaf0 + "CPUID 00000001: " + values[0] + "-" + values[1] + "-" + values[2] +
                                 "-" + values[3] + "\n";
        CpuidDump dump;
        DumpError error;
        EXPECT_FALSE(ParseCpuidDump(text, dump, error)) << text;
        EXPECT_EQ(error.line, 2u) << text;
      }
    }
  }
}

// --- the processors of a dump --------------------------------------------------

// Each processor of `text` as a table, in turn, up to the end of the dump.
std::vector<CpuidTable> ProcessorsOf(const std::string& text) {
  DumpReader reader(text);
  std::vector<CpuidTable> processors;
  CpuidDump processor;
  DumpError error;
  for (NextProcessor next = reader.Next(processor, error); next != NextProcessor::kNoMore;
       next = reader.Next(processor, error)) {
    if (next == NextProcessor::kFailed) {
      ADD_FAILURE() << error.line << ": " << error.message.c_str();
      break;
    }
    processors.push_back(TableOf(processor));
  }
  EXPECT_EQ(reader.Count(), processors.size());
  return processors;
}

// Leaf 0 of a processor whose highest leaf is `maximum`, and leaf 1 with `signature`, in each format.
std::string RawProcessor(const char* maximum, const char* signature) {
  return std::string("   0x00000000 0x00: eax=0x") + maximum + " ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n" +
         "   0x00000001 0x00: eax=0x" + signature + " ebx=0x00000000 ecx=0x00000000 edx=0x0080fbff\n";
}
std::string InstLatProcessor(const char* maximum, const char* signature) {
  return std::string("CPUID 00000000: ") + maximum + "-756E6547-6C65746E-49656E69 [GenuineIntel]\n" +
         "CPUID 00000001: " + signature + "-00000000-00000000-0080FBFF\n";
}
std::string LibcpuidProcessor(const char* maximum, const char* signature) {
  return std::string("basic_cpuid[0]=") + maximum + " 756e6547 6c65746e 49656e69\n" + "basic_cpuid[1]=" + signature +
         " 00000000 00000000 0080fbff\n";
}
CpuidTable ProcessorTable(uint32_t maximum, uint32_t signature) {
  return {{{0, 0}, {{maximum, 0x756E6547, 0x6C65746E, 0x49656E69}}}, {{1, 0}, {{signature, 0, 0, 0x0080FBFF}}}};
}
const CpuidTable kFirst = ProcessorTable(1, 0x633);
const CpuidTable kSecond = ProcessorTable(1, 0x673);
const CpuidTable kThird = ProcessorTable(1, 0x681);

struct ProcessorsCase {
  const char* name;
  std::string text;
  std::vector<CpuidTable> processors;
};

void PrintTo(const ProcessorsCase& processorsCase, std::ostream* out) { *out << processorsCase.name; }

const ProcessorsCase kProcessorsCases[] = {
    {"cpuid -r blocks", "CPU 0:\n" + RawProcessor("00000001", "00000633") + "CPU 1:\n" + RawProcessor("00000001", "00000673"),
     {kFirst, kSecond}},
    {"old cpuid -r blocks with synth lines",
     "CPU:\n" + RawProcessor("00000001", "00000633") + "   (synth) = Pentium II\nCPU:\n" + RawProcessor("00000001", "00000673"),
     {kFirst, kSecond}},
    {"AIDA64 CPUID Registers / Logical CPU blocks",
     "------[ CPU Info ]------\nCPU Type : 2x Pentium\n\n------[ CPUID Registers / Logical CPU #0 ]------\n\n"
     "allcpu: Package 0 / Core 0 / Thread 0: Valid\n\n" + InstLatProcessor("00000001", "00000633") +
         "\nL1 Data Cache: 48 KB\n\n------[ CPUID Registers / Logical CPU #1 ]------\n\n" +
         InstLatProcessor("00000001", "00000673") + "\n------[ MSR Registers ]------\n\nMSR 00000017: 000A-0000-0000-0000\n",
     {kFirst, kSecond}},
    {"InstLatx64 AffMask blocks",
     "CPU#000 AffMask: 0x0000000000000001 \n" + InstLatProcessor("00000001", "00000633") +
         "\nCPU#001 AffMask: 0x0000000000000002 \n" + InstLatProcessor("00000001", "00000673") +
         "\nCPU#002 AffMask: 0x0000000000000004 \n" + InstLatProcessor("00000001", "00000681"),
     {kFirst, kSecond, kThird}},
    {"InstLatx64 blocks without headers begin again at leaf 0",
     InstLatProcessor("00000001", "00000633") + "\n\n\n" + InstLatProcessor("00000001", "00000673") + "\n\n\n" +
         InstLatProcessor("00000001", "00000681"),
     {kFirst, kSecond, kThird}},
    {"cpuid -r without headers begins again at leaf 0",
     RawProcessor("00000001", "00000633") + RawProcessor("00000001", "00000673"), {kFirst, kSecond}},
    {"a header after blocks without one",
     InstLatProcessor("00000001", "00000633") + "CPU#001 AffMask: 0x2\n" + InstLatProcessor("00000001", "00000673"),
     {kFirst, kSecond}},
    // Once a dump has headers, a block holds what follows its header: a
    // second leaf 0 is the next execution of leaf 0, as in any repeated line.
    {"leaf 0 again within a headed block",
     "CPU 0:\n" + RawProcessor("00000001", "00000633") + RawProcessor("00000002", "00000673"),
     {{{{0, 0}, {{1, 0x756E6547, 0x6C65746E, 0x49656E69}, {2, 0x756E6547, 0x6C65746E, 0x49656E69}}},
       {{1, 0}, {{0x633, 0, 0, 0x0080FBFF}, {0x673, 0, 0, 0x0080FBFF}}}}}},
    {"headers with nothing between them make no processor",
     "------[ Logical CPU #0 ]------\n------[ CPUID Registers / Logical CPU #0 ]------\n" +
         InstLatProcessor("00000001", "00000633") + "------[ Logical CPU #1 ]------\n\n------[ Logical CPU #2 ]------\n" +
         InstLatProcessor("00000001", "00000673") + "------[ Logical CPU #3 ]------\n",
     {kFirst, kSecond}},
    {"libcpuid logical CPU blocks",
     "version=0.6.2\n_________________ Logical CPU #0 _________________\n" + LibcpuidProcessor("00000001", "00000633") +
         "\n_________________ Logical CPU #1 _________________\n" + LibcpuidProcessor("00000001", "00000673"),
     {kFirst, kSecond}},
    {"libcpuid's results are no processor",
     LibcpuidProcessor("00000001", "00000633") + "-----------\nbasic_cpuid[0]=00000001 756e6547 6c65746e 49656e69\n",
     {kFirst}},
};

class DumpProcessorsTest : public ::testing::TestWithParam<ProcessorsCase> {};

TEST_P(DumpProcessorsTest, EachBeginsWhereTheDumpSays) {
  EXPECT_EQ(ProcessorsOf(GetParam().text), GetParam().processors);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DumpProcessorsTest, ::testing::ValuesIn(kProcessorsCases),
                         [](const ::testing::TestParamInfo<ProcessorsCase>& processorsCase) {
                           return TestNameOf(processorsCase.param.name);
                         });

// Lines without a sub-leaf are a leaf's sub-leaves one after another, as
// the collection lists them; leaves 0 and 2 take none.
struct SubLeafCase {
  const char* name;
  std::string lines;  // after leaf 0
  CpuidTable expected;  // besides leaf 0
};

void PrintTo(const SubLeafCase& subLeafCase, std::ostream* out) { *out << subLeafCase.name; }

const CpuidRegisters kA = {0xA, 0, 0, 0}, kB = {0xB, 0, 0, 0}, kC = {0xC, 0, 0, 0};
const char* const kInstLatA = "0000000A-00000000-00000000-00000000";
const char* const kInstLatB = "0000000B-00000000-00000000-00000000";
const char* const kInstLatC = "0000000C-00000000-00000000-00000000";
std::string InstLatLine(const char* leaf, const char* registers, const char* note = "") {
  return std::string("CPUID ") + leaf + ": " + registers + note + "\n";
}

const SubLeafCase kSubLeafCases[] = {
    {"untagged lines of leaf 4",
     InstLatLine("00000004", kInstLatA) + InstLatLine("00000004", kInstLatB) + InstLatLine("00000004", kInstLatC),
     {{{4, 0}, {kA}}, {{4, 1}, {kB}}, {{4, 2}, {kC}}}},
    {"untagged lines of two leaves",
     InstLatLine("0000000B", kInstLatA) + InstLatLine("0000000B", kInstLatB) + InstLatLine("0000000D", kInstLatC),
     {{{0xB, 0}, {kA}}, {{0xB, 1}, {kB}}, {{0xD, 0}, {kC}}}},
    {"untagged lines of leaf 2 are its executions", InstLatLine("00000002", kInstLatA) + InstLatLine("00000002", kInstLatB),
     {{{2, 0}, {kA, kB}}}},
    {"an untagged line goes on from a tagged one",
     InstLatLine("0000000D", kInstLatA, " [SL 00]") + InstLatLine("0000000D", kInstLatB, " [SL 09]") +
         InstLatLine("0000000D", kInstLatC),
     {{{0xD, 0}, {kA}}, {{0xD, 9}, {kB}}, {{0xD, 10}, {kC}}}},
    {"a leaf that comes back starts at sub-leaf 0 again",
     InstLatLine("00000004", kInstLatA) + InstLatLine("00000005", kInstLatB) + InstLatLine("00000004", kInstLatC),
     {{{4, 0}, {kA, kC}}, {{5, 0}, {kB}}}},
    {"old cpuid -r lines of leaf 4",
     "   0x00000004: eax=0x0000000a ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n"
     "   0x00000004: eax=0x0000000b ebx=0x00000000 ecx=0x00000000 edx=0x00000000\n",
     {{{4, 0}, {kA}}, {{4, 1}, {kB}}}},
};

class ImpliedSubLeafTest : public ::testing::TestWithParam<SubLeafCase> {};

TEST_P(ImpliedSubLeafTest, ComeOneAfterAnother) {
  const SubLeafCase& subLeafCase = GetParam();
  const bool raw = subLeafCase.lines[0] == ' ';
  const std::string leaf0 = raw ? "   0x00000000: eax=0x0000000d ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
                                : "CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\n";
  const std::vector<CpuidTable> processors = ProcessorsOf(leaf0 + subLeafCase.lines);
  ASSERT_EQ(processors.size(), 1u);
  EXPECT_EQ(processors[0],
            With(subLeafCase.expected, {{{0, 0}, {{0xD, 0x756E6547, 0x6C65746E, 0x49656E69}}}}));
}

INSTANTIATE_TEST_SUITE_P(Untagged, ImpliedSubLeafTest, ::testing::ValuesIn(kSubLeafCases),
                         [](const ::testing::TestParamInfo<SubLeafCase>& subLeafCase) {
                           return TestNameOf(subLeafCase.param.name);
                         });

// A processor is read up to its end and no further: what comes after it
// is read, and found wrong, only when a later processor is asked for.
struct LaterFaultCase {
  const char* name;
  std::string text;
  uint32_t line;
  std::string message;
};

void PrintTo(const LaterFaultCase& faultCase, std::ostream* out) { *out << faultCase.name; }

const LaterFaultCase kLaterFaults[] = {
    {"a malformed line of the second processor",
     "CPU 0:\n" + kRawLeaf0 + "CPU 1:\n" + kRawLeaf0 + "   0x00000001 0x00:\n", 5, "expected 4 registers"},
    {"a libcpuid line of the second processor cut short",
     kLibcpuidLeaf0 + "_________________ Logical CPU #1 _________________\n" + kLibcpuidLeaf0 +
         "basic_cpuid[1]=00000001 00000002\n",
     4, "expected 4 registers"},
    {"a NUL in the second processor of blocks without headers",
     kInstLatLeaf0 + kInstLatLeaf0 + std::string("CPUID 00000001:\0 633\n", 22), 3,
     "the line holds a NUL byte; a dump is text"},
    {"a second processor without leaf 0",
     "CPU 0:\n" + kRawLeaf0 + "CPU 1:\n   0x00000001 0x00: " + kRawRegisters + "\nCPU 2:\n" + kRawLeaf0, 5,
     "processor 1 has no leaf 0"},
    {"a cpuid -r line in the second InstLatx64 block",
     kInstLatLeaf0 + "CPU#001 AffMask: 0x2\n" + kInstLatLeaf0 + kRawLeaf0, 4, "a cpuid -r line in an InstLatx64 dump"},
};

class LaterFaultTest : public ::testing::TestWithParam<LaterFaultCase> {};

TEST_P(LaterFaultTest, IsFoundOnlyWhenItsProcessorIsRead) {
  const LaterFaultCase& faultCase = GetParam();
  CpuidDump first;
  DumpError error;
  ASSERT_TRUE(ParseCpuidDump(faultCase.text, first, error)) << error.line << ": " << error.message.c_str();

  DumpReader reader(faultCase.text);
  CpuidDump processor;
  ASSERT_EQ(reader.Next(processor, error), NextProcessor::kRead);
  processor.entries.Append(CpuidEntry{7, 0, {1, 2, 3, 4}});
  EXPECT_EQ(reader.Next(processor, error), NextProcessor::kFailed);
  EXPECT_EQ(error.line, faultCase.line);
  EXPECT_EQ(error.message.c_str(), faultCase.message);
  // The processor in hand is left as it was, and the reader stays failed.
  EXPECT_EQ(processor.entries.Back().leaf, 7u);
  DumpError again;
  EXPECT_EQ(reader.Next(processor, again), NextProcessor::kFailed);
  EXPECT_EQ(again.line, faultCase.line);
  EXPECT_EQ(reader.Count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Dumps, LaterFaultTest, ::testing::ValuesIn(kLaterFaults),
                         [](const ::testing::TestParamInfo<LaterFaultCase>& faultCase) {
                           return TestNameOf(faultCase.param.name);
                         });

TEST(DumpReaderTest, HasNoMoreOnceTheDumpEndsAndSaysSoAgain) {
  const std::string text = "CPU 0:\n" + kRawLeaf0;
  DumpReader reader(text);
  CpuidDump processor;
  DumpError error;
  EXPECT_EQ(reader.Next(processor, error), NextProcessor::kRead);
  EXPECT_EQ(reader.Next(processor, error), NextProcessor::kNoMore);
  EXPECT_EQ(reader.Next(processor, error), NextProcessor::kNoMore);
  EXPECT_EQ(reader.Count(), 1u);
  EXPECT_EQ(TableOf(processor), (CpuidTable{{{0, 0}, {{1, 0x756E6547, 0x6C65746E, 0x49656E69}}}}));
}

// The dump of `text` as a replayed processor; nullopt, after a failure, when it cannot be read.
std::optional<ReplayedCpuid> Replay(const std::string& text) {
  CpuidDump dump;
  DumpError error;
  if (!ParseCpuidDump(text, dump, error)) {
    ADD_FAILURE() << error.line << ": " << error.message.c_str();
    return std::nullopt;
  }
  return ReplayedCpuid(std::move(dump));
}

TEST(ReplayedCpuidTest, AnswersEveryLeafAndSubLeafOfTheDumpAndHasCpuid) {
  std::optional<ReplayedCpuid> processor = Replay(
      "CPU 0:\n"
      "   0x00000000 0x00: eax=0x0000000b ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
      "   0x0000000b 0x00: eax=0x00000001 ebx=0x00000002 ecx=0x00000100 edx=0x00000007\n"
      "   0x0000000b 0x01: eax=0x00000004 ebx=0x00000008 ecx=0x00000201 edx=0x00000007\n");
  ASSERT_TRUE(processor.has_value());
  EXPECT_TRUE(processor->IdBitChangeable());
  EXPECT_EQ(processor->Cpuid(0x0B, 1), (CpuidRegisters{4, 8, 0x201, 7}));
  EXPECT_EQ(processor->Cpuid(0x0B, 0), (CpuidRegisters{1, 2, 0x100, 7}));
  EXPECT_EQ(processor->Cpuid(0x0B, 2), (CpuidRegisters{}));  // not in the dump
  const Array<CpuidKey>& absent = processor->Absent();
  EXPECT_TRUE(absent.Size() == 1 && absent[0].leaf == 0x0B && absent[0].subLeaf == 2);
}

TEST(ReplayedCpuidTest, NotesWhatItLacksOnceEachAscending) {
  std::optional<ReplayedCpuid> processor = Replay(kVariants[0].text);
  ASSERT_TRUE(processor.has_value());
  // The dump holds leaves 0, 1, 2 and 0x80000000, each at sub-leaf 0.
  const std::pair<uint32_t, uint32_t> asked[] = {{5, 0}, {1, 7}, {3, 2}, {3, 1}, {5, 0}, {0x80000001, 0}, {1, 0}};
  for (const auto& [leaf, subLeaf] : asked) processor->Cpuid(leaf, subLeaf);
  std::vector<std::pair<uint32_t, uint32_t>> absent;
  for (const CpuidKey& key : processor->Absent()) absent.emplace_back(key.leaf, key.subLeaf);
  // Leaf 1 sub-leaf 7 is absent though leaf 1 is there.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{1, 7}, {3, 1}, {3, 2}, {5, 0}, {0x80000001, 0}};
  EXPECT_EQ(absent, expected);
}

// What a replay has beside the recorded processor: no counter, a registry
// speed only once one is given, and no thread priority.
TEST(ReplayPartsTest, NoCounterARegistrySpeedOnlyWhenGivenAndNoPriority) {
  CounterlessClock clock;
  uint64_t frequency = 0;
  EXPECT_FALSE(clock.QueryCounterFrequency(&frequency));

  GivenSpeedRegistry registry;
  RegistryKey key = 0;
  EXPECT_NE(registry.OpenKey(kLocalMachineRoot, kProcessorZeroKeyPath, 0, kKeyRead, &key), kRegistrySuccess);
  registry.RecordSpeed(448);
  EXPECT_NE(registry.OpenKey(kLocalMachineRoot, "HARDWARE\\DESCRIPTION\\System", 0, kKeyRead, &key),
            kRegistrySuccess);
  ASSERT_EQ(registry.OpenKey(kLocalMachineRoot, kProcessorZeroKeyPath, 0, kKeyRead, &key), kRegistrySuccess);
  uint8_t data[4] = {};
  uint32_t size = 3;
  EXPECT_EQ(registry.QueryValue(key, "~MHz", nullptr, data, &size), kRegistryMoreData) << "3 bytes offered";
  EXPECT_EQ(size, 4u);
  uint32_t type = kRegNone;
  ASSERT_EQ(registry.QueryValue(key, "~MHz", &type, data, &size), kRegistrySuccess);
  EXPECT_EQ(type, kRegDword);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(data[0] | data[1] << 8, 448);
  EXPECT_NE(registry.QueryValue(key, "~Mhz", &type, data, &size), kRegistrySuccess);
  EXPECT_NE(registry.QueryValue(key + 1, "~MHz", &type, data, &size), kRegistrySuccess) << "a key never opened";
  EXPECT_EQ(registry.CloseKey(key), kRegistrySuccess);

  IdleScheduler scheduler;
  const ThreadHandle thread = scheduler.CurrentThread();
  EXPECT_EQ(scheduler.GetThreadPriority(thread), kPriorityErrorReturn);
  EXPECT_FALSE(scheduler.SetThreadPriority(thread, kPriorityTimeCritical));
}

// Replayed through the detection pass: what the recorded processor would report.
std::string NameOf(const std::string& dump) {
  std::optional<ReplayedCpuid> processor = Replay(dump);
  return processor.has_value() ? std::string(Detect(*processor).name) : std::string("(not read)");
}

// A family 6 model 5 part whose leaf 2 runs twice; the byte 0x40 (no
// second-level cache) is only in the second execution's EDX.
const std::string kCovingtonLeaves =
    "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69\n"
    "CPUID 00000001: 00000651-00000000-00000000-0183F9FF\n"
    "CPUID 00000002: 03020102-00000000-00000000-0C040843\n";
const std::string kLeaf2WithNoSecondLevelCache = "CPUID 00000002: 00000000-00000000-00000000-00000040";

struct ReplayCase {
  const char* name;
  std::string dump;
  const char* expectedName;
};

const ReplayCase kReplayCases[] = {
    {"repeated leaf 2 lines are successive executions", kCovingtonLeaves + kLeaf2WithNoSecondLevelCache + "\n",
     "Intel Celeron"},
    // Asked for two executions, the dump holds one: the second answers the
    // same again, so no new byte appears.
    {"an execution beyond the dump repeats the last line", kCovingtonLeaves, "Intel Pentium II"},
    // Leaf 0 promises leaf 1, which the dump lacks: signature 0.
    {"leaves absent from the dump answer zeros", "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n",
     "Intel CPU - Family 0 Model 0"},
    {"sub-leaves above 0 are not executions of sub-leaf 0",
     kCovingtonLeaves + kLeaf2WithNoSecondLevelCache + " [SL 01]\n", "Intel Pentium II"},
    {"only the first processor is replayed",
     "------[ Logical CPU #0 ]------\n" + kCovingtonLeaves + "------[ Logical CPU #1 ]------\n" +
         kLeaf2WithNoSecondLevelCache + "\n",
     "Intel Pentium II"},
};

void PrintTo(const ReplayCase& replayCase, std::ostream* out) { *out << replayCase.name; }

class ReplayTest : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(ReplayTest, DetectsWhatTheRecordedProcessorWould) {
  EXPECT_EQ(NameOf(GetParam().dump), GetParam().expectedName);
}

INSTANTIATE_TEST_SUITE_P(Dumps, ReplayTest, ::testing::ValuesIn(kReplayCases),
                         [](const ::testing::TestParamInfo<ReplayCase>& replayCase) {
                           return TestNameOf(replayCase.param.name);
                         });

// Leaves that leaf 0 or 0x80000000 announce but the dump lacks.
struct MissingCase {
  const char* name;
  std::string text;
  std::vector<uint32_t> missing;
};

void PrintTo(const MissingCase& missingCase, std::ostream* out) { *out << missingCase.name; }

// Leaf 0 of each vendor, with EAX the highest basic leaf.
std::string Leaf0(const char* maximum, const char* vendorRegisters) {
  return std::string("CPUID 00000000: ") + maximum + "-" + vendorRegisters + "\n";
}
constexpr const char* kIntel = "756E6547-6C65746E-49656E69";
constexpr const char* kAmd = "68747541-444D4163-69746E65";
constexpr const char* kCyrixInUpperCase = "49525943-44414554-534E4958";  // "CYRIXINSTEAD"
constexpr const char* kCentaur = "746E6543-736C7561-48727561";
constexpr const char* kOtherVendor = "756E6547-6C65746E-49656E68";  // "GenuineIntel" with an 'h'

const std::string kLeaf1 = "CPUID 00000001: 00000543-00000000-00000000-008003BF\n";
const std::string kLeaf2 = "CPUID 00000002: 03020101-00000000-00000000-0C040843\n";
std::string ExtendedMaximum(const char* maximum) {
  return std::string("CPUID 80000000: ") + maximum + "-00000000-00000000-00000000\n";
}
const std::string kLeaf80000001 = "CPUID 80000001: 00000580-00000000-00000000-808009BF\n";
const std::string kBrandLeaves =
    "CPUID 80000002: 2D444D41-7428364B-3320296D-72702044\n"
    "CPUID 80000003: 7365636F-00726F73-00000000-00000000\n"
    "CPUID 80000004: 00000000-00000000-00000000-00000000\n";

const MissingCase kMissingCases[] = {
    {"all there", Leaf0("00000002", kIntel) + kLeaf1 + kLeaf2, {}},
    {"leaf 2 announced, absent", Leaf0("00000002", kIntel) + kLeaf1, {2}},
    {"leaves 1 and 2 announced, absent", Leaf0("00000005", kIntel), {1, 2}},
    {"leaf 2 only as a sub-leaf above 0",
     Leaf0("00000002", kIntel) + kLeaf1 + "CPUID 00000002: 00000001-00000002-00000003-00000004 [SL 01]\n", {2}},
    {"nothing announced", Leaf0("00000000", kIntel), {}},
    {"leaf 1 announced, leaf 2 not", Leaf0("00000001", kIntel), {1}},
    {"a maximum above 0x7FFFFFFF reads no basic leaf", Leaf0("80000002", kIntel), {}},
    {"Intel's extended leaves are not read", Leaf0("00000001", kIntel) + kLeaf1 + ExtendedMaximum("80000004"), {}},
    {"AMD brand leaves absent", Leaf0("00000001", kAmd) + kLeaf1 + ExtendedMaximum("80000005") + kLeaf80000001,
     {0x80000002, 0x80000003, 0x80000004}},
    {"AMD all extended leaves absent", Leaf0("00000001", kAmd) + kLeaf1 + ExtendedMaximum("80000004"),
     {0x80000001, 0x80000002, 0x80000003, 0x80000004}},
    {"AMD all there", Leaf0("00000001", kAmd) + kLeaf1 + ExtendedMaximum("80000004") + kLeaf80000001 + kBrandLeaves,
     {}},
    {"AMD without leaf 0x80000000", Leaf0("00000001", kAmd) + kLeaf1, {}},
    {"a maximum of 0x80000003 reads no brand", Leaf0("00000001", kAmd) + kLeaf1 + ExtendedMaximum("80000003"),
     {0x80000001}},
    {"a maximum below 0x80000001 reads no extended leaf", Leaf0("00000001", kAmd) + kLeaf1 + ExtendedMaximum("00000000"),
     {}},
    {"vendor in another letter case", Leaf0("00000001", kCyrixInUpperCase) + kLeaf1 + ExtendedMaximum("80000001"),
     {0x80000001}},
    {"Centaur, and basic and extended leaves absent", Leaf0("00000002", kCentaur) + ExtendedMaximum("FFFFFFFF"),
     {1, 2, 0x80000001, 0x80000002, 0x80000003, 0x80000004}},
    {"another vendor's extended leaves are not read", Leaf0("00000001", kOtherVendor) + kLeaf1 +
                                                          ExtendedMaximum("80000004"),
     {}},
};

// Each case is replayed through the detection pass: the leaves it asked for
// that the dump lacks are exactly the ones listed.
class MissingLeavesTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingLeavesTest, NamesTheLeavesTheDetectionPassAskedForAndTheDumpLacks) {
  const MissingCase& missingCase = GetParam();
  std::optional<ReplayedCpuid> processor = Replay(missingCase.text);
  ASSERT_TRUE(processor.has_value());
  Detect(*processor);
  std::vector<uint32_t> absent;
  for (const CpuidKey& key : processor->Absent()) {
    EXPECT_EQ(key.subLeaf, 0u) << "the pass asks sub-leaf 0 only";
    absent.push_back(key.leaf);
  }
  EXPECT_EQ(absent, missingCase.missing);
}

INSTANTIATE_TEST_SUITE_P(Announced, MissingLeavesTest, ::testing::ValuesIn(kMissingCases),
                         [](const ::testing::TestParamInfo<MissingCase>& missingCase) {
                           return TestNameOf(missingCase.param.name);
                         });

}  // namespace
}  // namespace tarnel
