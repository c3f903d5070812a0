// The reasons' sentences, each written by one call: a format and its
// arguments, as printf has them, which keeps every reason one line of code.
#pragma once

#include "text/text_buffer.h"

namespace tarnel::tool {

// Appends `format` to `out`, each directive replaced by the next argument:
//   %s  a NUL-terminated text as it stands
//   %q  the same in quotes, each byte that is not printable ASCII as \xNN
//   %Q  the same of bytes and their count (a const char* and a uint32_t)
//   %j  a NUL-terminated text as a JSON string    %J  bytes and their count as one
//   %u  an unsigned 32-bit number      %d  a signed one
//   %x  "0x" and eight hex digits      %b  "0x" and two (a byte)
//   %%  a percent sign
TextBuffer& Say(TextBuffer& out, const char* format, ...);

}  // namespace tarnel::tool
