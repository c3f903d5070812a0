#include "system/unicode.h"

namespace tarnel::tool {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kFirstSurrogate = 0xD800;
constexpr uint32_t kFirstLowSurrogate = 0xDC00;
constexpr uint32_t kLastSurrogate = 0xDFFF;
constexpr uint32_t kLastCodePoint = 0x10FFFF;

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of a sequence by its first byte; 0 for a byte that begins none.
size_t LengthByLead(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes the sequence at `text` of `length` bytes; checks only what its lead promised.
uint32_t Decode(TextView text, size_t length) {
  constexpr uint8_t kLeadMasks[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t value = static_cast<uint8_t>(text[0]) & kLeadMasks[length];
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<uint8_t>(text[i]) & 0x3F);
  return value;
}

// Like Utf8SequenceLength, but surrogates count as code points.
size_t GeneralisedLength(TextView text) {
  if (text.empty()) return 0;
  const size_t length = LengthByLead(static_cast<uint8_t>(text[0]));
  if (length == 0 || length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(static_cast<uint8_t>(text[i]))) return 0;
  }
  const uint32_t value = Decode(text, length);
  constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are overlong
  if (value < kSmallest[length] || value > kLastCodePoint) return 0;
  return length;
}

void AppendCodePoint(TextBuffer& out, uint32_t value) {
  if (value < 0x80) {
    out.Append(static_cast<char>(value));
  } else if (value < 0x800) {
    out.Append(static_cast<char>(0xC0 | (value >> 6))).Append(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.Append(static_cast<char>(0xE0 | (value >> 12)))
        .Append(static_cast<char>(0x80 | ((value >> 6) & 0x3F)))
        .Append(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.Append(static_cast<char>(0xF0 | (value >> 18)))
        .Append(static_cast<char>(0x80 | ((value >> 12) & 0x3F)))
        .Append(static_cast<char>(0x80 | ((value >> 6) & 0x3F)))
        .Append(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

}  // namespace

size_t Utf8SequenceLength(TextView text) {
  const size_t length = GeneralisedLength(text);
  if (length == 3) {
    const uint32_t value = Decode(text, length);
    if (value >= kFirstSurrogate && value <= kLastSurrogate) return 0;
  }
  return length;
}

void AppendUtf16(Array<uint16_t>& out, TextView utf8) {
  while (!utf8.empty()) {
    const size_t length = GeneralisedLength(utf8);
    if (length == 0) {
      out.Append(static_cast<uint16_t>(kReplacement));
      utf8.DropFront(1);
      continue;
    }
    const uint32_t value = Decode(utf8, length);
    utf8.DropFront(length);
    if (value < 0x10000) {
      out.Append(static_cast<uint16_t>(value));
    } else {
      const uint32_t above = value - 0x10000;
      out.Append(static_cast<uint16_t>(kFirstSurrogate + (above >> 10)));
      out.Append(static_cast<uint16_t>(kFirstLowSurrogate + (above & 0x3FF)));
    }
  }
}

void AppendUtf8(TextBuffer& out, const uint16_t* text) {
  for (; *text != 0; ++text) {
    const uint32_t unit = *text;
    const bool high = unit >= kFirstSurrogate && unit < kFirstLowSurrogate;
    const uint32_t next = text[1];
    if (high && next >= kFirstLowSurrogate && next <= kLastSurrogate) {
      AppendCodePoint(out, 0x10000 + ((unit - kFirstSurrogate) << 10) + (next - kFirstLowSurrogate));
      ++text;
    } else {
      AppendCodePoint(out, unit);  // a lone surrogate too, in the generalised form
    }
  }
}

}  // namespace tarnel::tool
