// No export allocates from the heap: not the first call, which runs the
// detection pass, not later calls, not the speed export's first reading, and
// not the measurements behind it. On the real processor and OS services, so
// that what is counted is what the shipped library does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "allocation_hook.h"
#include "simulated_test.h"
#include "interface/export_functions.h"
#include "platform/real_machine.h"
#include "speed/measure.h"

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

// One call of the export of `row`, as its kind is called, with room for any text.
void CallExport(uint32_t row) {
  char buffer[kBufferSize];
  CallLinkedExport(row, buffer, kBufferSize);
}

// Every row of the export table.
std::vector<uint32_t> EveryRow() {
  std::vector<uint32_t> rows;
  for (uint32_t row = 0; row < kExportCount; ++row) rows.push_back(row);
  return rows;
}

// The record starts fresh for every case, as in a new process, and the real
// machine answers.
class RealProcessorAllocationTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    UseRealMachine();
    ForgetProcessState();
  }
  void TearDown() override { ForgetProcessState(); }
};

TEST_P(RealProcessorAllocationTest, FirstCallAndLaterCallsAllocateNothing) {
  const uint32_t row = GetParam();
  EXPECT_EQ(AllocationsDuring([&] { CallExport(row); }), 0u) << "first call, which runs the pass";
  EXPECT_EQ(AllocationsDuring([&] { CallExport(row); }), 0u) << "a later call";
  // Every other export after this one's first call, the speed's first reading among them.
  for (uint32_t other = 0; other < kExportCount; ++other) {
    EXPECT_EQ(AllocationsDuring([&] { CallExport(other); }), 0u) << kExports[other].name << " after "
                                                                  << kExports[row].name;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryExport, RealProcessorAllocationTest, ::testing::ValuesIn(EveryRow()),
                         [](const ::testing::TestParamInfo<uint32_t>& param) {
                           return std::string(kExports[param.param].name);
                         });

// The measurements the speed export falls back to on an Intel processor
// without a recorded speed, on this machine's own counters.
TEST(RealMeasurementAllocationTest, TimeStampAndLoopTimingAllocateNothing) {
  EXPECT_EQ(AllocationsDuring([] { MeasureByTimeStamp(realClock, realScheduler); }), 0u);
  EXPECT_EQ(AllocationsDuring([] { MeasureByLoopTiming(realClock, FamilyLoopClocks[6] * kLoopIterations); }), 0u);
}

}  // namespace
}  // namespace tarnel
