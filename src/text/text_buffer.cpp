#include "text/text_buffer.h"

#include "text/bytes.h"

namespace tarnel {

TextBuffer& TextBuffer::Append(TextView text) {
  bytes_.Truncate(size());
  bytes_.AppendAll(text.data(), text.size());
  Terminate();
  return *this;
}

TextBuffer& TextBuffer::AppendUnsigned(uint32_t value) {
  PutDecimalDigits(value, [this](char digit) { Append(digit); });
  return *this;
}

TextBuffer& TextBuffer::AppendSigned(int32_t value) {
  if (value >= 0) return AppendUnsigned(static_cast<uint32_t>(value));
  Append('-');
  // Negated in unsigned arithmetic, so that -2147483648 has a magnitude too.
  return AppendUnsigned(0u - static_cast<uint32_t>(value));
}

TextBuffer& TextBuffer::AppendHex(uint32_t value, int digits, bool capitals) {
  const char* alphabet = capitals ? "0123456789ABCDEF" : "0123456789abcdef";
  int needed = 1;
  while (needed < 8 && (value >> (4 * needed)) != 0) ++needed;
  for (int shift = 4 * ((needed > digits ? needed : digits) - 1); shift >= 0; shift -= 4) {
    Append(shift >= 32 ? '0' : alphabet[(value >> shift) & 0xF]);
  }
  return *this;
}

TextBuffer& TextBuffer::PadTo(size_t column) {
  size_t lineStart = size();
  while (lineStart > 0 && c_str()[lineStart - 1] != '\n') --lineStart;
  size_t width = size() - lineStart;
  do {
    Append(' ');
  } while (++width < column);
  return *this;
}

void TextBuffer::Clear() {
  if (bytes_.Empty()) return;
  bytes_.Truncate(1);
  bytes_[0] = '\0';
}

char* TextBuffer::Extend(size_t count) {
  const size_t at = size();
  bytes_.Truncate(at);
  bytes_.Extend(count);
  Terminate();
  return bytes_.begin() + at;
}

void TextBuffer::Truncate(size_t size) {
  if (size >= this->size()) return;
  bytes_.Truncate(size);
  Terminate();
}

}  // namespace tarnel
