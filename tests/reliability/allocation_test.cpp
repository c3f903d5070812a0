// No export allocates from the heap: not the first call, which runs the
// detection pass, not later calls, not the speed export's first reading, and
// not the measurements behind it. On the real processor and OS services, so
// that what is counted is what the shipped library does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "allocation_hook.h"
#include "simulated_test.h"
#include "platform/real_machine.h"
#include "speed/measure.h"
#include "tarnelcpu.h"

namespace tarnel {
namespace {

constexpr uint32_t kBufferSize = 128;

uint32_t AllocationsDuring(const std::function<void()>& work) {
  CountedRegion region;
  work();
  return region.Allocations();
}

// The hook itself: without this, a hook that never counts would pass every
// test below.
// The pointers escape through volatile stores, so the compiler cannot drop
// the allocations.
void* volatile escapedBlock;
std::string* volatile escapedString;

TEST(AllocationHookTest, CountsMallocAndNew) {
  EXPECT_EQ(AllocationsDuring([] {
              escapedBlock = std::malloc(16);
              std::free(escapedBlock);
            }),
            1u);
  EXPECT_EQ(AllocationsDuring([] {
              escapedString = new std::string(64, 'x');  // the object and its characters
              delete escapedString;
            }),
            2u);
  EXPECT_EQ(AllocationsDuring([] {}), 0u);
}

struct ExportCall {
  const char* name;
  std::function<void(char* buffer)> call;
};

void PrintTo(const ExportCall& e, std::ostream* os) { *os << e.name; }

// export                         call
const ExportCall kExports[] = {
    {"CPU_Get3DNowSupport", [](char*) { CPU_Get3DNowSupport(); }},
    {"CPU_GetMMXSupport", [](char*) { CPU_GetMMXSupport(); }},
    {"CPU_GetProcessorFamily", [](char*) { CPU_GetProcessorFamily(); }},
    {"CPU_GetProcessorFeatures", [](char*) { CPU_GetProcessorFeatures(); }},
    {"CPU_GetProcessorModel", [](char*) { CPU_GetProcessorModel(); }},
    {"CPU_GetProcessorName", [](char* b) { CPU_GetProcessorName(b, kBufferSize, 1); }},
    {"CPU_GetProcessorSignature", [](char*) { CPU_GetProcessorSignature(); }},
    {"CPU_GetProcessorSpeed", [](char*) { CPU_GetProcessorSpeed(); }},
    {"CPU_GetProcessorStepping", [](char*) { CPU_GetProcessorStepping(); }},
    {"CPU_GetProcessorType", [](char*) { CPU_GetProcessorType(); }},
    {"CPU_GetVendor", [](char* b) { CPU_GetVendor(b, kBufferSize); }},
};

// The record starts fresh for every case, as in a new process, and the real
// machine answers.
class RealProcessorAllocationTest : public ::testing::TestWithParam<ExportCall> {
 protected:
  void SetUp() override {
    UseRealMachine();
    ForgetProcessState();
  }
  void TearDown() override { ForgetProcessState(); }
};

TEST_P(RealProcessorAllocationTest, FirstCallAndLaterCallsAllocateNothing) {
  char buffer[kBufferSize];
  const ExportCall& e = GetParam();
  EXPECT_EQ(AllocationsDuring([&] { e.call(buffer); }), 0u) << "first call, which runs the pass";
  EXPECT_EQ(AllocationsDuring([&] { e.call(buffer); }), 0u) << "a later call";
  // Every other export after this one's first call, the speed's first reading among them.
  for (const ExportCall& other : kExports) {
    EXPECT_EQ(AllocationsDuring([&] { other.call(buffer); }), 0u) << other.name << " after " << e.name;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryExport, RealProcessorAllocationTest, ::testing::ValuesIn(kExports),
                         [](const ::testing::TestParamInfo<ExportCall>& param) { return std::string(param.param.name); });

// The measurements the speed export falls back to on an Intel processor
// without a recorded speed, on this machine's own counters.
TEST(RealMeasurementAllocationTest, TimeStampAndLoopTimingAllocateNothing) {
  EXPECT_EQ(AllocationsDuring([] { MeasureByTimeStamp(realClock, realScheduler); }), 0u);
  EXPECT_EQ(AllocationsDuring([] { MeasureByLoopTiming(realClock, FamilyLoopClocks[6] * kLoopIterations); }), 0u);
}

}  // namespace
}  // namespace tarnel
