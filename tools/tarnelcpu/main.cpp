// tarnelcpu: what the eleven TarnelCpu exports report, for this processor,
// for a recorded CPUID dump replayed on a machine of its own, or through the
// exports of a TarnelCpu library loaded at run time; one frequency
// measurement on request; and the raw CPUID dump of this processor or of a
// recorded one. It calls the same core the libraries use, and nothing of a
// C or C++ runtime: tarnelcpu.exe runs where TarnelCpu.dll does.
//
// Exit status: 0, or 2 for a usage error, a dump that cannot be read or
// made, or output that cannot be written; every error is one line on
// standard error.
#include "tool.h"

#include "dump.h"
#include "library.h"
#include "options.h"
#include "output.h"
#include "platform/real_machine.h"
#include "replay.h"
#include "report.h"
#include "tarnelcpu.h"

namespace tarnel::tool {

namespace {

int UsageError(TextView problem) {
  TextBuffer message(problem);
  message.Append(" (see tarnelcpu --help)");
  Complain(message);
  return kExitError;
}

int ReportThisProcessor(const Options& options, Output& out) {
  const ReportValues report = ReportFromExports(LinkedExports());
  TextBuffer text;
  if (options.json) {
    AppendReportJson(text, report);
  } else {
    AppendReportText(text, report, "this processor", realMachine.IdBitChangeable());
  }
  out.Write(text);
  return kExitSuccess;
}

int Measure(const Options& options, Output& out) {
  const Measurement measurement = MeasureThisProcessor();
  TextBuffer text;
  if (options.json) {
    AppendMeasurementJson(text, measurement);
  } else {
    AppendMeasurementText(text, measurement);
  }
  out.Write(text);
  return kExitSuccess;
}

int DumpThisMachine(const Options& options, Output& out) {
  if (!realMachine.IdBitChangeable()) {
    Complain(kNoCpuidProblem);
    return kExitError;
  }
  TextBuffer text;
  if (!options.allCpus) {
    AppendDump(text, realMachine, 0);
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
    if (made) AppendDump(text, realMachine, processors[i]);
  }
  RestoreProcessors();
  if (!made) {
    Complain(problem);
    return kExitError;
  }
  out.Write(text);
  return kExitSuccess;
}

// What the options ask for, written to `out`; returns the exit status.
int Run(const Options& options, Output& out) {
  if (options.help) {
    out.Write(kUsage);
    return kExitSuccess;
  }
  if (options.version) {
    TextBuffer text;
    if (options.json) {
      AppendVersionJson(text, TARNELCPU_VERSION_STRING);
    } else {
      text.Append("tarnelcpu " TARNELCPU_VERSION_STRING "\n");
    }
    out.Write(text);
    return kExitSuccess;
  }
  if (options.replay && options.dump) return ReplayAsDump(options, out);
  if (options.replay) return Replay(options, out);
  if (options.library) return ReportThroughLibrary(options, out);
  if (options.measure) return Measure(options, out);
  if (options.dump) return DumpThisMachine(options, out);
  return ReportThisProcessor(options, out);
}

}  // namespace

int RunTool(int argc, char** argv) {
  Options options;
  TextBuffer problem;
  if (!ParseArguments(argc, argv, options, problem)) return UsageError(problem);
  Output out;
  const int status = Run(options, out);
  return out.Finish(status);
}

}  // namespace tarnel::tool
