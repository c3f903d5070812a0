#include "commands/dump_input.h"

#include "cli/options.h"
#include "report/escape.h"
#include "system/system.h"

namespace tarnel::tool {

namespace {

// Real dumps are a few kilobytes, a full multi-processor AIDA64 dump about a
// megabyte; anything far larger is not a dump.
constexpr size_t kMaxDumpBytes = size_t{64} << 20;

// Reads the text of the dump at `path` into `text`; false after its error line.
bool ReadDump(PathName name, bool regularOnly, TextBuffer& text) {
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

}  // namespace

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

bool ReadAndParse(PathName name, bool regularOnly, TextBuffer& text, CpuidDump& dump) {
  if (!ReadDump(name, regularOnly, text)) return false;
  const TextView path = name.text;
  DumpError error;
  if (ParseCpuidDump(text, dump, error)) return true;
  TextBuffer line;
  AppendDumpName(line, path);
  line.Append(':').AppendUnsigned(error.line).Append(": ").Append(error.message.View()).Append('\n');
  WriteDiagnostic(line);
  return false;
}

// The leaves the replay was asked for that the dump lacks, as one warning
// line; past the first few it counts the rest (a dump whose leaf 0
// announces 0xFFFF leaves may lack them all).
void WarnOfAbsentLeaves(TextView path, const ReplayedCpuid& processor) {
  constexpr size_t kNamedAtMost = 16;
  const Array<CpuidKey>& absent = processor.Absent();
  if (absent.Empty()) return;
  TextBuffer line;
  AppendDumpName(line, path);
  line.Append(": warning: the dump lacks leaves its processor announces (");
  for (size_t i = 0; i < absent.Size() && i < kNamedAtMost; ++i) {
    if (i > 0) line.Append(", ");
    AppendHexWord(line, absent[i].leaf);
    if (absent[i].subLeaf != 0) line.Append(" sub-leaf ").AppendUnsigned(absent[i].subLeaf);
  }
  if (absent.Size() > kNamedAtMost) {
    line.Append(", and ").AppendUnsigned(static_cast<uint32_t>(absent.Size() - kNamedAtMost)).Append(" more");
  }
  line.Append("); they read as zeros\n");
  WriteDiagnostic(line);
}

}  // namespace tarnel::tool
