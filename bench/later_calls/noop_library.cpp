// The baseline of the later-calls benchmark: exported functions that do
// nothing (or, for the name, only what cannot be avoided), built into a
// shared library with the same flags as libtarnelcpu.so, so that a call to
// them costs what any call into such a library costs.
#include <cstdint>
#include <cstring>

#define BENCH_EXPORT extern "C" __attribute__((visibility("default")))

// The same signatures as CPU_GetProcessorFamily and CPU_GetProcessorName.
BENCH_EXPORT uint32_t Bench_NoOp(void) { return 0; }
BENCH_EXPORT int32_t Bench_NoOpName(char* /*buffer*/, uint32_t /*length*/, int32_t /*addSuffixes*/) { return 1; }

// Fills the buffer as the name export must, exactly `length` bytes, with one
// block copy of a name already padded with NULs: the least a 128-byte name
// call can do.
namespace {
constexpr uint32_t kPaddedNameSize = 128;
constexpr char kPaddedName[kPaddedNameSize] = "AMD EPYC";
}  // namespace
BENCH_EXPORT int32_t Bench_CopyName(char* buffer, uint32_t length, int32_t /*addSuffixes*/) {
  std::memcpy(buffer, kPaddedName, length < kPaddedNameSize ? length : kPaddedNameSize);
  return 1;
}
