// The call of a loaded library's export, the same on every system: on the
// i386 through a thunk that notes how the export returned, which is then
// held to the C (cdecl) convention; on x86-64, which has one convention and
// no caller's arguments to remove, directly. Each system's CallLibrary puts
// its own crash guard around it.
#pragma once

#include <cstdint>

#include "system/system.h"
#include "text/text_buffer.h"

namespace tarnel::tool {

// Calls the export; false, with the rule it broke in `problem`, when it did
// not return as a C function does. `result` is what it left in its return
// register either way.
bool CallAsCdecl(const LibraryCall& call, uintptr_t& result, TextBuffer& problem);

// "0x" and every hexadecimal digit of an address (8 or 16).
void AppendAddress(TextBuffer& out, uintptr_t address);

}  // namespace tarnel::tool
