// First calls that overlap: one pass, and every thread sees the whole record.
// Run under ThreadSanitizer in CI, where a data race fails the test.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "simulated_test.h"
#include "tarnelcpu.h"

namespace tarnel {
namespace {

struct Seen {
  uint32_t signature = 0;
  uint32_t threeDNow = 0;
  std::string vendor;
  std::string name;
};

class OverlappingFirstCallsTest : public ExportsTest {};

TEST_F(OverlappingFirstCallsTest, PassRunsOnceAndEveryThreadSeesTheWholeRecord) {
  constexpr int kThreads = 32;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    ForgetProcessState();
    machine.ClearCounts();
    machine.SetVendor("AuthenticAMD", 2);
    machine.SetLeaf(1, 0x591, 0, 0, 0x008021BF);
    machine.SetLeaf(0x80000000, 0x80000004, 0, 0, 0);
    machine.SetLeaf(0x80000001, 0, 0, 0, 0x80000000);
    machine.SetBrand("AMD-K6(tm) 3D+ Processor");

    std::latch start(kThreads);
    std::vector<Seen> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        // Each thread's first call is a different export.
        char buffer[64] = {};
        switch (t % 4) {
          case 0: CPU_GetProcessorSignature(); break;
          case 1: CPU_Get3DNowSupport(); break;
          case 2: CPU_GetVendor(buffer, sizeof buffer); break;
          default: CPU_GetProcessorName(buffer, sizeof buffer, 0); break;
        }
        seen[t].signature = CPU_GetProcessorSignature();
        seen[t].threeDNow = CPU_Get3DNowSupport();
        CPU_GetVendor(buffer, sizeof buffer);
        seen[t].vendor = buffer;
        CPU_GetProcessorName(buffer, sizeof buffer, 0);
        seen[t].name = buffer;
      });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(machine.CpuidCount(0), 1u) << "round " << round;
    EXPECT_EQ(machine.idTests, 1u) << "round " << round;
    for (const Seen& s : seen) {
      EXPECT_EQ(s.signature, 0x591u);
      EXPECT_EQ(s.threeDNow, 0x80000000u);
      EXPECT_EQ(s.vendor, "AuthenticAMD");
      EXPECT_EQ(s.name, "AMD-K6(tm) 3D+ Processor");
    }
  }
}

}  // namespace
}  // namespace tarnel
