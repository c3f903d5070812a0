// The exports as a host calls them, on the simulated machine: what each one
// returns, and that the first call of any of them detects everything once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "record/decoding.h"
#include "detect/detection_pass.h"
#include "guarded_buffer.h"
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

TEST(ExportTableTest, ModelAndFamilyAreOneFunction) {
  // Read through volatile: a compiler may assume that two functions of
  // different names never share an address and fold the comparison away.
  uint32_t (*volatile model)(void) = &CPU_GetProcessorModel;
  uint32_t (*volatile family)(void) = &CPU_GetProcessorFamily;
  EXPECT_EQ(reinterpret_cast<void*>(model), reinterpret_cast<void*>(family));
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

// Each export, called first in a fresh process, must leave the record fully
// detected, so that no later call of any export executes CPUID.
struct FirstCall {
  const char* name;
  std::function<void()> call;
};

std::vector<FirstCall> EveryExport() {
  static char buffer[128];
  return {
      {"CPU_Get3DNowSupport", [] { CPU_Get3DNowSupport(); }},
      {"CPU_GetMMXSupport", [] { CPU_GetMMXSupport(); }},
      {"CPU_GetProcessorFamily", [] { CPU_GetProcessorFamily(); }},
      {"CPU_GetProcessorFeatures", [] { CPU_GetProcessorFeatures(); }},
      {"CPU_GetProcessorModel", [] { CPU_GetProcessorModel(); }},
      {"CPU_GetProcessorName", [] { CPU_GetProcessorName(buffer, sizeof buffer, 1); }},
      {"CPU_GetProcessorSignature", [] { CPU_GetProcessorSignature(); }},
      {"CPU_GetProcessorSpeed", [] { CPU_GetProcessorSpeed(); }},
      {"CPU_GetProcessorStepping", [] { CPU_GetProcessorStepping(); }},
      {"CPU_GetProcessorType", [] { CPU_GetProcessorType(); }},
      {"CPU_GetVendor", [] { CPU_GetVendor(buffer, sizeof buffer); }},
  };
}

TEST_F(IdentificationExportsTest, AnyFirstCallDetectsEverythingAndLaterCallsExecuteNoCpuid) {
  for (const FirstCall& first : EveryExport()) {
    SCOPED_TRACE(first.name);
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

    first.call();
    const ProcessorRecord& record = processState.record;
    EXPECT_EQ(processState.detected.load(), 1);
    EXPECT_EQ(machine.CpuidTotal(), 8u);  // leaves 0, 1, 2 and 0x80000000 to 0x80000004
    EXPECT_EQ(record.signature, 0x591u);
    EXPECT_STREQ(record.name, "AMD-K6(tm) 3D+ Processor");
    EXPECT_EQ(record.descriptorCount, 15);

    for (const FirstCall& later : EveryExport()) later.call();
    EXPECT_EQ(machine.CpuidTotal(), 8u);
    EXPECT_EQ(machine.idTests, 1u);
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
