// The signature fields, the MMX and 3DNow! masks, and the descriptor search.
#include <gtest/gtest.h>

#include "identify/decoding.h"
#include "identify/detection_pass.h"
#include "simulated_test.h"

namespace tarnel {
namespace {

struct SignatureCase {
  uint32_t signature;
  uint32_t type, family, model, stepping;
};

TEST(SignatureFieldsTest, DecodesFourBitFieldsOnly) {
  const SignatureCase cases[] = {
      // signature   type family model stepping
      {0x00000400, 0, 4, 0, 0},    // no CPUID, 80486
      {0x00000300, 0, 3, 0, 0},    // no CPUID, 80386
      {0x00001632, 1, 6, 3, 2},
      {0x00000652, 0, 6, 5, 2},
      {0x0000C000, 12, 0, 0, 0},   // bits 15 and 14 belong to the type
      {0x0000F000, 15, 0, 0, 0},
      {0x0FFF0F00, 0, 15, 0, 0},   // extended family and model are never consulted
      {0x00A00F11, 0, 15, 1, 1},
      {0xFFFFFFFF, 15, 15, 15, 15},
      {0x00000000, 0, 0, 0, 0},    // no leaf 1
  };
  for (const SignatureCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "signature 0x" << std::hex << c.signature);
    EXPECT_EQ(TypeOf(c.signature), c.type);
    EXPECT_EQ(FamilyOf(c.signature), c.family);
    EXPECT_EQ(ModelOf(c.signature), c.model);
    EXPECT_EQ(SteppingOf(c.signature), c.stepping);
  }
}

class FeatureMaskTest : public SimulatedTest {};

TEST_F(FeatureMaskTest, ReturnsTheMaskedBitsNeverOne) {
  machine.SetVendor("AuthenticAMD", 1);
  machine.SetLeaf(1, 0x580, 0, 0, 0xFFFFFFFF);
  machine.SetLeaf(0x80000000, 0x80000001, 0, 0, 0);
  machine.SetLeaf(0x80000001, 0, 0, 0, 0xFFFFFFFF);
  const ProcessorRecord record = Detect(machine);
  EXPECT_EQ(GetMMXSupport(record), 0x00800000u);
  EXPECT_EQ(Get3DNowSupport(record), 0x80000000u);
  EXPECT_LT(static_cast<int32_t>(Get3DNowSupport(record)), 0);
  EXPECT_EQ(GetProcessorFeatures(record), 0xFFFFFFFFu);
}

TEST_F(FeatureMaskTest, AbsentBitsGiveZero) {
  machine.SetVendor("AuthenticAMD", 1);
  machine.SetLeaf(1, 0x580, 0, 0, ~0x00800000u);
  machine.SetLeaf(0x80000000, 0x80000001, 0, 0, 0);
  machine.SetLeaf(0x80000001, 0, 0, 0, 0x7FFFFFFF);
  const ProcessorRecord record = Detect(machine);
  EXPECT_EQ(GetMMXSupport(record), 0u);
  EXPECT_EQ(Get3DNowSupport(record), 0u);
}

TEST_F(FeatureMaskTest, IntelNeverReportsThreeDNow) {
  // The extended leaves are not read for this vendor, whatever they hold.
  machine.SetVendor("GenuineIntel", 1);
  machine.SetLeaf(1, 0x580, 0, 0, 0x00800000);
  machine.SetLeaf(0x80000000, 0x80000001, 0, 0, 0);
  machine.SetLeaf(0x80000001, 0, 0, 0, 0x80000000);
  const ProcessorRecord record = Detect(machine);
  EXPECT_EQ(Get3DNowSupport(record), 0u);
  EXPECT_EQ(GetMMXSupport(record), 0x00800000u);
}

TEST(ContainsDescriptorTest, SearchesOnlyTheStoredBytesAndOnlyByteValues) {
  const uint8_t bytes[] = {0x40, 0x00, 0xFF, 0x41};
  struct Case {
    int32_t count;
    int32_t value;
    bool found;
  };
  const Case cases[] = {
      // count value  found
      {0,      0,     false},  // nothing stored: not even a null descriptor
      {0,      0x40,  false},
      {-1,     0x40,  false},
      {4,      0,     true},   // a null descriptor among the stored bytes
      {1,      0,     false},
      {4,      0x40,  true},
      {4,      0x140, false},  // compared as a 32-bit value, not truncated to a byte
      {4,      -1,    false},  // 0xFF is 255, not -1
      {4,      0xFF,  true},
      {3,      0x41,  false},  // bytes past the count are never searched
      {4,      0x41,  true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainsDescriptor(bytes, c.count, c.value), c.found) << "count " << c.count << " value " << c.value;
  }
}

TEST_F(SimulatedTest, HasDescriptorReadsTheHarvest) {
  machine.SetVendor("GenuineIntel", 2);
  machine.SetLeaf(1, 0x650, 0, 0, 0);
  machine.SetLeaf(2, 0x00000001, 0, 0, 0x00000044);
  const ProcessorRecord record = Detect(machine);
  EXPECT_EQ(HasDescriptor(record, 0x44), 1);
  EXPECT_EQ(HasDescriptor(record, 0x00), 1);
  EXPECT_EQ(HasDescriptor(record, 0x01), 0);  // the execution count is not a descriptor
  EXPECT_EQ(HasDescriptor(record, 0x144), 0);
}

}  // namespace
}  // namespace tarnel
