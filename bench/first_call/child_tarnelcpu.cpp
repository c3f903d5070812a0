// First call of one of our exports: the detection pass, then a field read.
//
// With the argument "touched", every page of libtarnelcpu.so is touched
// before the call (read, and for writable pages written back unchanged), so
// that the figure leaves out the page faults a fresh process takes on first
// touching the library's code and data.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child.h"
#include "tarnelcpu.h"

namespace {

constexpr uintptr_t kPageSize = 4096;

void TouchLibraryPages() {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    if (std::strstr(line, "libtarnelcpu.so") == nullptr) continue;
    unsigned long start, end;
    char permissions[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &start, &end, permissions) != 3 || permissions[0] != 'r') continue;
    for (uintptr_t page = start; page < end; page += kPageSize) {
      volatile char* byte = reinterpret_cast<volatile char*>(page);
      const char value = *byte;
      if (permissions[1] == 'w') *byte = value;
    }
  }
  std::fclose(maps);
}

}  // namespace

volatile uint32_t family;

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "touched") == 0) TouchLibraryPages();
  return TimeFirstCall([] { family = CPU_GetProcessorFamily(); });
}
