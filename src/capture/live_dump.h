// The dump of a processor as `tarnelcpu --dump` writes it: the walk of
// every leaf (replay/cpuid_raw_writer.h), and whatever the detection pass
// reads that the walk did not, so that a replay of the dump detects what the
// processor does. It joins the walk to the pass, and so stands above both.
#pragma once

#include <cstdint>

#include "memory/array.h"
#include "platform/cpuid_source.h"
#include "replay/cpuid_dump.h"
#include "text/text_buffer.h"

namespace tarnel {

// Every line of one processor's dump, in the order `cpuid -r` writes them,
// then the executions of the detection pass that the walk did not make, in
// their leaf's place. Asks nothing of a processor without CPUID, and then
// gives no line.
Array<CpuidEntry> ReadLeaves(CpuidSource& processor);

// The dump of `processor`, headed "CPU `number`:". False, appending nothing,
// for a processor without CPUID.
bool AppendDump(TextBuffer& out, CpuidSource& processor, uint32_t number);

}  // namespace tarnel
