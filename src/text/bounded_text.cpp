#include "text/bounded_text.h"

#include <cstdarg>

#include "text/bytes.h"

namespace tarnel {

void BoundedCopy(char* destination, const char* source, uint32_t size) {
  uint32_t i = 0;
  for (; i < size && source[i] != '\0'; ++i) destination[i] = source[i];
  for (; i < size; ++i) destination[i] = '\0';
}

uint32_t BoundedLength(const char* text, uint32_t limit) {
  uint32_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

namespace {

// Appends characters to a destination of fixed size, dropping what does not fit.
struct BoundedWriter {
  char* destination;
  uint32_t size;
  uint32_t written = 0;

  void Put(char c) {
    if (written < size) destination[written++] = c;
  }

  void PutDecimal(int32_t value) {
    // Work on the magnitude as unsigned so that INT32_MIN needs no special case.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (value < 0) Put('-');
    PutDecimalDigits(magnitude, [this](char digit) { Put(digit); });
  }
};

}  // namespace

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
    if (*a == '\0') return true;
  }
}

uint32_t BoundedFormat(char* destination, uint32_t size, const char* format, ...) {
  BoundedWriter out{destination, size};
  va_list args;
  va_start(args, format);
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 'd') {
      out.PutDecimal(va_arg(args, int32_t));
      ++p;
    } else {
      out.Put(*p);
    }
  }
  va_end(args);
  if (out.written < size) destination[out.written] = '\0';
  return out.written;
}

}  // namespace tarnel
