#include "commands/dump_input.h"

#include "cli/options.h"
#include "report/escape.h"
#include "system/system.h"

namespace tarnel::tool {

bool ReadDumpText(PathName name, bool regularOnly, TextBuffer& text) {
  SystemError error;
  const TextView path = name.text;
  const PathName file = path == kStandardInput ? PathName(TextView()) : name;
  switch (ReadWholeFile(file, regularOnly, kMaxDumpBytes, text, error)) {
    case ReadOutcome::kRead:
      return true;
    case ReadOutcome::kTooLarge:
      ComplainAbout(path, "larger than 64 MiB; not a CPUID dump");
      return false;
    case ReadOutcome::kNotRegular:
      ComplainAbout(path, "not a regular file (a FIFO, socket or device), so not read");
      return false;
    case ReadOutcome::kCannotOpen:
      ComplainAbout(path, "cannot open: ", error);
      return false;
    case ReadOutcome::kCannotRead:
      ComplainAbout(path, "cannot read: ", error);
      return false;
  }
  return false;
}

void AppendDumpName(TextBuffer& out, TextView path) {
  if (path == kStandardInput) {
    out.Append("<stdin>");
  } else {
    AppendShownPath(out, path);
  }
}

void ComplainAbout(TextView path, TextView problem) {
  TextBuffer line;
  AppendDumpName(line, path);
  line.Append(": ").Append(problem).Append('\n');
  WriteDiagnostic(line);
}

void ComplainAbout(TextView path, TextView what, SystemError error) {
  TextBuffer problem(what);
  AppendErrorText(problem, error);
  ComplainAbout(path, problem);
}

bool ChosenProcessors::Complain(const DumpError& error) {
  TextBuffer line;
  AppendDumpName(line, path_);
  line.Append(':').AppendUnsigned(error.line).Append(": ").Append(error.message.View()).Append('\n');
  WriteDiagnostic(line);
  failed_ = true;
  done_ = true;
  return false;
}

// Asked for a processor past the last: "the dump has no processor 5 (it has
// 2 processors: 0 to 1)".
void ChosenProcessors::ComplainOfNoSuchProcessor(uint32_t wanted, uint32_t count) {
  TextBuffer problem("the dump has no processor ");
  problem.AppendUnsigned(wanted).Append(" (it has ");
  if (count == 1) {
    problem.Append("1 processor: 0)");
  } else {
    problem.AppendUnsigned(count).Append(" processors: 0 to ").AppendUnsigned(count - 1).Append(')');
  }
  ComplainAbout(path_, problem);
  failed_ = true;
}

bool ChosenProcessors::Next(uint32_t& number, CpuidDump& processor) {
  if (done_) return false;
  DumpError error;
  // Without --cpu, and with --cpu N, one processor and no more.
  done_ = !options_.everyCpu;
  const uint32_t wanted = options_.cpuChosen && !options_.everyCpu ? options_.cpu : reader_.Count();
  for (;;) {
    const uint32_t next = reader_.Count();
    switch (reader_.Next(processor, error)) {
      case NextProcessor::kFailed:
        return Complain(error);
      case NextProcessor::kNoMore:
        done_ = true;
        if (options_.everyCpu) return false;
        ComplainOfNoSuchProcessor(wanted, next);
        return false;
      case NextProcessor::kRead:
        if (next < wanted) continue;  // one before the chosen: read past
        number = next;
        return true;
    }
  }
}

// The leaves the replay was asked for that the dump lacks, as one warning
// line: at most the seven leaves the detection pass reads.
void WarnOfAbsentLeaves(TextView path, const Options& options, uint32_t number, const ReplayedCpuid& processor) {
  const Array<CpuidKey>& absent = processor.Absent();
  if (absent.Empty()) return;
  TextBuffer line;
  AppendDumpName(line, path);
  if (options.cpuChosen) {
    line.Append(": warning: processor ").AppendUnsigned(number).Append(" of the dump lacks leaves it announces (");
  } else {
    line.Append(": warning: the dump lacks leaves its processor announces (");
  }
  for (size_t i = 0; i < absent.Size(); ++i) {
    if (i > 0) line.Append(", ");
    AppendHexWord(line, absent[i].leaf);
    if (absent[i].subLeaf != 0) line.Append(" sub-leaf ").AppendUnsigned(absent[i].subLeaf);
  }
  line.Append("); they read as zeros\n");
  WriteDiagnostic(line);
}

}  // namespace tarnel::tool
