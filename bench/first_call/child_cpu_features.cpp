// cpu_features' identification of an x86 processor.
#include <cpuinfo_x86.h>

#include "child.h"

namespace {
cpu_features::X86Info info;
}  // namespace

volatile int family;

int main() {
  return TimeFirstCall([] {
    info = cpu_features::GetX86Info();
    family = info.family;
  });
}
