// The library on this processor: the flag tests and CPUID for real, checked
// against what the kernel reports and against CPUID read by the test itself.
#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "identify/decoding.h"
#include "identify/detection_pass.h"
#include "identify/processor_name.h"
#include "identify/vendors/vendor_table.h"
#include "platform/real_machine.h"
#include "platform/x86/instructions.h"

namespace tarnel {
namespace {

TEST(RealFlagTests, ThisProcessorHasCpuidAndIsNoEighty386) {
  EXPECT_TRUE(x86::IdBitChangeable());
  EXPECT_TRUE(x86::AcBitChangeable());
}

TEST(RealFlagTests, LeaveEflagsAsTheyFoundIt) {
  constexpr uint32_t kWatched = x86::kEflagsIdBit | x86::kEflagsAcBit;
  for (int i = 0; i < 4; ++i) {
    const uint32_t before = x86::ReadEflags() & kWatched;
    x86::IdBitChangeable();
    EXPECT_EQ(x86::ReadEflags() & kWatched, before) << "after the ID test";
    x86::AcBitChangeable();
    EXPECT_EQ(x86::ReadEflags() & kWatched, before) << "after the AC test";
  }
}

TEST(RealInstructions, CpuidMatchesTheCompilersOwn) {
  for (uint32_t leaf : {0u, 1u, 0x80000000u}) {
    unsigned a, b, c, d;
    __cpuid(leaf, a, b, c, d);
    const CpuidRegisters r = x86::Cpuid(leaf, 0);
    EXPECT_EQ(r.eax, a);
    EXPECT_EQ(r.ebx, b);
    EXPECT_EQ(r.edx, d);
  }
}

TEST(RealInstructions, TimeStampAdvancesAndTheLoopReturns) {
  const uint64_t before = x86::ReadTimeStamp();
  x86::RunTimingLoop();
  EXPECT_GT(x86::ReadTimeStamp(), before);
}

// The first processor block of /proc/cpuinfo, as key -> value.
std::map<std::string, std::string> KernelCpuinfo() {
  std::ifstream in("/proc/cpuinfo");
  std::map<std::string, std::string> fields;
  std::string line;
  while (std::getline(in, line) && !line.empty()) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(key.find_last_not_of(" \t") + 1);
    std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    fields[key] = value;
  }
  return fields;
}

std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The detection pass on the processor the test runs on.
class RealRecordTest : public ::testing::Test {
 protected:
  const ProcessorRecord record = Detect(realCpuid);
};

TEST_F(RealRecordTest, AgreesWithTheKernel) {
  const auto kernel = KernelCpuinfo();
  if (kernel.count("vendor_id") == 0) GTEST_SKIP() << "no /proc/cpuinfo";

  char vendor[13] = {};
  GetVendor(record, vendor, sizeof vendor);
  EXPECT_EQ(std::string(vendor), kernel.at("vendor_id"));

  // The kernel reports the family and model with their extensions added; the
  // library reports the 4-bit fields alone.
  const uint32_t kernelFamily = std::stoul(kernel.at("cpu family"));
  const uint32_t kernelModel = std::stoul(kernel.at("model"));
  EXPECT_EQ(GetProcessorFamily(record), kernelFamily < 15 ? kernelFamily : 15u);
  EXPECT_EQ((GetProcessorSignature(record) >> 4) & 0xF, kernelModel & 0xF);
  EXPECT_EQ(GetProcessorStepping(record), std::stoul(kernel.at("stepping")));

  const std::string flags = " " + kernel.at("flags") + " ";
  EXPECT_EQ(GetMMXSupport(record) != 0, flags.find(" mmx ") != std::string::npos);

  // Only the vendors whose row reads the extended leaves are asked for their brand string.
  char name[128] = {};
  GetProcessorName(record, name, sizeof name, 0);
  if (ReadsExtendedLeaves(vendor)) {
    EXPECT_EQ(Trimmed(name), Trimmed(kernel.at("model name")));
  }
  EXPECT_NE(name[0], '\0');
}

TEST_F(RealRecordTest, AgreesWithCpuidReadByTheTest) {
  unsigned maxLevel, ebx, ecx, edx;
  __cpuid(0, maxLevel, ebx, ecx, edx);
  char vendor[13] = {};
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  unsigned signature, features;
  __cpuid(1, signature, ebx, ecx, features);

  char reported[13] = {};
  GetVendor(record, reported, sizeof reported);
  EXPECT_STREQ(reported, vendor);
  EXPECT_EQ(GetProcessorSignature(record), signature);
  EXPECT_EQ(GetProcessorFeatures(record), features);
  EXPECT_EQ(GetProcessorType(record), (signature >> 12) & 0xF);
  EXPECT_EQ(record.maxLevel, static_cast<int32_t>(maxLevel));

  if (ReadsExtendedLeaves(vendor)) {
    unsigned maxExt, a, b, c, d;
    __cpuid(0x80000000, maxExt, b, c, d);
    EXPECT_EQ(record.maxExtLevel, maxExt);
    if (maxExt >= 0x80000001) {
      __cpuid(0x80000001, a, b, c, d);
      EXPECT_EQ(Get3DNowSupport(record), d & 0x80000000u);
    }
  } else {
    EXPECT_EQ(record.maxExtLevel, 0u);
    EXPECT_EQ(Get3DNowSupport(record), 0u);
  }
}

}  // namespace
}  // namespace tarnel
