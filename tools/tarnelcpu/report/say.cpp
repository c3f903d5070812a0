#include "report/say.h"

#include <cstdarg>
#include <cstdint>

#include "report/escape.h"

namespace tarnel::tool {

TextBuffer& Say(TextBuffer& out, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  for (const char* p = format; *p != '\0'; ++p) {
    // The text up to the next directive, in one piece: a report's lines are
    // mostly that.
    const char* run = p;
    while (*p != '\0' && (*p != '%' || p[1] == '\0')) ++p;
    out.Append(TextView(run, static_cast<size_t>(p - run)));
    if (*p == '\0') break;
    switch (*++p) {
      case 's':
        out.Append(va_arg(arguments, const char*));
        break;
      case 'q':
      case 'Q': {
        const char* text = va_arg(arguments, const char*);
        out.Append('"');
        AppendPrintable(out, *p == 'q' ? TextView(text) : TextView(text, va_arg(arguments, uint32_t)));
        out.Append('"');
        break;
      }
      case 'j':
      case 'J': {
        const char* text = va_arg(arguments, const char*);
        AppendJsonString(out, *p == 'j' ? TextView(text) : TextView(text, va_arg(arguments, uint32_t)));
        break;
      }
      case 'u':
        out.AppendUnsigned(va_arg(arguments, uint32_t));
        break;
      case 'd':
        out.AppendSigned(va_arg(arguments, int32_t));
        break;
      case 'x':
        AppendHexWord(out, va_arg(arguments, uint32_t));
        break;
      case 'b':
        out.Append("0x").AppendHex(va_arg(arguments, uint32_t), 2, /*capitals=*/true);
        break;
      default:
        out.Append(*p);
        break;
    }
  }
  va_end(arguments);
  return out;
}

}  // namespace tarnel::tool
