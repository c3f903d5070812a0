// cpuinfo's one-time initialisation, which every query of it needs first.
#include <cpuinfo.h>

#include "child.h"

volatile bool initialized;

int main() {
  return TimeFirstCall([] { initialized = cpuinfo_initialize(); });
}
