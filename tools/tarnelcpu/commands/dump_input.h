// Reading the dumps a user names, for --replay and for --replay FILE --dump:
// the paths turned into the processors read from them (a directory walked,
// the files --match names chosen, each file's text read, the processors
// --cpu chooses), with one error line for whatever fails; each dump's name
// in messages; and the warning for what a processor lacks.
#pragma once

#include <cstdint>

#include "cli/options.h"
#include "explain/explanation.h"
#include "replay/cpuid_dump.h"
#include "replay/replayed_machine.h"
#include "report/gather.h"
#include "system/system.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

// The most a dump may hold, in bytes: any file larger is no dump. A dump's
// conversion (--replay FILE --dump) is held to the same, so that whatever
// the tool writes it reads back; a conversion is less than twice the size
// of its dump, so every dump of up to half the limit converts.
constexpr size_t kMaxDumpBytes = size_t{128} << 20;

// One processor read from a dump the user named, as a recorded CPUID source.
struct ReadProcessor {
  TextView path;  // as the user gave it, or as the walk found it below that
  uint32_t number;  // its place in the dump, 0 the first
  const DumpFormatReader* format;
  ReplayedCpuid& cpuid;
};

// What is done with each processor read: Take is called for each in turn.
class ProcessorSink {
 public:
  virtual void Take(ReadProcessor& processor) = 0;
  // Once true, nothing more is read (the output failed).
  virtual bool Stopped() const = 0;

 protected:
  ~ProcessorSink() = default;
};

// Reads every dump the paths of the options name, and gives `sink` each
// processor --cpu chooses of each, in turn: each path itself (a file
// whatever it is, '-' standard input); for a directory every regular file
// below it whose name --match takes (every one without it), each
// directory's entries sorted by name and each directory once however links
// lead back to it. With --dump the one path is read as a file. A dump or a
// path that cannot be read gives its one error line on standard error, and
// the others go on. True when every path and every dump was read.
bool ReadNamedDumps(const Options& options, ProcessorSink& sink);

// Whether the options name several dumps: several paths, or a directory.
bool NamesManyDumps(const Options& options);

// A dump as messages and text reports name it: "<stdin>" for "-".
void AppendDumpName(TextBuffer& out, TextView path);

// "PATH: problem" on standard error.
void ComplainAbout(TextView path, TextView problem);
// "PATH: " `what` and the system's words for `error`: "PATH: cannot open: No such file or directory".
void ComplainAbout(TextView path, TextView what, SystemError error);

// Reads the text of the dump at `path` into `text`; false after its error
// line. With `regularOnly` anything but a regular file is refused unread.
bool ReadDumpText(PathName path, bool regularOnly, TextBuffer& text);

// The processors of one dump that the options choose, read one at a time
// from its text, which must outlive this: without --cpu the first, with
// --cpu N the one numbered N (those before it are read, those after it
// not), with --cpu all each in turn.
class ChosenProcessors {
 public:
  ChosenProcessors(TextView path, TextView text, const Options& options)
      : path_(path), reader_(text), options_(options) {}

  // The next chosen processor, in `processor`, numbered `number`: true; or
  // false when there is none left, or after the one error line of the
  // first that could not be read (a wrong line, or no processor N at all).
  bool Next(uint32_t& number, CpuidDump& processor);
  bool Failed() const { return failed_; }

 private:
  bool Complain(const DumpError& error);
  void ComplainOfNoSuchProcessor(uint32_t wanted, uint32_t count);

  TextView path_;
  DumpReader reader_;
  const Options& options_;
  bool done_ = false;
  bool failed_ = false;
};

// What the exports report of a recorded processor, as every replay makes
// it: the processor detected on a machine of its own, with no performance
// counter, a registry that holds a speed only when --registry-mhz gives one,
// and nothing to schedule.
ReportValues ReportOfReplayed(ReplayedCpuid& processor, const Options& options);
// The same with --explain: the pass and the speed traced on that machine,
// into `explained`, what the dump holds answering what the pass did not read.
void ExplainReplayed(ExplainedProcessor& explained, ReplayedCpuid& processor, const Options& options);

// The leaves the replay was asked for that the dump lacks, as one warning
// line on standard error; none when it lacked nothing. With --cpu the line
// names the processor.
void WarnOfAbsentLeaves(const Options& options, const ReadProcessor& processor);

// --match's patterns. A pattern is a file name in which '*' stands for any
// run of characters (none too), '?' for any one character, and "[...]" for
// one of the characters listed, ranges "a-z" among them, or with '!' or '^'
// first one of those not listed; any other character stands for itself.
// On Windows letters match in either case, as its file systems compare
// names; on Linux, case counts. A '[' that no ']' closes is itself.
bool NameMatches(TextView pattern, TextView name);

}  // namespace tarnel::tool
