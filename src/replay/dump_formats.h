// The dump formats the reader knows, one row each. A row says all that the
// reader of a whole dump (cpuid_dump.cpp) needs of its format; each format's
// file (NAME_reader.cpp) defines its row, and includes this header for the
// row's type and its own declaration. A new format is a new file and a row
// in kDumpFormats.
#pragma once

#include "replay/cpuid_dump.h"
#include "replay/line_reader.h"
#include "text/text_view.h"

namespace tarnel {

struct DumpFormatReader {
  DumpFormat format;
  const char* name;     // as messages and reports show it: "cpuid -r"
  const char* article;  // "a" or "an", for "a libcpuid line in an InstLatx64 dump"

  // Whether `line` is one of the format's register lines: a line that makes
  // a dump of this format, and is an error when it is malformed. Any other
  // line is text.
  bool (*isRecord)(TextView line);
  // Reads a line that isRecord took: false, with the problem, when it is
  // malformed.
  bool (*readRecord)(TextView line, CpuidEntry& entry, LineProblem& problem);
  // Whether a line that is no register line starts another processor.
  bool (*startsProcessor)(TextView line);
  // Whether the dump ends at `line`, so that it and the text after it are
  // not read; null when the dump runs to the end of the text.
  bool (*endsDump)(TextView line);
  // Whether the format records one answer per leaf and sub-leaf, so that a
  // repeated one is the same answer again (the first stands), not the next
  // execution.
  bool oneAnswerPerKey;
};

extern const DumpFormatReader kCpuidRawReader;  // cpuid_raw_reader.cpp
extern const DumpFormatReader kInstLatReader;   // instlat_reader.cpp
extern const DumpFormatReader kLibcpuidReader;  // libcpuid_reader.cpp

// In the order their register lines are tried, and messages list them.
inline constexpr const DumpFormatReader* kDumpFormats[] = {
    &kCpuidRawReader,
    &kInstLatReader,
    &kLibcpuidReader,
};

}  // namespace tarnel
