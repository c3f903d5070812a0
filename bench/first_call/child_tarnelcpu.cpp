// First call of one of our exports: the detection pass, then a field read.
// With the argument "touched", every page of libtarnelcpu.so is touched
// before the call.
#include "child.h"
#include "tarnelcpu.h"

volatile uint32_t family;

int main(int argc, char** argv) {
  if (TouchedAsked(argc, argv)) TouchLibraryPages("libtarnelcpu.so");
  return TimeFirstCall([] { family = CPU_GetProcessorFamily(); });
}
