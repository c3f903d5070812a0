// The exports as a host calls them, on the simulated machine: what each one
// returns, and that the first call of any of them detects everything once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "identify/decoding.h"
#include "identify/detection_pass.h"
#include "interface/export_functions.h"
#include "interface/process_state.h"
#include "simulated_test.h"
#include "tarnelcpu.h"

namespace tarnel {
namespace {

class IdentificationExportsTest : public ExportsTest {
 protected:
  void IntelPentiumPro652() {
    machine.SetVendor("GenuineIntel", 2);
    machine.SetLeaf(1, 0x652, 0, 0, 0x0183FBFF);
    machine.SetLeaf(2, 0x03020101, 0, 0, 0x0C040843);
  }
};

TEST_F(IdentificationExportsTest, ModelExportReturnsTheFamily) {
  IntelPentiumPro652();
  EXPECT_EQ(CPU_GetProcessorSignature(), 0x652u);
  EXPECT_EQ(CPU_GetProcessorFamily(), 6u);
  EXPECT_EQ(CPU_GetProcessorModel(), 6u);  // not the model field, 5
  EXPECT_EQ(CPU_GetProcessorStepping(), 2u);
  EXPECT_EQ(CPU_GetProcessorType(), 0u);
  EXPECT_EQ(CPU_GetProcessorFeatures(), 0x0183FBFFu);
}

// Read through volatile: a compiler may assume that two functions of
// different names never share an address and fold a comparison away.
void* LinkedAddressOf(uint32_t row) {
  void* volatile address = kExportFunctions[row].linked();
  return address;
}

TEST(ExportTableTest, ModelAndFamilyAreOneFunction) {
  EXPECT_EQ(LinkedAddressOf(RowOf("CPU_GetProcessorModel")), LinkedAddressOf(RowOf("CPU_GetProcessorFamily")));
}

// The table's entry column as linked: a row that shares an entry point is
// at that row's address, and every other row at an address of its own.
TEST(ExportTableTest, EntryColumnIsWhereTheExportsAre) {
  std::vector<void*> ownEntries;
  for (uint32_t row = 0; row < kExportCount; ++row) {
    SCOPED_TRACE(kExports[row].name);
    EXPECT_EQ(LinkedAddressOf(row), LinkedAddressOf(EntryRowOf(row)));
    if (!SharesEntry(row)) ownEntries.push_back(LinkedAddressOf(row));
  }
  std::sort(ownEntries.begin(), ownEntries.end());
  EXPECT_EQ(std::adjacent_find(ownEntries.begin(), ownEntries.end()), ownEntries.end());
  EXPECT_EQ(ownEntries.size(), EntryPointCount(/*numberedOnly=*/false));
}

struct VendorCase {
  uint32_t length;
  std::string written;
};

TEST_F(IdentificationExportsTest, VendorIsCopiedToExactlyLengthBytes) {
  IntelPentiumPro652();
  const ProcessorRecord record = Detect(machine);
  const VendorCase cases[] = {
      {16, std::string("GenuineIntel\0\0\0\0", 16)},
      {13, std::string("GenuineIntel\0", 13)},
      {12, "GenuineIntel"},  // no terminating NUL
      {5, "Genui"},
      {0, ""},
      {40, std::string("GenuineIntel") + std::string(28, '\0')},
  };
  for (const VendorCase& c : cases) {
    GuardedBuffer buffer(c.length);
    EXPECT_EQ(GetVendor(record, buffer.data(), c.length), buffer.data());
    EXPECT_EQ(buffer.Written(), c.written) << "length " << c.length;
    EXPECT_TRUE(buffer.GuardIntact()) << "length " << c.length;
  }
}

TEST_F(IdentificationExportsTest, VendorWithoutCpuidIsAllNuls) {
  machine.idBitChangeable = false;
  const ProcessorRecord record = Detect(machine);
  GuardedBuffer buffer(16);
  EXPECT_EQ(GetVendor(record, buffer.data(), 16), buffer.data());
  EXPECT_EQ(buffer.Written(), std::string(16, '\0'));
  EXPECT_EQ(GetProcessorSignature(record), 0x400u);
  EXPECT_EQ(GetProcessorFeatures(record), 0u);
}

TEST_F(IdentificationExportsTest, VendorIntoNullWritesNothingAndGivesNull) {
  IntelPentiumPro652();
  EXPECT_EQ(CPU_GetVendor(nullptr, 16), nullptr);
  EXPECT_EQ(CPU_GetVendor(nullptr, 0), nullptr);
}

// One call of the export of `row`, as its kind is called.
void CallExport(uint32_t row) {
  static char buffer[128];
  CallLinkedExport(row, buffer, sizeof buffer);
}

// Each export, called first in a fresh process, must leave the record fully
// detected, so that no later call of any export executes CPUID.
TEST_F(IdentificationExportsTest, AnyFirstCallDetectsEverythingAndLaterCallsExecuteNoCpuid) {
  for (uint32_t first = 0; first < kExportCount; ++first) {
    SCOPED_TRACE(kExports[first].name);
    ForgetProcessState();
    machine.ClearCounts();
    machine.SetVendor("AuthenticAMD", 2);
    machine.SetLeaf(1, 0x591, 0, 0, 0x008021BF);
    machine.SetLeaf(2, 0x00000001, 0, 0, 0x00000040);
    machine.SetLeaf(0x80000000, 0x80000004, 0, 0, 0);
    machine.SetLeaf(0x80000001, 0, 0, 0, 0x80000000);
    machine.SetBrand("AMD-K6(tm) 3D+ Processor");
    machine.registryKeyPresent = true;
    machine.registryValues["~MHz"] = {0x90, 0x01, 0, 0};  // 400

    CallExport(first);
    const ProcessorRecord& record = processState.record;
    EXPECT_EQ(processState.detected.load(), 1);
    EXPECT_EQ(machine.CpuidTotal(), 8u);  // leaves 0, 1, 2 and 0x80000000 to 0x80000004
    EXPECT_EQ(record.signature, 0x591u);
    EXPECT_STREQ(record.name, "AMD-K6(tm) 3D+ Processor");
    EXPECT_EQ(record.descriptorCount, 15);

    for (uint32_t later = 0; later < kExportCount; ++later) CallExport(later);
    EXPECT_EQ(machine.CpuidTotal(), 8u);
    EXPECT_EQ(machine.idTests, 1u);
  }
}

// The table's value column is what the export answers: on processors
// whose fields differ (family 6 and model 5; a brand, MMX and 3DNow!, a
// registry speed), each export gives what its row's function gives for the
// record the exports detected.
struct ValueCase {
  const char* name;
  void (*script)(SimulatedMachine& machine);
};

const ValueCase kValueCases[] = {
    {"Intel Pentium Pro 0x652, no speed",
     [](SimulatedMachine& m) {
       m.SetVendor("GenuineIntel", 2);
       m.SetLeaf(1, 0x652, 0, 0, 0x0183FBFF);
       m.SetLeaf(2, 0x03020101, 0, 0, 0x0C040843);
     }},
    {"AMD K6-III 0x591 with a brand and 400 MHz",
     [](SimulatedMachine& m) {
       m.SetVendor("AuthenticAMD", 1);
       m.SetLeaf(1, 0x1591, 0, 0, 0x008021BF);
       m.SetLeaf(0x80000000, 0x80000004, 0, 0, 0);
       m.SetLeaf(0x80000001, 0, 0, 0, 0x80000000);
       m.SetBrand("AMD-K6(tm) 3D+ Processor");
       m.registryKeyPresent = true;
       m.registryValues["~MHz"] = {0x90, 0x01, 0, 0};
     }},
};

// The export's answer and the value column's, as texts, for one comparison.
struct TwoAnswers {
  std::string exported;
  std::string ofRecord;
};

TwoAnswers AnswersOf(uint32_t row, const ProcessorRecord& record, const Machine& machine) {
  void* entry = kExportFunctions[row].linked();
  const RecordValue& of = kExportFunctions[row].value;
  SpeedCache cache{0};
  char exported[2][64] = {};
  char ofRecord[2][64] = {};
  switch (kExports[row].kind) {
    case ExportKind::kUnsigned:
      return {std::to_string(reinterpret_cast<UnsignedExport>(entry)()), std::to_string(of.unsignedOf(record))};
    case ExportKind::kSigned:
      return {std::to_string(reinterpret_cast<SignedExport>(entry)()),
              std::to_string(of.signedOf(record, machine, cache))};
    case ExportKind::kText:
      reinterpret_cast<TextExport>(entry)(exported[0], sizeof exported[0] - 1);
      of.textOf(record, ofRecord[0], sizeof ofRecord[0] - 1);
      return {exported[0], ofRecord[0]};
    case ExportKind::kTextWithSuffixes:
      for (int32_t addSuffixes : {0, 1}) {
        reinterpret_cast<TextWithSuffixesExport>(entry)(exported[addSuffixes], sizeof exported[0] - 1, addSuffixes);
        of.textWithSuffixesOf(record, ofRecord[addSuffixes], sizeof ofRecord[0] - 1, addSuffixes);
      }
      return {std::string(exported[0]) + "|" + exported[1], std::string(ofRecord[0]) + "|" + ofRecord[1]};
  }
  return {};
}

TEST_F(ExportsTest, EachExportAnswersItsRowsValueOfTheRecord) {
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(c.name);
    SimulatedMachine processor;
    c.script(processor);
    ForgetProcessState();
    UseMachine(processor.AsMachine());
    const ProcessorRecord& record = DetectedRecord();
    for (uint32_t row = 0; row < kExportCount; ++row) {
      const TwoAnswers answers = AnswersOf(row, record, processor.AsMachine());
      EXPECT_EQ(answers.exported, answers.ofRecord) << kExports[row].name;
    }
  }
}

TEST_F(IdentificationExportsTest, NothingIsExaminedBeforeTheFirstCall) {
  IntelPentiumPro652();
  EXPECT_EQ(machine.CpuidTotal(), 0u);
  EXPECT_EQ(machine.idTests, 0u);
  EXPECT_EQ(processState.detected.load(), 0);
}

TEST_F(IdentificationExportsTest, SecondCallExaminesNothing) {
  machine.SetVendor("AuthenticAMD", 2);
  machine.SetLeaf(1, 0x591, 0, 0, 0x008021BF);
  machine.SetLeaf(0x80000000, 0x80000005, 0, 0, 0);
  CPU_GetProcessorSignature();
  const uint32_t cpuidAfterFirst = machine.CpuidTotal();
  ASSERT_GT(cpuidAfterFirst, 0u);

  // A changed processor would show up if the pass ran again.
  machine.SetLeaf(1, 0x6A0, 0, 0, 0);
  EXPECT_EQ(CPU_GetProcessorSignature(), 0x591u);
  EXPECT_EQ(machine.CpuidTotal(), cpuidAfterFirst);
  EXPECT_EQ(machine.idTests, 1u);
}

}  // namespace
}  // namespace tarnel
