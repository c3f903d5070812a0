// The raw CPUID dump of a processor, in the format of `cpuid -r` that
// --replay reads back:
//
//     CPU 0:
//        0x00000001 0x00: eax=0x00a00f11 ebx=0x04100800 ecx=0xfffa3203 edx=0x178bfbfd
//
// The walk is written against a CPUID source, so that it reads this
// processor and a replayed one alike. Every basic leaf up to the maximum;
// the hypervisor's leaves from 0x40000000 where leaf 1 ECX bit 31 says there
// is one or leaf 0x40000000 answers a maximum in its range; every extended
// leaf up to the extended maximum (asked whatever the vendor: the dump is
// raw data, not detection); the ranges 0x80860000 and 0xC0000000 where the
// processor answers them; the sub-leaves of the leaves that have them, and
// leaf 2 as many times as its count byte says. Every
// enumeration ends at the leaf's own end marker or at a fixed bound,
// whichever comes first, so that a processor with broken answers still gives
// a finite dump. The dump of this processor (capture/live_dump.h) adds what
// the detection pass reads beyond the walk.
#pragma once

#include <cstdint>

#include "memory/array.h"
#include "platform/cpuid_source.h"
#include "replay/cpuid_dump.h"
#include "text/text_buffer.h"

namespace tarnel {

// The bounds: no leaf gets more sub-leaves than this, and no range more
// leaves past its base (0 or 0x80000000) than kMaxLeafOffset.
constexpr uint32_t kMaxSubLeaves = 256;
constexpr uint32_t kMaxLeafOffset = 0xFFFF;

// Every line of one processor's walk, in the order `cpuid -r` writes them
// (leaf 2's repeated executions are lines of sub-leaf 0, one after another).
// Asks nothing of a processor without CPUID, and then gives no line.
Array<CpuidEntry> WalkLeaves(CpuidSource& processor);

// The lines as `cpuid -r` prints them, each ending in '\n'.
void AppendLines(TextBuffer& out, const Array<CpuidEntry>& lines);

// One processor's block: "CPU `number`:", then the lines.
void AppendBlock(TextBuffer& out, uint32_t number, const Array<CpuidEntry>& lines);

}  // namespace tarnel
