// Recorded CPUID dumps: the text that common CPUID tools print, read into the
// CPUID table of a SimulatedMachine so that the library can be run over a
// processor that is not this one.
//
// Two formats, told apart by their content:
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
//     separated by blanks instead of '-', bracketed notes after the registers.
//
// Only the first processor of a dump is kept, and only sub-leaf 0 of each
// leaf. Lines of one leaf that repeat are its successive executions (leaf 2
// with an execution count above 1). Text that is no CPUID line is skipped; a
// line that starts like a CPUID line but is malformed is an error.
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
};

// "cpuid -r" or "InstLatx64"; for messages and reports.
const char* DumpFormatName(DumpFormat format);

// By leaf, the answers of its successive executions, as SimulatedMachine::cpuid holds them.
using CpuidTable = std::map<uint32_t, std::vector<CpuidRegisters>>;

struct CpuidDump {
  DumpFormat format = DumpFormat::kUnknown;
  CpuidTable leaves;  // the first processor's sub-leaf 0 lines, in dump order
};

struct DumpError {
  uint32_t line = 0;  // 1-based; for a dump-wide problem, its last line
  std::string message;
};

// The format of the first CPUID line in `text`; kUnknown when there is none.
DumpFormat DetectDumpFormat(std::string_view text);

// Reads a dump in either format. On success fills `dump` and returns true.
// Otherwise returns false with the line and the problem in `error` and leaves
// `dump` as it was. A dump without leaf 0 is an error: nothing can be
// detected from it.
bool ParseCpuidDump(std::string_view text, CpuidDump& dump, DumpError& error);

// Makes `machine` the processor recorded in `text`: it has CPUID, and it
// answers the dump's leaves (absent leaves answer zeros). Nothing else of the
// machine changes. Returns false, leaving `machine` as it was, when the dump
// cannot be read.
bool LoadCpuidDump(std::string_view text, SimulatedMachine& machine, DumpError& error);

}  // namespace tarnel
