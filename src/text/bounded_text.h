// Bounded text helpers shared by every subsystem.
//
// Texts are 8-bit and NUL-terminated. Every helper that writes takes the size
// of its destination in bytes and never writes at or past that size.
#pragma once

#include <cstdint>

namespace tarnel {

// Copies `source` into `destination` and writes exactly `size` bytes: the
// characters of `source` (at most `size` of them), then NUL bytes up to
// `size`. A text of `size` characters or more fills the destination without a
// terminating NUL; a destination of 0 bytes receives nothing.
void BoundedCopy(char* destination, const char* source, uint32_t size);

// Length of `text`, looking at no more than `limit` bytes.
uint32_t BoundedLength(const char* text, uint32_t limit);

// True when both texts have the same length and agree character by character
// once the capital letters A to Z are mapped to small letters. No other
// character is folded, so the compare does not depend on any locale.
bool EqualsIgnoringCase(const char* a, const char* b);

// A formatted write that understands only "%d" (a signed 32-bit decimal).
// Writes at most `size` bytes; the terminating NUL is written only when the
// text is shorter than `size`. Returns the number of characters written,
// without the NUL.
uint32_t BoundedFormat(char* destination, uint32_t size, const char* format, ...);

}  // namespace tarnel
