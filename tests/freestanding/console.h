// Text output for programs linked without a C library: a fixed buffer that
// collects text and decimal numbers and goes to a file descriptor in one write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel::freestanding {

class Console {
 public:
  explicit Console(int fd) : fd_(fd) {}

  void Text(const char* text);
  void Character(char c);
  void Unsigned(uint32_t value);
  void Signed(int32_t value);
  // Two hexadecimal digits, small letters.
  void HexByte(uint8_t value);

  // Writes what was collected; false when it did not all fit or the write
  // failed, so that a program never reports success with output cut short.
  bool Flush();

 private:
  static constexpr size_t kCapacity = 4096;  // the programs here print about 1 KiB
  int fd_;
  size_t used_ = 0;
  bool overflowed_ = false;
  char buffer_[kCapacity];
};

}  // namespace tarnel::freestanding
