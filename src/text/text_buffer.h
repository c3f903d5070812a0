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

  TextBuffer& Append(TextView text) {
    bytes_.Truncate(size());
    bytes_.AppendAll(text.data(), text.size());
    Terminate();
    return *this;
  }
  TextBuffer& Append(char c) { return Append(TextView(&c, 1)); }
  TextBuffer& operator+=(TextView text) { return Append(text); }

  // Decimal, as printf's %u and %d write them.
  TextBuffer& AppendUnsigned(uint32_t value) {
    char digits[10];  // 4294967295 has ten
    size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) Append(digits[--count]);
    return *this;
  }
  TextBuffer& AppendSigned(int32_t value) {
    if (value >= 0) return AppendUnsigned(static_cast<uint32_t>(value));
    Append('-');
    // Negated in unsigned arithmetic, so that -2147483648 has a magnitude too.
    return AppendUnsigned(0u - static_cast<uint32_t>(value));
  }
  // Hex digits, at least `digits` of them, as printf's %0*x writes them:
  // AppendHex(0x3F, 4) gives "003f", AppendHex(0x1234, 2) "1234".
  TextBuffer& AppendHex(uint32_t value, int digits, bool capitals = false) {
    const char* alphabet = capitals ? "0123456789ABCDEF" : "0123456789abcdef";
    int needed = 1;
    while (needed < 8 && (value >> (4 * needed)) != 0) ++needed;
    for (int shift = 4 * ((needed > digits ? needed : digits) - 1); shift >= 0; shift -= 4) {
      Append(shift >= 32 ? '0' : alphabet[(value >> shift) & 0xF]);
    }
    return *this;
  }
  // Spaces up to `column` characters since the last line end, at least one.
  TextBuffer& PadTo(size_t column) {
    size_t lineStart = size();
    while (lineStart > 0 && c_str()[lineStart - 1] != '\n') --lineStart;
    size_t width = size() - lineStart;
    do {
      Append(' ');
    } while (++width < column);
    return *this;
  }

  // Empties the text, keeping its memory for the next.
  void Clear() {
    if (bytes_.Empty()) return;
    bytes_.Truncate(1);
    bytes_[0] = '\0';
  }
  // Grows the text by `count` bytes for the caller to fill; returns where they start.
  char* Extend(size_t count) {
    const size_t at = size();
    bytes_.Truncate(at);
    bytes_.Extend(count);
    Terminate();
    return bytes_.begin() + at;
  }
  // Drops all but the first `size` bytes.
  void Truncate(size_t size) {
    if (size >= this->size()) return;
    bytes_.Truncate(size);
    Terminate();
  }

 private:
  void Terminate() { bytes_.Append('\0'); }

  Array<char> bytes_;  // the text and a NUL, or nothing at all for an empty text
};

}  // namespace tarnel
