// Recorded CPUID dumps: the text that common CPUID tools print, read into the
// CPUID table of a SimulatedMachine so that the library can be run over a
// processor that is not this one.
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
// Latin-1), which dumps pasted from web pages carry.
//
// Only the first processor of a dump is kept, and only sub-leaf 0 of each
// leaf. Lines of one leaf that repeat are its successive executions (leaf 2
// with an execution count above 1); libcpuid records one answer per leaf, so
// there the first line of a leaf is kept. Text that is no CPUID line is
// skipped; a line that starts like a CPUID line but is malformed is an error.
// Text after the four registers of an InstLatx64 or libcpuid line is a
// comment; a fifth value there is not.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/simulated/simulated_machine.h"

namespace tarnel {

enum class DumpFormat {
  kUnknown,
  kCpuidRaw,  // `cpuid -r`
  kInstLat,   // InstLatx64 / AIDA64
  kLibcpuid,  // `cpuid_tool --save`
};

// "cpuid -r", "InstLatx64" or "libcpuid"; for messages and reports.
const char* DumpFormatName(DumpFormat format);

// By leaf, the answers of its successive executions, as SimulatedMachine::cpuid holds them.
using CpuidTable = std::map<uint32_t, std::vector<CpuidRegisters>>;

struct CpuidDump {
  DumpFormat format = DumpFormat::kUnknown;
  CpuidTable leaves;  // the first processor's sub-leaf 0 lines, in dump order
};

struct DumpError {
  uint32_t line = 0;  // 1-based; the first wrong line, line 1 for a text in no known format, the last line for no leaf 0
  std::string message;
};

// The format of the first CPUID line in `text`; kUnknown when there is none.
DumpFormat DetectDumpFormat(std::string_view text);

// Reads a dump in any of the formats. On success fills `dump` and returns
// true. Otherwise returns false with the first wrong line and its problem in
// `error` and leaves `dump` as it was. A dump without leaf 0 is an error:
// nothing can be detected from it.
bool ParseCpuidDump(std::string_view text, CpuidDump& dump, DumpError& error);

// The leaves the detection pass would ask `dump` for that it does not hold,
// in ascending order. Such leaves answer zeros in a replay, which hides what
// the processor would have said: leaves 1 and 2 when leaf 0 announces them,
// and, for the vendors whose extended leaves are read (AuthenticAMD,
// CyrixInstead, CentaurHauls, in any ASCII case), 0x80000001 when leaf
// 0x80000000 announces it and 0x80000002 to 0x80000004 when it announces
// 0x80000004. Leaf 0x80000000 itself is never listed: processors without
// extended leaves rightly have none.
std::vector<uint32_t> MissingLeaves(const CpuidDump& dump);

// Makes `machine` the processor recorded in `text`: it has CPUID, and it
// answers the dump's leaves (absent leaves answer zeros). Nothing else of the
// machine changes. Returns false, leaving `machine` as it was, when the dump
// cannot be read.
bool LoadCpuidDump(std::string_view text, SimulatedMachine& machine, DumpError& error);

}  // namespace tarnel
