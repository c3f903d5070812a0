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

#include "bench_support.h"

inline long MinorFaults() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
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
