#include "report/escape.h"

#include "system/unicode.h"

namespace tarnel::tool {

namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;

void AppendJsonEscape(TextBuffer& out, uint32_t code) { out.Append("\\u").AppendHex(code, 4); }

// The length of the run of printable ASCII that `text` starts with, quotes
// and backslashes apart: the bytes a JSON string holds as they are, appended
// in one piece (the keys and most values are nothing else).
size_t PlainRun(TextView text) {
  size_t length = 0;
  for (; length < text.size(); ++length) {
    const auto byte = static_cast<uint8_t>(text[length]);
    if (byte < kFirstPrintable || byte > kLastPrintable || byte == '"' || byte == '\\') break;
  }
  return length;
}

}  // namespace

void AppendHexWord(TextBuffer& out, uint32_t value) { out.Append("0x").AppendHex(value, 8, /*capitals=*/true); }

void AppendJsonString(TextBuffer& out, TextView text) {
  out.Append('"');
  while (!text.empty()) {
    const size_t plain = PlainRun(text);
    out.Append(text.Part(0, plain));
    text.DropFront(plain);
    if (text.empty()) break;
    const char c = text[0];
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '"' || byte == '\\') {
      out.Append('\\').Append(c);
    } else {
      // Control bytes, DEL, and bytes above 0x7F as the Latin-1 code point.
      AppendJsonEscape(out, byte);
    }
    text.DropFront(1);
  }
  out.Append('"');
}

void AppendJsonPath(TextBuffer& out, TextView path) {
  constexpr uint32_t kEscapedByteBase = 0xDC00;  // byte 0x80 is U+DC80, as surrogateescape writes it
  out.Append('"');
  while (!path.empty()) {
    const size_t plain = PlainRun(path);
    out.Append(path.Part(0, plain));
    path.DropFront(plain);
    if (path.empty()) break;
    const auto byte = static_cast<uint8_t>(path[0]);
    const size_t sequence = Utf8SequenceLength(path);
    if (sequence == 0) {
      AppendJsonEscape(out, kEscapedByteBase + byte);
      path.DropFront(1);
      continue;
    }
    if (byte == '"' || byte == '\\') {
      out.Append('\\').Append(path[0]);
    } else if (byte < kFirstPrintable || byte == 0x7F) {
      AppendJsonEscape(out, byte);
    } else {
      out.Append(path.Part(0, sequence));  // ASCII, or a whole UTF-8 character
    }
    path.DropFront(sequence);
  }
  out.Append('"');
}

void AppendShownPath(TextBuffer& out, TextView path) {
  while (!path.empty()) {
    const auto byte = static_cast<uint8_t>(path[0]);
    const size_t sequence = Utf8SequenceLength(path);
    // A backslash before an x would read as the start of an escape: a name
    // "new\x0Aline" must not show as a name holding a line feed does. Other
    // backslashes stand, so that a Windows path reads as the user wrote it.
    const bool readsAsEscape = byte == '\\' && path.size() > 1 && (path[1] == 'x' || path[1] == 'X');
    if (sequence == 0 || byte < kFirstPrintable || byte == 0x7F || readsAsEscape) {
      out.Append("\\x").AppendHex(byte, 2, /*capitals=*/true);
      path.DropFront(1);
      continue;
    }
    out.Append(path.Part(0, sequence));
    path.DropFront(sequence);
  }
}

void AppendPrintable(TextBuffer& out, TextView text) {
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // The backslash is escaped too, so that every \x in the report starts an escape.
    if (byte >= kFirstPrintable && byte <= kLastPrintable && byte != '\\') {
      out.Append(c);
    } else {
      out.Append("\\x").AppendHex(byte, 2, /*capitals=*/true);
    }
  }
}

}  // namespace tarnel::tool
