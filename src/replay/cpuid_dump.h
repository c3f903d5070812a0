// Recorded CPUID dumps: the text that common CPUID tools print, read into a
// table of the first processor's answers by leaf and sub-leaf. What a table
// becomes when it is replayed is replay/replayed_machine.h's business.
//
// Three formats, told apart by their content:
//   - the raw format of the `cpuid` tool (`cpuid -r`):
//         CPU 0:
//            0x00000001 0x00: eax=0x00000652 ebx=0x00000000 ecx=0x00000000 edx=0x0183fbfd
//     (older versions print "CPU:" and no sub-leaf column);
//   - the InstLatx64 / AIDA64 format:
//         CPUID 00000001: 00000652-00000000-00000000-0183FBFD
//         CPUID 00000004: 1C004121-01C0003F-0000003F-00000000 [SL 00]
//     with text headers, per-processor blocks ("------[ Logical CPU #0 ]------",
//     "CPU#000 AffMask: ...", "CPUID Registers (CPU #1):"), and the variants of
//     the public collections: no colon after the leaf, tabs, registers
//     separated by blanks instead of '-', notes after the registers, tidy
//     ("[GenuineIntel]") or not ("[L2: 256 KB] / L3: 0 KB]");
//   - libcpuid's raw format, as `cpuid_tool --save` writes it:
//         version=0.6.2
//         _________________ Logical CPU #0 _________________
//         basic_cpuid[1]=00000652 00000000 00000000 0183fbfd
//         ext_cpuid[0]=80000008 68747541 444d4163 69746e65
//         intel_fn4[1]=1c004122 01c0003f 0000003f 00000000
//     basic_cpuid[n] is leaf n, ext_cpuid[n] leaf 0x80000000 + n, via_cpuid[n]
//     leaf 0xC0000000 + n, each executed with ECX 0; intel_fn4[n],
//     intel_fn11[n], intel_fn12h[n], intel_fn14h[n], amd_fn8000001dh[n] and
//     amd_fn80000026h[n] are sub-leaf n of leaf 4, 0xB, 0x12, 0x14,
//     0x8000001D and 0x80000026 (via_cpuid and amd_fn80000026h come from
//     versions after 0.6). Versions before 0.6 write no processor headers,
//     and the test files of libcpuid's suite keep no version line; in them a
//     line of dashes ends the dump, and the expected results that follow it
//     are not read.
//
// Blanks are spaces, tabs and the no-break space U+00A0 (in UTF-8 or
// Latin-1), which dumps pasted from web pages carry. A line ends at LF, and
// the CRs before it (CR LF from Windows, CR CR LF from a copy that added one
// more) belong to the line end. A dump is text: a NUL byte anywhere, or the
// zero bytes of UTF-16 (with or without a byte-order mark), is an error.
//
// Only the first processor of a dump is kept, every sub-leaf of it. Lines of
// one leaf and sub-leaf that repeat are its successive executions (leaf 2
// with an execution count above 1); libcpuid records one answer per leaf
// and sub-leaf, so there the first line of each is kept. Text that is no
// CPUID line is skipped; a line that starts like a CPUID line but is
// malformed is an error. Text after the four registers of an InstLatx64 or
// libcpuid line is a comment; a fifth value there is not.
#pragma once

#include <cstdint>

#include "memory/array.h"
#include "platform/machine.h"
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
