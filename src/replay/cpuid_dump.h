// Recorded CPUID dumps: the text that common CPUID tools print, read into a
// table of one processor's answers by leaf and sub-leaf, processor after
// processor. What a table becomes when it is replayed is
// replay/replayed_machine.h's business.
//
// Three formats, told apart by their content, each read by a file of its own
// (the rows of dump_formats.h): the raw format of the `cpuid` tool
// (`cpuid -r`, cpuid_raw_reader.cpp), the InstLatx64 / AIDA64 format
// (instlat_reader.cpp) and libcpuid's raw format (`cpuid_tool --save`,
// libcpuid_reader.cpp). A dump is in the format of its first CPUID line; a
// line of another format in it is an error.
//
// Blanks include the no-break space, and a line end the CRs before its LF
// (line_reader.h). A dump is text: the zero bytes of UTF-16 or UTF-32 (with
// or without a byte-order mark), or a NUL byte in a line that is read, is an
// error; a UTF-8 byte-order mark is skipped. Leaf numbers, like register
// values, are written with all 8 of their hex digits: one of fewer digits is
// a line cut short or mangled, and an error.
//
// Where a processor begins, in every format: at a processor header ("CPU 1:",
// "------[ Logical CPU #1 ]------", "CPU#001 AffMask: ...", "CPUID
// Registers (CPU #1):", "_________________ Logical CPU #1 _________________")
// that follows register lines; and, as long as the dump has shown no such
// header, where leaf 0 comes again (InstLatx64 files whose blocks simply
// begin again at leaf 0). Processors are numbered from 0 in the order the
// dump lists them. The lines after the processor asked for are not read.
//
// A processor keeps every sub-leaf. A line that names no sub-leaf is
// sub-leaf 0, or, right after a line of the same leaf, that line's sub-leaf
// plus 1 (after sub-leaf 0xFFFFFFFF, the last, an error): the collections list a leaf's sub-leaves as its lines one after
// another. Leaves 0 and 2 take no sub-leaf, so their repeated lines are
// their successive executions (leaf 2 with an execution count above 1), as
// are repeated lines of one leaf and sub-leaf everywhere, except in a format
// that records one answer per leaf and sub-leaf (libcpuid): there the first
// line of each is kept. Text that is no CPUID line is skipped; a line that
// starts like a CPUID line but is malformed is an error.
#pragma once

#include <cstdint>

#include "memory/array.h"
#include "platform/cpuid_source.h"
#include "replay/line_reader.h"
#include "text/text_view.h"

namespace tarnel {

// A format is its row of replay/dump_formats.h, which says all there is to
// know of it: its name, how its lines read, where its processors begin.
struct DumpFormatReader;

// The name of a format's row, "cpuid -r", "InstLatx64" or "libcpuid", for
// messages and reports; "unknown" for none.
const char* DumpFormatName(const DumpFormatReader* format);

// One line of a dump: the answer of `leaf` executed with `subLeaf` in ECX.
struct CpuidEntry {
  uint32_t leaf = 0;
  uint32_t subLeaf = 0;
  CpuidRegisters registers;
};

// Ascending by leaf, then by sub-leaf.
constexpr bool ComesBefore(uint32_t leafA, uint32_t subA, uint32_t leafB, uint32_t subB) {
  return leafA != leafB ? leafA < leafB : subA < subB;
}

// One processor of a dump.
struct CpuidDump {
  const DumpFormatReader* format = nullptr;  // the row of the dump's format
  // The processor's lines, ascending by leaf and sub-leaf; the lines of one
  // leaf and sub-leaf in the order of the dump, its executions in turn.
  Array<CpuidEntry> entries;
};

struct DumpError {
  // 1-based: the first wrong line; line 1 for a text in no known format; for
  // a processor without leaf 0, the line at which the processor ended.
  uint32_t line = 0;
  FixedText<120> message;
};

// The format of the first CPUID line in `text`; null when there is none.
const DumpFormatReader* DetectDumpFormat(TextView text);

enum class NextProcessor {
  kRead,    // the next processor is read
  kNoMore,  // the dump holds no further processor
  kFailed,  // the text is no dump, or a line of the processor is wrong
};

// The processors of a dump, read one after another from its text, which must
// outlive the reader. Each processor is read up to the line that ends it and
// no further, so that the first of a dump of 32 costs the reading of one.
class DumpReader {
 public:
  explicit DumpReader(TextView text) : text_(text), lines_(TextView()) {}

  // Reads the next processor into `processor`. On kFailed `error` holds the
  // first wrong line and its problem, and `processor` is left as it was; a
  // processor without leaf 0 (sub-leaf 0) is such an error, since nothing
  // can be detected from it. After kNoMore or kFailed every later call
  // gives the same.
  NextProcessor Next(CpuidDump& processor, DumpError& error);

  // The number of processors read so far.
  uint32_t Count() const { return count_; }

 private:
  bool Start(DumpError& error);
  NextProcessor Fail(DumpError& error, uint32_t line, const FixedText<120>& message);

  TextView text_;
  const DumpFormatReader* format_ = nullptr;
  LineSplitter lines_;
  bool started_ = false;
  bool finished_ = false;  // the text, or the span of it that is the dump, is all read
  bool failed_ = false;
  DumpError failure_;
  bool headered_ = false;  // a processor header has been met: leaf 0 starts no processor
  // The leaf 0 line that began the next processor, read with the last one.
  bool carried_ = false;
  CpuidEntry carriedEntry_;
  uint32_t count_ = 0;
  size_t lastSize_ = 0;  // the lines of the processor read last
};

// Reads the first processor of a dump in any of the formats. On success fills
// `dump` and returns true. Otherwise returns false with the first wrong line
// and its problem in `error` and leaves `dump` as it was.
bool ParseCpuidDump(TextView text, CpuidDump& dump, DumpError& error);

}  // namespace tarnel
