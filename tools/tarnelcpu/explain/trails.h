// The traces --explain gives the detection pass and the speed functions
// (identify/pass_trace.h, speed/speed_trace.h): each writes down what the
// code told it, in the order it told it, and nothing else.
#pragma once

#include <cstdint>

#include "identify/pass_trace.h"
#include "identify/processor_record.h"
#include "platform/clock.h"
#include "platform/cpuid_source.h"
#include "speed/speed.h"
#include "speed/speed_trace.h"

namespace tarnel::tool {

// Steps are told at most once each in a run, so a set of them is one word.
template <typename Step>
struct StepSet {
  uint32_t bits = 0;
  void Add(Step step) { bits |= 1u << static_cast<uint32_t>(step); }
  bool Has(Step step) const { return (bits & (1u << static_cast<uint32_t>(step))) != 0; }
};

// What the pass and its name lookup told.
struct PassTrail {
  static constexpr bool kRecords = true;
  void Step(PassStep step) { steps.Add(step); }
  void Vendor(const VendorRow* row) { vendor = row; }
  void NameVendor(const VendorRow* row) {
    namedByTable = true;
    nameVendor = row;
  }
  void NameRow(const tarnel::NameRow* row) { nameRow = row; }
  void NameByDescriptor(const DescriptorName* row) {
    descriptorsTried = true;
    nameDescriptor = row;
  }

  StepSet<PassStep> steps;
  const VendorRow* vendor = nullptr;        // the row the vendor string matched
  bool namedByTable = false;                // the name lookup ran
  const VendorRow* nameVendor = nullptr;    // its vendor row; null: the table of other vendors
  const tarnel::NameRow* nameRow = nullptr; // the row of names that matched; null: none
  bool descriptorsTried = false;            // a row named by descriptors was tried
  const DescriptorName* nameDescriptor = nullptr;  // the descriptor row that matched; null: none
};

// One query of a registry value.
struct RegistryQuery {
  const char* valueName = nullptr;
  bool succeeded = false;
  uint32_t type = 0;
  uint32_t size = 0;
  bool holdsNumber = false;
  int32_t number = 0;
};

// One reading of processor 0's key: the speed export reads it, and QuerySpeed again.
struct RegistryReading {
  bool opened = true;
  RegistryQuery queries[3];
  uint32_t queryCount = 0;
};

// What the speed export told.
struct SpeedTrail {
  static constexpr bool kRecords = true;
  static constexpr uint32_t kMaxReadings = 2;

  void Step(SpeedStep step);
  void Cached(int32_t speed) {
    cached = true;
    cachedSpeed = speed;
  }
  void RegistryQuery(const char* valueName, bool succeeded, uint32_t type, uint32_t size, bool holdsNumber,
                     int32_t number);
  void Vendor(const VendorRow* row) { vendor = row; }
  void Measured(MeasureMethod how, const FreqInfo& freq) {
    measuredTold = true;
    method = how;
    measured = freq;
  }
  void Normalized(int32_t raw, int32_t speed, uint32_t tolerancePermille) {
    normalizedTold = true;
    normalizedFrom = raw;
    normalizedTo = speed;
    tolerance = tolerancePermille;
  }

  StepSet<SpeedStep> steps;
  bool cached = false;
  int32_t cachedSpeed = 0;
  RegistryReading readings[kMaxReadings];
  uint32_t readingCount = 0;
  const VendorRow* vendor = nullptr;
  bool measuredTold = false;
  MeasureMethod method = MeasureMethod::kNone;
  FreqInfo measured = kNothingMeasured;
  bool normalizedTold = false;
  int32_t normalizedFrom = 0, normalizedTo = 0;
  uint32_t tolerance = 0;

 private:
  // The reading a query or a key that cannot be opened belongs to: a new
  // one after the vendor gate (QuerySpeed reads the key again).
  RegistryReading* Reading();
  bool readingOpen_ = false;
};

// The clock as the measurement sees it, with its frequency query written
// down: the counter a measurement was made against.
class ClockRecorder final : public Clock {
 public:
  explicit ClockRecorder(Clock& clock) : clock_(clock) {}
  bool QueryCounterFrequency(uint64_t* countsPerSecond) override {
    asked = true;
    answered = clock_.QueryCounterFrequency(countsPerSecond);
    if (answered) frequency = *countsPerSecond;
    return answered;
  }
  uint64_t QueryCounter() override { return clock_.QueryCounter(); }
  CounterAndStamp QueryCounterThenStamp() override { return clock_.QueryCounterThenStamp(); }
  void RunTimingLoop() override { clock_.RunTimingLoop(); }

  bool asked = false;
  bool answered = false;
  uint64_t frequency = 0;

 private:
  Clock& clock_;
};

// The pass, the speed export and the normalisation with their trails
// (trails.cpp): the one place that runs the traced templates, so that a
// program holds one copy of each however many of its files run them.
ProcessorRecord DetectWithTrail(CpuidSource& processor, PassTrail& trail);
int32_t GetProcessorSpeedWithTrail(const ProcessorRecord& record, Registry& registry, Clock& clock,
                                   Scheduler& scheduler, SpeedCache& cache, SpeedTrail& trail);
int32_t NormalizeSpeedWithTrail(int32_t raw, SpeedTrail& trail);

}  // namespace tarnel::tool
