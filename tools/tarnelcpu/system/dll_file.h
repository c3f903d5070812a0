// Why a file that Windows would not load is no DLL this tool can take, read
// from its own headers: the MS-DOS header ("MZ") that points to the PE
// header, the PE header's machine, and the section table, whose raw data
// must lie within the file. Windows' own error for these is one
// ("Exec format error") alike for a text file, an empty file, a DLL cut
// short and a DLL of the other architecture; each says here what to do.
#pragma once

#include <cstdint>

#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

// The PE machine of each tarnelcpu.exe: the i386 and x64 (AMD64).
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;

// Appends the problem and returns true when `file` (its first bytes; all of
// them when `whole`) is not a DLL that a tarnelcpu.exe for `toolMachine`
// can load; false when its headers show nothing wrong, and Windows' own
// error must say why.
bool ExplainUnloadableDll(TextView file, bool whole, uint16_t toolMachine, TextBuffer& problem);

}  // namespace tarnel::tool
