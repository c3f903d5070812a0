// The inline floor: the CPUID leaves that the detection pass executes on this
// processor, given on the command line in hexadecimal, executed back to back
// in the benchmark program itself, with no library call around them.
#include "child.h"

namespace {

constexpr int kMaxLeaves = 64;

// Written out so that the compiler can neither drop nor merge executions.
inline void ExecuteCpuid(uint32_t leaf, uint32_t* sink) {
  uint32_t a = leaf, b, c = 0, d;
  asm volatile("cpuid" : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
  *sink ^= a ^ b ^ c ^ d;
}

}  // namespace

volatile uint32_t sink;

int main(int argc, char** argv) {
  uint32_t leaves[kMaxLeaves];
  const int count = ReadLeaves(argc, argv, 1, leaves, kMaxLeaves);
  return TimeFirstCall([&] {
    uint32_t mixed = 0;
    for (int i = 0; i < count; ++i) ExecuteCpuid(leaves[i], &mixed);
    sink = mixed;
  });
}
