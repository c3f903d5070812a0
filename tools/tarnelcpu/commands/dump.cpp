#include "commands/dump.h"

#include <utility>

#include "capture/live_dump.h"
#include "commands/dump_input.h"
#include "identify/detection_pass.h"
#include "memory/array.h"
#include "platform/real_machine.h"
#include "replay/cpuid_raw_writer.h"
#include "replay/replayed_machine.h"
#include "system/system.h"

namespace tarnel::tool {

int DumpThisMachine(const Options& options, Output& out) {
  if (!realCpuid.IdBitChangeable()) {
    Complain(kNoCpuidProblem);
    return kExitError;
  }
  TextBuffer text;
  if (!options.allCpus) {
    AppendDump(text, realCpuid, 0);
    out.Write(text);
    return kExitSuccess;
  }
  // One block a processor, pinned to each in turn; the whole dump is
  // written once it is complete, and the thread may run anywhere again.
  Array<uint32_t> processors;
  TextBuffer problem;
  bool made = ListProcessors(processors, problem);
  for (size_t i = 0; made && i < processors.Size(); ++i) {
    made = PinToProcessor(processors[i], problem);
    if (made) AppendDump(text, realCpuid, processors[i]);
  }
  RestoreProcessors();
  if (!made) {
    Complain(problem);
    return kExitError;
  }
  out.Write(text);
  return kExitSuccess;
}

// The recorded entries of each chosen processor as they stand, in a block
// headed by its number: nothing walked, so nothing added and nothing lost.
// The warning is the replay's: what the detection pass asks of the
// processor and the dump lacks.
int ReplayAsDump(const Options& options, Output& out) {
  const TextView path = options.replayPaths[0];
  TextBuffer text;
  if (!ReadDumpText(path, /*regularOnly=*/false, text)) return kExitError;
  ChosenProcessors chosen(path, text, options);
  uint32_t number = 0;
  CpuidDump dump;
  TextBuffer written;
  while (!out.Failed() && chosen.Next(number, dump)) {
    ReplayedCpuid processor(std::move(dump));
    Detect(processor);
    WarnOfAbsentLeaves(path, options, number, processor);
    written.Clear();
    AppendBlock(written, number, processor.Entries());
    out.Write(written);
  }
  return chosen.Failed() ? kExitError : kExitSuccess;
}

}  // namespace tarnel::tool
