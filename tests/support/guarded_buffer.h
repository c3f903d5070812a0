// A destination buffer followed by guard bytes: anything written at or past
// its size shows up as a changed guard.
#pragma once

#include <cstdint>
#include <string>

namespace tarnel {

struct GuardedBuffer {
  static constexpr uint32_t kGuard = 16;
  static constexpr char kFill = '\x7E';

  explicit GuardedBuffer(uint32_t bufferSize) : size(bufferSize), bytes(bufferSize + kGuard, kFill) {}

  char* data() { return bytes.data(); }
  // The `size` bytes the callee was given.
  std::string Written() const { return bytes.substr(0, size); }
  bool GuardIntact() const { return bytes.substr(size) == std::string(kGuard, kFill); }
  bool Untouched() const { return bytes == std::string(size + kGuard, kFill); }

  uint32_t size;
  std::string bytes;
};

}  // namespace tarnel
