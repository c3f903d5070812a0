// A child of the first-call benchmark: a fresh process that times one call,
// its first, in time-stamp ticks, counts the page faults taken during it, and
// writes both figures to standard output, where the launcher reads them
// through a pipe.
//
// The children are linked with immediate binding (-z now), so the dynamic
// linker has resolved every symbol before main() and the figure holds the
// call alone, not a lazy symbol lookup.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_support.h"

inline long MinorFaults() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Every page of the loaded library whose file name contains `library` is
// touched (read, and for writable pages written back unchanged), so that a
// call timed afterwards leaves out the page faults a fresh process takes on
// first touching the library's code and data.
inline void TouchLibraryPages(const char* library) {
  constexpr uintptr_t kPageSize = 4096;
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    if (std::strstr(line, library) == nullptr) continue;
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

// The first argument "touched" asks for the library's pages to be touched
// before the call; the arguments after it are the child's own.
inline bool TouchedAsked(int argc, char** argv) { return argc > 1 && std::strcmp(argv[1], "touched") == 0; }

// The CPUID leaves given in hexadecimal from argv[first] on, at most
// `capacity` of them; answers how many were read.
inline int ReadLeaves(int argc, char** argv, int first, uint32_t* leaves, int capacity) {
  int count = 0;
  for (int i = first; i < argc && count < capacity; ++i) {
    leaves[count++] = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 16));
  }
  return count;
}

template <typename Call>
int TimeFirstCall(Call call) {
  const long faultsBefore = MinorFaults();
  const uint64_t before = bench::StampBefore();
  call();
  const uint64_t after = bench::StampAfter();
  const long faults = MinorFaults() - faultsBefore;
  std::printf("%llu %ld\n", static_cast<unsigned long long>(after - before), faults);
  return 0;
}
