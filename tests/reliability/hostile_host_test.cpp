// Hosts that pass every buffer size from 0 to 80: not one byte may be
// written at or past `length`, and the bytes before it must be exactly the
// bounded copy of the whole text (its characters, then NULs up to `length`).
// A null buffer receives nothing, whatever the length.
//
// On simulated processors whose texts end at every interesting place, and on
// the real processor, whose whole text is taken from a call with room to spare.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "guarded_buffer.h"
#include "simulated_test.h"
#include "tarnelcpu.h"

namespace tarnel {
namespace {

constexpr uint32_t kLongestLength = 80;
constexpr uint32_t kRoomToSpare = 256;

// The bounded copy of `text` into `length` bytes.
std::string BoundedCopyOf(const std::string& text, uint32_t length) {
  const std::string kept = text.substr(0, length);
  return kept + std::string(length - kept.size(), '\0');
}

struct BufferExport {
  const char* label;
  std::function<void(char*, uint32_t)> call;
};

// export                                          call
const BufferExport kBufferExports[] = {
    {"CPU_GetVendor", [](char* b, uint32_t n) { CPU_GetVendor(b, n); }},
    {"CPU_GetProcessorName without suffixes", [](char* b, uint32_t n) { CPU_GetProcessorName(b, n, 0); }},
    {"CPU_GetProcessorName with suffixes", [](char* b, uint32_t n) { CPU_GetProcessorName(b, n, 1); }},
};

// The whole text an export gives, read with room to spare.
std::string WholeText(const BufferExport& e) {
  char buffer[kRoomToSpare] = {};
  e.call(buffer, sizeof buffer - 1);
  return buffer;
}

void ExpectEveryLengthBounded(const BufferExport& e, const std::string& whole) {
  for (uint32_t length = 0; length <= kLongestLength; ++length) {
    GuardedBuffer buffer(length);
    e.call(buffer.data(), length);
    ASSERT_TRUE(buffer.GuardIntact()) << e.label << ": written at or past length " << length;
    ASSERT_EQ(buffer.Written(), BoundedCopyOf(whole, length)) << e.label << ", length " << length;
  }
}

struct SimulatedHost {
  const char* label;
  std::function<void(SimulatedMachine&)> setUp;
  std::string vendor, bareName, nameWithSuffixes;
};

void PrintTo(const SimulatedHost& h, std::ostream* os) { *os << h.label; }

const SimulatedHost kSimulatedHosts[] = {
    {"48-character brand, OverDrive with MMX: the longest text",
     [](SimulatedMachine& m) {
       m.SetVendor("AuthenticAMD", 1);
       m.SetLeaf(1, 0x1581, 0, 0, 0x00800000);
       m.SetLeaf(0x80000000, 0x80000004, 0, 0, 0);
       m.SetBrand("AMD Athlon(tm) Processor of forty-eight letters!");
     },
     "AuthenticAMD", "AMD Athlon(tm) Processor of forty-eight letters!",
     "AMD Athlon(tm) Processor of forty-eight letters! Overdrive (MMX)"},
    {"Intel Pentium with MMX, name from the tables",
     [](SimulatedMachine& m) {
       m.SetVendor("GenuineIntel", 1);
       m.SetLeaf(1, 0x543, 0, 0, 0x008001BF);
     },
     "GenuineIntel", "Intel Pentium", "Intel Pentium (MMX)"},
    {"no CPUID: empty vendor, 80386",
     [](SimulatedMachine& m) {
       m.idBitChangeable = false;
       m.acBitChangeable = false;
     },
     "", "80386", "80386"},
};

class HostileHostTest : public ExportsTest, public ::testing::WithParamInterface<SimulatedHost> {};

TEST_P(HostileHostTest, EveryLengthFromZeroToEighty) {
  const SimulatedHost& h = GetParam();
  h.setUp(machine);
  const std::string wholeTexts[] = {h.vendor, h.bareName, h.nameWithSuffixes};
  for (size_t i = 0; i < std::size(kBufferExports); ++i) {
    ASSERT_EQ(WholeText(kBufferExports[i]), wholeTexts[i]) << kBufferExports[i].label;
    ExpectEveryLengthBounded(kBufferExports[i], wholeTexts[i]);
  }
}

TEST_P(HostileHostTest, NullBufferReceivesNothing) {
  GetParam().setUp(machine);
  for (uint32_t length = 0; length <= kLongestLength; ++length) {
    EXPECT_EQ(CPU_GetVendor(nullptr, length), nullptr) << "length " << length;
    EXPECT_EQ(CPU_GetProcessorName(nullptr, length, 0), 0) << "length " << length;
    EXPECT_EQ(CPU_GetProcessorName(nullptr, length, 1), 0) << "length " << length;
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileHostTest, ::testing::ValuesIn(kSimulatedHosts));

// The real processor, through the real machine, as in a fresh process.
class RealProcessorHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseRealMachine();
    ForgetProcessState();
  }
  void TearDown() override { ForgetProcessState(); }
};

TEST_F(RealProcessorHostTest, EveryLengthFromZeroToEighty) {
  for (const BufferExport& e : kBufferExports) ExpectEveryLengthBounded(e, WholeText(e));
}

}  // namespace
}  // namespace tarnel
