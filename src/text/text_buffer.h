// A text of any length, built by appending: the reports, dumps and messages
// of the command-line tool, and the contents of the files it reads. On the
// heap (memory/heap.h), always NUL-terminated for the system calls that want
// it, and never more than one allocation behind its size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/array.h"
#include "text/text_view.h"

namespace tarnel {

class TextBuffer {
 public:
  TextBuffer() = default;
  explicit TextBuffer(TextView text) { Append(text); }
  TextBuffer(TextBuffer&&) = default;
  TextBuffer& operator=(TextBuffer&&) = default;

  TextView View() const { return TextView(c_str(), size()); }
  operator TextView() const { return View(); }  // NOLINT: a text is a view of itself
  const char* c_str() const { return bytes_.Empty() ? "" : bytes_.begin(); }
  size_t size() const { return bytes_.Empty() ? 0 : bytes_.Size() - 1; }
  bool empty() const { return size() == 0; }

  TextBuffer& Append(TextView text);
  // One character in place of the NUL, and the NUL after it: reports are
  // written a character at a time, so this one is inline.
  TextBuffer& Append(char c) {
    if (bytes_.Empty()) Terminate();
    bytes_.Back() = c;
    Terminate();
    return *this;
  }

  // Decimal, as printf's %u and %d write them.
  TextBuffer& AppendUnsigned(uint32_t value);
  TextBuffer& AppendSigned(int32_t value);
  // Hex digits, at least `digits` of them, as printf's %0*x writes them:
  // AppendHex(0x3F, 4) gives "003f", AppendHex(0x1234, 2) "1234".
  TextBuffer& AppendHex(uint32_t value, int digits, bool capitals = false);
  // Spaces up to `column` characters since the last line end, at least one.
  TextBuffer& PadTo(size_t column);

  // Empties the text, keeping its memory for the next.
  void Clear();
  // Grows the text by `count` bytes for the caller to fill; returns where they start.
  char* Extend(size_t count);
  // Drops all but the first `size` bytes.
  void Truncate(size_t size);

 private:
  void Terminate() { bytes_.Append('\0'); }

  Array<char> bytes_;  // the text and a NUL, or nothing at all for an empty text
};

}  // namespace tarnel
