// Reading the dumps a user names, for --replay and for --replay FILE --dump:
// each dump's name in messages, its text read with one error line for
// whatever fails, the processors --cpu chooses from it, and the warning for
// what a processor lacks.
#pragma once

#include <cstdint>

#include "cli/options.h"
#include "replay/cpuid_dump.h"
#include "replay/replayed_machine.h"
#include "system/system.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

// The most a dump can be. Real dumps are a few kilobytes, a full
// multi-processor AIDA64 dump about a megabyte; anything far larger is not a
// dump, and is not read past this.
constexpr size_t kMaxDumpBytes = size_t{64} << 20;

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

// The leaves the replay was asked for that the dump lacks, as one warning
// line on standard error; none when it lacked nothing. With --cpu the line
// names the processor.
void WarnOfAbsentLeaves(TextView path, const Options& options, uint32_t number, const ReplayedCpuid& processor);

}  // namespace tarnel::tool
