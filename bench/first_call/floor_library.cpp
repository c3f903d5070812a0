// The floor of the first-call benchmark as a shared library: one export that
// executes the CPUID leaves it is given, in the order given, and keeps their
// registers in the library's own storage, as our library keeps its record.
// It is built with libtarnelcpu.so's flags and an export list as that has,
// and its child loads it as ours is loaded, so that a first call into it pays
// only what a first call into a freshly loaded library cannot avoid, and the
// difference between the two is our library's own work.
#include <cstdint>

#define BENCH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kMaxLeaves = 64;
constexpr uint32_t kRegistersPerLeaf = 4;  // EAX, EBX, ECX, EDX

uint32_t registers[kMaxLeaves * kRegistersPerLeaf];

}  // namespace

// Executes leaves[0..count) with sub-leaf 0, at most kMaxLeaves of them, and
// answers where their registers are: four words a leaf, in the order executed.
BENCH_EXPORT const uint32_t* Bench_ExecuteLeaves(const uint32_t* leaves, uint32_t count) {
  if (count > kMaxLeaves) count = kMaxLeaves;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t* out = &registers[i * kRegistersPerLeaf];
    asm volatile("cpuid" : "=a"(out[0]), "=b"(out[1]), "=c"(out[2]), "=d"(out[3]) : "a"(leaves[i]), "c"(0u));
  }
  return registers;
}
