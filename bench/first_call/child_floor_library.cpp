// The floor as a shared library can reach it: the first call of
// libtarnel_bench_floor.so's one export, which executes the CPUID leaves given
// on the command line (in hexadecimal) and keeps their registers, then a read
// of the first register, as our child reads a field. With "touched" first,
// every page of the floor library is touched before the call.
#include "child.h"

extern "C" const uint32_t* Bench_ExecuteLeaves(const uint32_t* leaves, uint32_t count);

namespace {
constexpr int kMaxLeaves = 64;
}  // namespace

volatile uint32_t highestLeaf;

int main(int argc, char** argv) {
  const bool touched = TouchedAsked(argc, argv);
  if (touched) TouchLibraryPages("libtarnel_bench_floor.so");
  uint32_t leaves[kMaxLeaves];
  const int count = ReadLeaves(argc, argv, touched ? 2 : 1, leaves, kMaxLeaves);
  return TimeFirstCall([&] { highestLeaf = Bench_ExecuteLeaves(leaves, static_cast<uint32_t>(count))[0]; });
}
