#include "freestanding/console.h"

#include "freestanding/linux_i386.h"
#include "text/bytes.h"

namespace tarnel::freestanding {

void Console::Character(char c) {
  if (used_ == kCapacity) {
    overflowed_ = true;
    return;
  }
  buffer_[used_++] = c;
}

void Console::Text(const char* text) {
  for (; *text != '\0'; ++text) Character(*text);
}

void Console::Unsigned(uint32_t value) {
  PutDecimalDigits(value, [this](char digit) { Character(digit); });
}

void Console::Signed(int32_t value) {
  if (value < 0) {
    Character('-');
    // Negated in unsigned arithmetic, so that -2147483648 has a magnitude too.
    Unsigned(0u - static_cast<uint32_t>(value));
  } else {
    Unsigned(static_cast<uint32_t>(value));
  }
}

void Console::HexByte(uint8_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  Character(kDigits[value >> 4]);
  Character(kDigits[value & 0xF]);
}

bool Console::Flush() {
  const bool written = WriteAll(fd_, buffer_, used_);
  used_ = 0;
  const bool complete = written && !overflowed_;
  overflowed_ = false;
  return complete;
}

}  // namespace tarnel::freestanding
