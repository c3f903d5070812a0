#include "commands/dump.h"

#include <utility>

#include "commands/dump_input.h"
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

int ReplayAsDump(const Options& options, Output& out) {
  const TextView path = options.replayPaths[0];
  TextBuffer text;
  CpuidDump dump;
  if (!ReadAndParse(path, /*regularOnly=*/false, text, dump)) return kExitError;
  ReplayedCpuid processor(std::move(dump));
  TextBuffer written;
  AppendDump(written, processor, 0);  // a replayed processor has CPUID
  WarnOfAbsentLeaves(path, processor);
  out.Write(written);
  return kExitSuccess;
}

}  // namespace tarnel::tool
