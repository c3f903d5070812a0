// Reading the dumps a user names, for --replay and for --replay FILE --dump:
// each dump's name in messages, its text read and parsed with one error line
// for whatever fails, and the warning for what it lacks.
#pragma once

#include "replay/cpuid_dump.h"
#include "replay/replayed_machine.h"
#include "system/system.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

// A dump as messages and text reports name it: "<stdin>" for "-".
void AppendDumpName(TextBuffer& out, TextView path);

// "PATH: problem" on standard error.
void ComplainAbout(TextView path, TextView problem);
// "PATH: " `what` and the system's words for `error`: "PATH: cannot open: No such file or directory".
void ComplainAbout(TextView path, TextView what, SystemError error);

// Reads and parses the dump at `path` into `dump`, with `text` as the room
// for its text; false after its error line. With `regularOnly` anything but
// a regular file is refused unread.
bool ReadAndParse(PathName path, bool regularOnly, TextBuffer& text, CpuidDump& dump);

// The leaves the replay was asked for that the dump lacks, as one warning
// line on standard error; none when it lacked nothing.
void WarnOfAbsentLeaves(TextView path, const ReplayedCpuid& processor);

}  // namespace tarnel::tool
