// tarnelcpu: what the eleven TarnelCpu exports report, for this processor,
// for a recorded CPUID dump replayed on a machine of its own, or through the
// exports of a TarnelCpu library loaded at run time; one frequency
// measurement on request; and the raw CPUID dump of this processor or of a
// recorded one. It calls the same core the libraries use, and nothing of a
// C or C++ runtime: tarnelcpu.exe runs where TarnelCpu.dll does.
//
// The options are read by cli/, each command is one file of commands/, the
// reports are written by report/, and system/ is all it asks of the
// operating system.
//
// Exit status: 0, or 2 for a usage error, a dump that cannot be read or
// made, or output that cannot be written; every error is one line on
// standard error. --diff, as cmp does: 0 when the exports report alike, 1
// when they differ, 2 for an error.
#include "tool.h"

#include "cli/options.h"
#include "cli/output.h"
#include "commands/diff.h"
#include "commands/dump.h"
#include "commands/library.h"
#include "commands/measure.h"
#include "commands/replay.h"
#include "commands/this_processor.h"
#include "commands/version.h"

namespace tarnel::tool {

namespace {

int UsageError(TextView problem) {
  TextBuffer message(problem);
  message.Append(" (see tarnelcpu --help)");
  Complain(message);
  return kExitError;
}

// What the options ask for, written to `out`; returns the exit status.
int Run(const Options& options, Output& out) {
  if (options.help) {
    out.Write(UsageText());
    return kExitSuccess;
  }
  if (options.version) return ShowVersion(options, out);
  if (options.diff) return Diff(options, out);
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
