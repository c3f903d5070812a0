#include "capture/live_dump.h"

#include "capture/cpuid_recorder.h"
#include "identify/detection_pass.h"
#include "replay/cpuid_raw_writer.h"

namespace tarnel {

namespace {

// How many of the first `end` lines are of `leaf` and `subLeaf`.
size_t CountAmong(const Array<CpuidEntry>& lines, size_t end, uint32_t leaf, uint32_t subLeaf) {
  size_t count = 0;
  for (size_t i = 0; i < end; ++i) count += lines[i].leaf == leaf && lines[i].subLeaf == subLeaf ? 1 : 0;
  return count;
}

// Adds each execution of the pass beyond those the walk wrote of its leaf
// and sub-leaf (the n-th execution needs n lines), after the last line of a
// leaf no higher than its own.
void AddWhatThePassRead(Array<CpuidEntry>& lines, const Array<CpuidEntry>& executions) {
  for (size_t i = 0; i < executions.Size(); ++i) {
    const CpuidEntry& execution = executions[i];
    const size_t nth = CountAmong(executions, i + 1, execution.leaf, execution.subLeaf);
    if (CountAmong(lines, lines.Size(), execution.leaf, execution.subLeaf) >= nth) continue;
    size_t at = lines.Size();
    while (at > 0 && lines[at - 1].leaf > execution.leaf) --at;
    lines.Append(CpuidEntry{});
    for (size_t j = lines.Size() - 1; j > at; --j) lines[j] = lines[j - 1];
    lines[at] = execution;
  }
}

}  // namespace

Array<CpuidEntry> ReadLeaves(CpuidSource& processor) {
  Array<CpuidEntry> lines = WalkLeaves(processor);
  if (lines.Size() == 0) return lines;  // no CPUID: the pass reads none either

  // The pass trusts maxima that the walk does not (0x90000000 for an
  // extended maximum still makes it read the brand string), so whatever it
  // reads is added: a replay of the dump must detect what this processor does.
  CpuidRecorder recorder(processor);
  Detect(recorder);
  AddWhatThePassRead(lines, recorder.Executions());
  return lines;
}

bool AppendDump(TextBuffer& out, CpuidSource& processor, uint32_t number) {
  if (!processor.IdBitChangeable()) return false;
  AppendBlock(out, number, ReadLeaves(processor));
  return true;
}

}  // namespace tarnel
