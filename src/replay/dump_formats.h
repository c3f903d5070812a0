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

// One register line as its format reads it. A line that names no sub-leaf
// (an InstLatx64 line without "[SL nn]", an old cpuid -r line without the
// sub-leaf column) leaves the sub-leaf to the reader of the whole dump,
// which knows the lines before it.
struct RecordLine {
  CpuidEntry entry;
  bool namesSubLeaf = false;
};

enum class LineKind { kText, kRecord, kMalformed };

// Puts `message` in `problem`: `return Malformed(problem, "...")`.
inline LineKind Malformed(LineProblem& problem, TextView message) {
  Reject(problem, message);
  return LineKind::kMalformed;
}

struct DumpFormatReader {
  const char* name;     // as messages and reports show it: "cpuid -r"
  const char* article;  // "a" or "an", for "a libcpuid line in an InstLatx64 dump"

  // Whether `line` is one of the format's register lines: a line that makes
  // a dump of this format, and is an error when it is malformed. Any other
  // line is text.
  bool (*isRecord)(TextView line);
  // Reads `line` in one pass: kText for a line that isRecord does not take,
  // kMalformed with the problem for one it takes but cannot read.
  LineKind (*readRecord)(TextView line, RecordLine& record, LineProblem& problem);
  // Whether a line that is no register line is a processor header: the
  // start of a processor's block.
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
