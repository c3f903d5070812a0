// How the tool shows bytes it did not choose: what a processor reported and
// the paths a user gave, in JSON strings and on a terminal.
#pragma once

#include <cstdint>

#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

// `text` as a JSON string literal of bytes: quotes, backslashes and control
// bytes escaped, and every byte above 0x7F written as the Latin-1 character
// it stands for (\u00XX), so that any byte string gives valid JSON. For what
// processors report.
void AppendJsonString(TextBuffer& out, TextView text);

// A path as a JSON string, without loss: UTF-8 as it stands, control
// characters escaped, and each byte that does not belong to well-formed UTF-8
// as \udcXX (XX the byte: the lone surrogate U+DC80 to U+DCFF, as Python's
// surrogateescape error handler writes such bytes).
void AppendJsonPath(TextBuffer& out, TextView path);

// A path for a terminal: printable ASCII and well-formed UTF-8 as they
// stand, every other byte as \xNN, and a backslash before an x as \x5C, so
// that every \x shown starts an escape and no two paths show alike.
void AppendShownPath(TextBuffer& out, TextView path);

// "0x0000ABCD": eight hex digits, capitals.
void AppendHexWord(TextBuffer& out, uint32_t value);

// `text` for a terminal: printable ASCII as it is, every other byte and the
// backslash as \xNN.
void AppendPrintable(TextBuffer& out, TextView text);

}  // namespace tarnel::tool
