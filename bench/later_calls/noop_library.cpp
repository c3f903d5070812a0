// The baselines of the later-calls benchmark, exported from a shared library
// built with the same flags as libtarnelcpu.so, so that a call to them costs
// what any call into such a library costs: a function that does nothing, and
// for the name export, the least that export can do.
#include <cstdint>
#include <cstring>

#define BENCH_EXPORT extern "C" __attribute__((visibility("default")))

// The same signature as CPU_GetProcessorFamily.
BENCH_EXPORT uint32_t Bench_NoOp(void) { return 0; }

// The name export writes exactly `length` bytes, the name and then NULs, so
// its baseline is a copy of the same bytes: the benchmark keeps what the
// export wrote for each value of addSuffixes (Bench_KeepName), and
// Bench_CopyName, with the export's signature, writes it back with one block
// copy.
namespace {
constexpr uint32_t kKeptNameSize = 128;
char keptNames[2][kKeptNameSize];  // without suffixes, with them
}  // namespace

BENCH_EXPORT void Bench_KeepName(int32_t addSuffixes, const char* name, uint32_t length) {
  char* kept = keptNames[addSuffixes != 0];
  std::memset(kept, 0, kKeptNameSize);
  std::memcpy(kept, name, length < kKeptNameSize ? length : kKeptNameSize);
}

BENCH_EXPORT int32_t Bench_CopyName(char* buffer, uint32_t length, int32_t addSuffixes) {
  std::memcpy(buffer, keptNames[addSuffixes != 0], length < kKeptNameSize ? length : kKeptNameSize);
  return 1;
}
