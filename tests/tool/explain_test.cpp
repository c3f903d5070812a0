// --explain on simulated processors: for each case the reason of one export
// names the bits it came from, the bits it did not read, and the rule or
// row that chose it, as the traced pass and speed told them; and the value
// it explains is the report's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explain/explanation.h"
#include "host/host.h"
#include "memory/boxed.h"
#include "platform/simulated/simulated_machine.h"
#include "report/escape.h"

namespace tarnel::tool {
namespace {

constexpr uint32_t kMmx = 0x00800000;
constexpr uint32_t kTsc = 0x00000010;

void Intel(SimulatedMachine& m, uint32_t signature, uint32_t features = kMmx | kTsc) {
  m.SetVendor("GenuineIntel", 2);
  m.SetLeaf(1, signature, 0, 0, features);
}

void Amd(SimulatedMachine& m, uint32_t signature, uint32_t maxExtLevel) {
  m.SetVendor("AuthenticAMD", 1);
  m.SetLeaf(1, signature, 0, 0, kMmx);
  m.SetLeaf(0x80000000, maxExtLevel, 0, 0, 0);
  m.SetLeaf(0x80000001, 0, 0, 0, 0x80000000);
}

// Leaf 2 with one execution holding `bytes` in EDX (most significant first).
void Descriptors(SimulatedMachine& m, uint32_t edx) { m.SetLeaf(2, 0x00000001, 0, 0, edx); }

std::vector<std::string> Cited(const Array<Citation>& citations) {
  std::vector<std::string> cited;
  for (const Citation& c : citations) {
    TextBuffer one;
    AppendHexWord(one, c.leaf);
    one.Append(' ').Append(std::vector<const char*>{"EAX", "EBX", "ECX", "EDX"}[c.reg]);
    if (c.high != 31 || c.low != 0) {
      one.Append('[').AppendUnsigned(c.high);
      if (c.low != c.high) one.Append(':').AppendUnsigned(c.low);
      one.Append(']');
    }
    cited.emplace_back(one.c_str());
  }
  return cited;
}

bool Holds(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& entry : list) {
    if (entry == item) return true;
  }
  return false;
}

struct ExplainCase {
  const char* name;
  void (*processor)(SimulatedMachine&);
  uint32_t row;
  int32_t addSuffixes;
  std::string value;                  // the report's value, as text or decimal
  std::vector<std::string> why;       // phrases the reason holds
  std::vector<std::string> from;      // citations it holds
  std::vector<std::string> notRead;   // unread citations it holds
  const char* registryNote = "";
};

std::string ValueOf(const ReportValues& report, uint32_t row, int32_t addSuffixes) {
  const ReportValue& value = report.Of(row, addSuffixes);
  if (kExports[row].kind == ExportKind::kText || kExports[row].kind == ExportKind::kTextWithSuffixes) {
    return value.text.c_str();
  }
  return kExports[row].kind == ExportKind::kSigned ? std::to_string(static_cast<int32_t>(value.number))
                                                   : std::to_string(value.number);
}

// clang-format off
const ExplainCase kCases[] = {
    {"a Celeron by descriptor 0x40", [](SimulatedMachine& m) { Intel(m, 0x651); Descriptors(m, 0x40000000); },
     kNameRow, 0, "Intel Celeron",
     {"\"GenuineIntel\" is never asked for extended leaves", "the row of families 6-6, models 5-6",
      "descriptor 0x40 present, so \"Intel Celeron\""},
     {"0x00000002 EDX", "0x00000001 EAX[11:8]", "0x00000001 EAX[7:4]"}, {"0x80000002 EAX"}},
    {"a Celeron(A) by descriptor 0x41", [](SimulatedMachine& m) { Intel(m, 0x660); Descriptors(m, 0x41000000); },
     kNameRow, 0, "Intel Celeron(A)", {"descriptor 0x41 present, so \"Intel Celeron(A)\""}, {"0x00000002 EAX"}, {}},
    {"a model 6 without 0x41 keeps the generic name", [](SimulatedMachine& m) { Intel(m, 0x660); Descriptors(m, 0x43000000); },
     kNameRow, 0, "Intel CPU - Family 6 Model 6",
     {"none of the row's, so the generic \"Intel CPU - Family %d Model %d\""}, {}, {}},
    {"a model 5 with none of its descriptors", [](SimulatedMachine& m) { Intel(m, 0x652); Descriptors(m, 0x43000000); },
     kNameRow, 0, "Intel Pentium II", {"none before, so \"Intel Pentium II\""}, {}, {}},
    {"the generic format of a family without a row", [](SimulatedMachine& m) { Intel(m, 0xF24); },
     kNameRow, 0, "Intel CPU - Family 15 Model 2",
     {"the names of GenuineIntel, family 15 model 2: no row, so the generic \"Intel CPU - Family %d Model %d\""},
     {}, {}},
    {"a format row with the model", [](SimulatedMachine& m) { Intel(m, 0x673); },
     kNameRow, 0, "Intel 'P6' Model 7", {"the row of families 6-6, models 7-15, the format \"Intel 'P6' Model %d\""}, {}, {}},
    {"a brand string an Intel processor holds is not read",
     [](SimulatedMachine& m) { Intel(m, 0x90675); m.SetLeaf(0x80000000, 0x80000008, 0, 0, 0);
                               m.SetBrand("12th Gen Intel(R) Core(TM) i3-12100"); },
     kNameRow, 0, "Intel 'P6' Model 7",
     {"no brand string: \"GenuineIntel\" is never asked",
      "the brand string this processor holds, \"12th Gen Intel(R) Core(TM) i3-12100\", is not read"},
     {}, {"0x80000002 EAX", "0x80000003 EAX", "0x80000004 EAX"}},
    {"an AMD's brand string is read, blanks and all",
     [](SimulatedMachine& m) { Amd(m, 0xA20F10, 0x80000004); m.SetBrand("AMD Ryzen 9 5950X 16-Core Processor            "); },
     kNameRow, 0, "AMD Ryzen 9 5950X 16-Core Processor            ", {"the brand string as the processor gave it, blanks and all"},
     {"0x80000002 EAX", "0x80000004 EDX"}, {}},
    {"an AMD whose extended maximum stops short of the brand", [](SimulatedMachine& m) { Amd(m, 0x100F23, 0x80000001); },
     kNameRow, 0, "AMD CPU - Family 15 Model 2", {"the extended maximum 0x80000001 is below 0x80000004"}, {},
     {"0x80000002 EAX"}},
    {"an AMD's 3DNow! bit is read", [](SimulatedMachine& m) { Amd(m, 0x580, 0x80000001); },
     k3DNowRow, 0, "2147483648", {"the 3DNow! bit in place"}, {"0x80000001 EDX[31]"}, {}},
    {"an Intel's 3DNow! bit is never read",
     [](SimulatedMachine& m) { Intel(m, 0x10670); m.SetLeaf(0x80000000, 0x80000001, 0, 0, 0);
                               m.SetLeaf(0x80000001, 0, 0, 0, 0x80000000); },
     k3DNowRow, 0, "0", {"leaf 0x80000001 not read", "this processor holds it set"}, {}, {"0x80000001 EDX[31]"}},
    {"an unknown vendor", [](SimulatedMachine& m) { m.SetVendor("Virtual CPU ", 1); m.SetLeaf(1, 0xF4A, 0, 0, kMmx); },
     kVendorRow, 0, "Virtual CPU ", {"no row of the vendor table"}, {"0x00000000 EBX", "0x00000000 EDX", "0x00000000 ECX"}, {}},
    {"an unknown vendor is named by its family alone",
     [](SimulatedMachine& m) { m.SetVendor("Virtual CPU ", 1); m.SetLeaf(1, 0xF4A, 0, 0, kMmx); },
     kNameRow, 0, "Unknown CPU - Family 15 Model 4",
     {"\"Virtual CPU \" is never asked", "the names of other vendors, family 15 model 4",
      "the format \"Unknown CPU - Family %d Model %d\""}, {}, {}},
    {"an 80386 without CPUID", [](SimulatedMachine& m) { m.idBitChangeable = false; m.acBitChangeable = false; },
     kSignatureRow, 0, "768", {"no CPUID", "nor AC: an 80386, signature 0x300"}, {}, {}},
    {"an 80486 without CPUID", [](SimulatedMachine& m) { m.idBitChangeable = false; },
     kNameRow, 0, "80486", {"but AC can: an 80486, signature 0x400", "the names of other vendors, family 4"}, {}, {}},
    {"a maximum of 0 leaves leaf 1 unread", [](SimulatedMachine& m) { m.SetVendor("GenuineIntel", 0); },
     kFeaturesRow, 0, "0", {"leaf 1 not read: leaf 0's maximum is 0"}, {}, {}},
    {"the family is the base field, today's software adds the extended family",
     [](SimulatedMachine& m) { Amd(m, 0xB00F21, 0x80000001); },
     kFamilyRow, 0, "15", {"the base family field", "today's software: family 26"}, {"0x00000001 EAX[11:8]"}, {}},
    {"the model export is the family's entry",
     [](SimulatedMachine& m) { Intel(m, 0x906A3); },
     kModelRow, 0, "6", {"shares the entry point of CPU_GetProcessorFamily", "the model field EAX[7:4] is 10",
                         "today's software: model 154"}, {"0x00000001 EAX[11:8]"}, {}},
    {"an OverDrive with MMX gets both suffixes", [](SimulatedMachine& m) { Intel(m, 0x1532, kMmx); },
     kNameRow, 1, "Intel Pentium Overdrive (MMX)", {"\" Overdrive\" for type 1", "\" (MMX)\" for the MMX bit"},
     {"0x00000001 EAX[15:12]", "0x00000001 EDX[23]"}, {}},
    {"the speed from the registry, normalised",
     [](SimulatedMachine& m) { m.SetVendor("AuthenticAMD", 1); m.registryKeyPresent = true;
                               m.registryValues["~MHz"] = RegistryValue{0xC0, 0x01, 0, 0}; },
     kSpeedRow, 0, "450",
     {"value \"~MHz\" (REG_DWORD, 4 bytes) holds 448 (the kernel's record, a file)",
      "448 normalised to the marketed 450 (within 1.5%)"}, {}, {}, "the kernel's record, a file"},
    {"a registry value of another name and type",
     [](SimulatedMachine& m) { m.SetVendor("GenuineIntel", 1); m.registryKeyPresent = true;
                               m.registryValues["~mhz"] = RegistryValue({0x01, 0xC2}, kRegDwordBigEndian); },
     kSpeedRow, 0, "450", {"value \"~MHz\" not read, \"~Mhz\" not read, \"~mhz\" (REG_DWORD_BIG_ENDIAN, 2 bytes) holds 450"},
     {}, {}},
    {"a registry value of 0 gives 0 without a measurement",
     [](SimulatedMachine& m) { Intel(m, 0x543); m.registryKeyPresent = true; m.registryValues["~MHz"] = RegistryValue{0, 0, 0, 0}; },
     kSpeedRow, 0, "0", {"holds 0; 0 gives 0"}, {}, {}},
    {"a vendor that is never measured", [](SimulatedMachine& m) { Amd(m, 0x580, 0x80000001); },
     kSpeedRow, 0, "0", {"no key HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                         "\"AuthenticAMD\"'s clock is never measured", "0 gives 0"}, {}, {}},
    {"no counter to measure against", [](SimulatedMachine& m) { Intel(m, 0x543); },
     kSpeedRow, 0, "0", {"\"GenuineIntel\"'s clock is measured; the registry again: no key",
                         "the time-stamp counter (leaf 1 EDX[4]), but the performance counter's frequency query failed"},
     {}, {}},
    {"a time-stamp measurement", [](SimulatedMachine& m) {
       Intel(m, 0x673);
       m.counterFrequency = 3000000;  // 10 ticks a reading: 3.33 us
       m.counterStep = 10;
       m.stampStep = 1500;            // 1500 cycles in 3.33 us: 450 MHz
     },
     kSpeedRow, 0, "450", {"against the performance counter of 3000000 counts a second", "normFreq 450",
                           "450 normalised to the marketed 450"}, {}, {}},
    {"a timing loop on a processor without a time-stamp counter", [](SimulatedMachine& m) {
       Intel(m, 0x521, 0);
       m.counterFrequency = 10000000;
       m.counterStep = 1720;  // each run of 172,000 clocks: 172 us, 1000 MHz
     },
     kSpeedRow, 0, "1000", {"the timing loop of the family", "172000 cycles in 172 us", "normalised to the marketed 1000"},
     {}, {}},
    {"no loop clock count for the family", [](SimulatedMachine& m) { Intel(m, 0x200, 0); m.counterFrequency = 10000000; },
     kSpeedRow, 0, "0", {"measured by nothing: no time-stamp counter, and the timing loop has no clock count"}, {}, {}},
};
// clang-format on

class ExplainTest : public ::testing::TestWithParam<ExplainCase> {};

TEST_P(ExplainTest, TheReasonNamesTheBitsAndTheRule) {
  const ExplainCase& c = GetParam();
  SimulatedMachine machine;
  c.processor(machine);
  ThisProcessorLeaves holds(machine);
  const Boxed<ExplainedProcessor> explained;
  ExplainProcessor(*explained, machine, machine.AsMachine(), holds, "this processor", c.registryNote);

  EXPECT_EQ(ValueOf(explained->report, c.row, c.addSuffixes), c.value);
  const Reason& reason = explained->explanation.reasons[KeyOf(c.row, c.addSuffixes)];
  const std::string why = reason.why.c_str();
  for (const std::string& phrase : c.why) EXPECT_NE(why.find(phrase), std::string::npos) << phrase << "\n in: " << why;
  const std::vector<std::string> from = Cited(reason.from);
  const std::vector<std::string> notRead = Cited(reason.unread);
  for (const std::string& cited : c.from) EXPECT_TRUE(Holds(from, cited)) << cited << "\n in: " << why;
  for (const std::string& cited : c.notRead) EXPECT_TRUE(Holds(notRead, cited)) << cited << "\n in: " << why;

  // Every leaf it cites is one the pass executed, and none it names unread is.
  const Array<CpuidEntry>& executed = explained->explanation.executed;
  auto wasExecuted = [&executed](uint32_t leaf) {
    for (const CpuidEntry& entry : executed) {
      if (entry.leaf == leaf) return true;
    }
    return false;
  };
  for (const Citation& cited : reason.from) EXPECT_TRUE(wasExecuted(cited.leaf)) << std::hex << cited.leaf;
  for (const Citation& cited : reason.unread) EXPECT_FALSE(wasExecuted(cited.leaf)) << std::hex << cited.leaf;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplainTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExplainCase>& param) {
                           std::string name;
                           for (const char* p = param.param.name; *p != '\0'; ++p) {
                             name += (std::isalnum(static_cast<unsigned char>(*p)) != 0) ? *p : '_';
                           }
                           return name;
                         });

TEST(ExplainClosedBox, SaysSoAndNothingElse) {
  TextBuffer text;
  AppendClosedBoxText(text);
  EXPECT_EQ(std::string(text.c_str()),
            "Why            the library is a closed box: its exports answered, and nothing tells how\n");
}

TEST(EffectiveFamilyAndModel, AsTodaysSoftwareComputesThem) {
  const struct {
    uint32_t signature, family, model;
  } cases[] = {
      // signature  family  model
      {0x00000652,  6,      5},     // P6: the extended model is 0
      {0x000906A3,  6,      0x9A},  // family 6 takes the extended model
      {0x00000F29,  15,     2},     // Pentium 4: extended fields 0
      {0x00A20F10,  0x19,   0x21},  // family 15 takes both
      {0x00B00F21,  0x1A,   0x02},
      {0x00010670,  6,      0x17},
      {0x00050670,  6,      0x57},
      {0x00F10543,  5,      4},     // family 5 takes neither
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EffectiveFamilyOf(c.signature), c.family) << std::hex << c.signature;
    EXPECT_EQ(EffectiveModelOf(c.signature), c.model) << std::hex << c.signature;
  }
}

}  // namespace
}  // namespace tarnel::tool
