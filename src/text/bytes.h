// Little-endian packing of 32-bit values, and the ASCII character classes
// that the library, the dump reader and the tool share. Plain functions of
// values; nothing here depends on a locale.
#pragma once

#include <cstdint>

namespace tarnel {

// CPUID registers and registry DWORDs hold their bytes least significant first.
constexpr void StoreLittleEndian32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr uint32_t LoadLittleEndian32(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The same for text, whose bytes may be signed chars.
inline uint32_t LoadLittleEndian32(const char* bytes) { return LoadLittleEndian32(reinterpret_cast<const uint8_t*>(bytes)); }

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiHexDigit(char c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// A blank within a line: space or tab.
constexpr bool IsAsciiBlank(char c) { return c == ' ' || c == '\t'; }
// A to Z become a to z; every other character stays as it is.
constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Gives `put` the decimal digits of `value`, the most significant first, as
// printf's %u writes them.
template <typename Put>
constexpr void PutDecimalDigits(uint32_t value, Put put) {
  char digits[10] = {};  // 4294967295 has ten
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) put(digits[--count]);
}

}  // namespace tarnel
