// The later-calls benchmark: what an export costs once the detection pass
// (and, for the speed, the first speed call) has run, called through the
// shared library, against a no-op function of the same signature exported
// from a library built the same way.
//
// Each figure is the time of one call within a batch of calls; the subjects
// take turns batch by batch, and the median batch is reported.
#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tarnelcpu.h"

extern "C" uint32_t Bench_NoOp(void);
extern "C" int32_t Bench_NoOpName(char* buffer, uint32_t length, int32_t addSuffixes);
extern "C" int32_t Bench_CopyName(char* buffer, uint32_t length, int32_t addSuffixes);

namespace {

constexpr int kRounds = 41;
constexpr uint32_t kCallsPerBatch = 1u << 20;
constexpr uint32_t kNameBufferSize = 128;
constexpr double kGoal = 1.5;  // a cached export within 1.5 x the no-op

// Keeps a result alive without a store the loop would have to wait for.
template <typename T>
inline void Consume(T value) {
  asm volatile("" : : "r"(value));
}

char nameBuffer[kNameBufferSize];

using Batch = void (*)();
void FamilyBatch() {
  for (uint32_t i = 0; i < kCallsPerBatch; ++i) Consume(CPU_GetProcessorFamily());
}
void SpeedBatch() {
  for (uint32_t i = 0; i < kCallsPerBatch; ++i) Consume(CPU_GetProcessorSpeed());
}
void NameBatch() {
  for (uint32_t i = 0; i < kCallsPerBatch; ++i) Consume(CPU_GetProcessorName(nameBuffer, kNameBufferSize, 0));
}
void NameWithSuffixesBatch() {
  for (uint32_t i = 0; i < kCallsPerBatch; ++i) Consume(CPU_GetProcessorName(nameBuffer, kNameBufferSize, 1));
}
void NoOpBatch() {
  for (uint32_t i = 0; i < kCallsPerBatch; ++i) Consume(Bench_NoOp());
}
void NoOpNameBatch() {
  for (uint32_t i = 0; i < kCallsPerBatch; ++i) Consume(Bench_NoOpName(nameBuffer, kNameBufferSize, 0));
}
void CopyNameBatch() {
  for (uint32_t i = 0; i < kCallsPerBatch; ++i) Consume(Bench_CopyName(nameBuffer, kNameBufferSize, 0));
}

struct Subject {
  const char* label;
  Batch batch;
  int baseline;  // index of the subject this one is measured against; -1 for a baseline
  bool hasGoal;
  std::vector<double> nanoseconds;
};

double NanosecondsPerCall(Batch batch) {
  const uint64_t start = bench::MonotonicNanoseconds();
  batch();
  return static_cast<double>(bench::MonotonicNanoseconds() - start) / kCallsPerBatch;
}

}  // namespace

int main() {
  // The first calls: the detection pass, and the speed's first (uncached) reading.
  CPU_GetProcessorFamily();
  CPU_GetProcessorSpeed();

  // label                                           batch                  baseline goal
  std::vector<Subject> subjects = {
      {"no-op Bench_NoOp()", NoOpBatch, -1, false, {}},
      {"no-op Bench_NoOpName(buffer, 128, 0)", NoOpNameBatch, -1, false, {}},
      {"128-byte memcpy Bench_CopyName(buffer, 128, 0)", CopyNameBatch, -1, false, {}},
      {"cached CPU_GetProcessorFamily()", FamilyBatch, 0, true, {}},
      {"cached CPU_GetProcessorSpeed()", SpeedBatch, 0, true, {}},
      {"cached CPU_GetProcessorName(buffer, 128, 0)", NameBatch, 1, true, {}},
      {"cached CPU_GetProcessorName(buffer, 128, 1)", NameWithSuffixesBatch, 1, true, {}},
  };
  for (Subject& s : subjects) s.batch();  // warm caches and branch predictors
  for (int round = 0; round < kRounds; ++round) {
    for (Subject& s : subjects) s.nanoseconds.push_back(NanosecondsPerCall(s.batch));
  }

  std::vector<double> medians;
  for (const Subject& s : subjects) medians.push_back(bench::Summarize(s.nanoseconds).median);
  const size_t copyIndex = 2;

  bench::PrintNote("later calls: " + std::to_string(kRounds) + " batches of " + std::to_string(kCallsPerBatch) +
                   " calls per subject, taking turns; name: \"" + std::string(nameBuffer) + "\"");
  for (size_t i = 0; i < subjects.size(); ++i) {
    const Subject& s = subjects[i];
    const bench::Summary summary = bench::Summarize(s.nanoseconds);
    const std::string result = bench::Format("median %.2f ns", summary.median) +
                               bench::Format(" (min %.2f", summary.min) + bench::Format(", max %.2f)", summary.max);
    if (s.baseline < 0) {
      bench::PrintRow("2", s.label, result, "", "", "(baseline)");
      continue;
    }
    const double baseline = medians[static_cast<size_t>(s.baseline)];
    const double ratio = summary.median / baseline;
    std::string goal = "<= 1.5 x no-op: " + bench::GoalMet(ratio <= kGoal);
    if (s.batch == NameBatch || s.batch == NameWithSuffixesBatch) {
      goal += bench::Format("; %.2f x the 128-byte memcpy", summary.median / medians[copyIndex]);
    }
    bench::PrintRow("2", s.label, result, bench::Format("no-op %.2f ns", baseline), bench::Format("%.2f", ratio),
                    goal);
  }
  return 0;
}
