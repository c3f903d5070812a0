// Recorded CPUID dumps: the text that common CPUID tools print, read into a
// table of the first processor's answers by leaf and sub-leaf. What a table
// becomes when it is replayed is replay/replayed_machine.h's business.
//
// Three formats, told apart by their content, each read by a file of its own
// (the rows of dump_formats.h): the raw format of the `cpuid` tool
// (`cpuid -r`, cpuid_raw_reader.cpp), the InstLatx64 / AIDA64 format
// (instlat_reader.cpp) and libcpuid's raw format (`cpuid_tool --save`,
// libcpuid_reader.cpp). A dump is in the format of its first CPUID line; a
// line of another format in it is an error.
//
// Blanks include the no-break space, and a line end the CRs before its LF
// (line_reader.h). A dump is text: a NUL byte anywhere, or the zero bytes of
// UTF-16 (with or without a byte-order mark), is an error; a UTF-8
// byte-order mark is skipped.
//
// Only the first processor of a dump is kept, every sub-leaf of it. Lines of
// one leaf and sub-leaf that repeat are its successive executions (leaf 2
// with an execution count above 1), except in a format that records one
// answer per leaf and sub-leaf (libcpuid): there the first line of each is
// kept. Text that is no CPUID line is skipped; a line that starts like a
// CPUID line but is malformed is an error.
#pragma once

#include <cstdint>

#include "memory/array.h"
#include "platform/cpuid_source.h"
#include "text/text_view.h"

namespace tarnel {

enum class DumpFormat {
  kUnknown,
  kCpuidRaw,  // `cpuid -r`
  kInstLat,   // InstLatx64 / AIDA64
  kLibcpuid,  // `cpuid_tool --save`
};

// "cpuid -r", "InstLatx64" or "libcpuid"; for messages and reports.
const char* DumpFormatName(DumpFormat format);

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

struct CpuidDump {
  DumpFormat format = DumpFormat::kUnknown;
  // The first processor's lines, ascending by leaf and sub-leaf; the lines of
  // one leaf and sub-leaf in the order of the dump, its executions in turn.
  Array<CpuidEntry> entries;
};

struct DumpError {
  uint32_t line = 0;  // 1-based; the first wrong line, line 1 for a text in no known format, the last line for no leaf 0
  FixedText<120> message;
};

// The format of the first CPUID line in `text`; kUnknown when there is none.
DumpFormat DetectDumpFormat(TextView text);

// Reads a dump in any of the formats. On success fills `dump` and returns
// true. Otherwise returns false with the first wrong line and its problem in
// `error` and leaves `dump` as it was. A dump without leaf 0 (sub-leaf 0) is
// an error: nothing can be detected from it.
bool ParseCpuidDump(TextView text, CpuidDump& dump, DumpError& error);

}  // namespace tarnel
