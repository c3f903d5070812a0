// UTF-8 and UTF-16, as far as the tool needs them: paths that Windows NT
// gives and takes in UTF-16 and the tool keeps in UTF-8, and paths shown in
// JSON without loss whatever bytes they hold.
//
// Windows names may hold a lone surrogate, which no UTF-8 can hold; such a
// code unit goes into the generalised UTF-8 that encodes surrogates as any
// other code point (three bytes, ED A0 80 to ED BF BF), so that every name
// Windows gives comes back to it unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/array.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

// The length of the well-formed UTF-8 sequence at the start of `text` (1 for
// ASCII, 2 to 4 otherwise), or 0 when it starts with a byte that begins none:
// a continuation byte, an overlong form, a code point above U+10FFFF, a
// surrogate, or a sequence cut short.
size_t Utf8SequenceLength(TextView text);

// Appends the UTF-16 code units of `utf8` (generalised UTF-8, as above). A
// byte that begins no sequence becomes U+FFFD.
void AppendUtf16(Array<uint16_t>& out, TextView utf8);

// Appends the NUL-terminated UTF-16 `text` as generalised UTF-8.
void AppendUtf8(TextBuffer& out, const uint16_t* text);

}  // namespace tarnel::tool
