// The detection pass: examines the processor and returns what it found.
#pragma once

#include <cstdint>

#include "identify/processor_record.h"
#include "platform/cpuid_source.h"

namespace tarnel {

// Runs the pass on `processor`: the EFLAGS ID test; without CPUID the AC test
// and a synthetic signature; with it, leaf 0, the extended leaves for the
// vendors that are asked, leaves 1 and 2, and finally the name (the brand
// string, or the name tables). Fields the path taken does not reach keep
// their values of a record made with no arguments.
ProcessorRecord Detect(CpuidSource& processor);

// 1 on an 80386, whose EFLAGS AC bit cannot be changed; 0 otherwise. The pass
// asks only when the processor has no CPUID.
int32_t Is80386(CpuidSource& processor);

}  // namespace tarnel
