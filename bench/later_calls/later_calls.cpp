// The later-calls benchmark: what an export costs once the detection pass
// (and, for the speed, the first speed call) has run, called through the
// shared library, against a baseline of the same signature exported from a
// library built the same way: a no-op for the exports that answer a number,
// and for the name export, which writes every byte of the buffer, a copy of
// the same bytes.
//
// Each figure is the time of one call within a batch of calls; the subjects
// take turns batch by batch, and the median batch is reported.
#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tarnelcpu.h"

extern "C" uint32_t Bench_NoOp(void);
extern "C" void Bench_KeepName(int32_t addSuffixes, const char* name, uint32_t length);
extern "C" int32_t Bench_CopyName(char* buffer, uint32_t length, int32_t addSuffixes);

namespace {

constexpr int kRounds = 41;
constexpr uint32_t kCallsPerBatch = 1u << 20;
constexpr uint32_t kNameBufferSize = 128;
constexpr double kGoal = 1.5;  // a cached export within 1.5 x its baseline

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
void CopyNameBatch() {
  for (uint32_t i = 0; i < kCallsPerBatch; ++i) Consume(Bench_CopyName(nameBuffer, kNameBufferSize, 0));
}
void CopyNameWithSuffixesBatch() {
  for (uint32_t i = 0; i < kCallsPerBatch; ++i) Consume(Bench_CopyName(nameBuffer, kNameBufferSize, 1));
}

struct Subject {
  const char* label;
  Batch batch;
  int baseline;  // index of the subject this one is measured against; -1 for a baseline
  std::vector<double> nanoseconds;
};

// The name the export writes, without suffixes and with them, kept for the
// copy baseline; answers the two names for the table's note.
std::string KeepTheExportsNames() {
  std::string names;
  for (int32_t addSuffixes = 0; addSuffixes <= 1; ++addSuffixes) {
    CPU_GetProcessorName(nameBuffer, kNameBufferSize, addSuffixes);
    Bench_KeepName(addSuffixes, nameBuffer, kNameBufferSize);
    names += (addSuffixes ? ", with suffixes \"" : "\"") + std::string(nameBuffer) + "\"";
  }
  return names;
}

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

  const std::string names = KeepTheExportsNames();

  constexpr int kNoOp = 0, kCopy = 1, kCopyWithSuffixes = 2;
  // label                                                     batch                      baseline
  std::vector<Subject> subjects = {
      {"no-op Bench_NoOp()",                                   NoOpBatch,                 -1,                {}},
      {"copy of the same bytes Bench_CopyName(buffer, 128, 0)", CopyNameBatch,             -1,                {}},
      {"copy of the same bytes Bench_CopyName(buffer, 128, 1)", CopyNameWithSuffixesBatch, -1,                {}},
      {"cached CPU_GetProcessorFamily()",                      FamilyBatch,               kNoOp,             {}},
      {"cached CPU_GetProcessorSpeed()",                       SpeedBatch,                kNoOp,             {}},
      {"cached CPU_GetProcessorName(buffer, 128, 0)",          NameBatch,                 kCopy,             {}},
      {"cached CPU_GetProcessorName(buffer, 128, 1)",          NameWithSuffixesBatch,     kCopyWithSuffixes, {}},
  };
  for (Subject& s : subjects) s.batch();  // warm caches and branch predictors
  for (int round = 0; round < kRounds; ++round) {
    for (Subject& s : subjects) s.nanoseconds.push_back(NanosecondsPerCall(s.batch));
  }

  std::vector<double> medians;
  for (const Subject& s : subjects) medians.push_back(bench::Summarize(s.nanoseconds).median);

  bench::PrintNote("later calls: " + std::to_string(kRounds) + " batches of " + std::to_string(kCallsPerBatch) +
                   " calls per subject, taking turns; name " + names);
  for (const Subject& s : subjects) {
    const bench::Summary summary = bench::Summarize(s.nanoseconds);
    const std::string result = bench::Format("median %.2f ns", summary.median) +
                               bench::Format(" (min %.2f", summary.min) + bench::Format(", max %.2f)", summary.max);
    if (s.baseline < 0) {
      bench::PrintRow("2", s.label, result, "", "", "(baseline)");
      continue;
    }
    const double baseline = medians[static_cast<size_t>(s.baseline)];
    const double ratio = summary.median / baseline;
    const std::string baselineName = s.baseline == kNoOp ? "no-op" : "copy";
    bench::PrintRow("2", s.label, result, baselineName + bench::Format(" %.2f ns", baseline),
                    bench::Format("%.2f", ratio), "<= 1.5 x " + baselineName + ": " + bench::GoalMet(ratio <= kGoal));
  }
  return 0;
}
