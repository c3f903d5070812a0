// Division of a 64-bit dividend by a 32-bit divisor, written out bit by bit.
//
// The measurements form 64-bit products (ticks times 100,000, ten and a
// hundred times the total cycles) and divide them by 32-bit counts. On i386 a
// plain `/` on 64 bits becomes a call of the compiler's runtime helper
// (__udivdi3), which the shipped DLL does not link and which newer toolchains
// build with instructions an 80386 lacks. Shifts, compares and subtractions
// on 64 bits are 386 instructions, and the few divisions a measurement makes
// cost nothing next to its waits.
#pragma once

#include <cstdint>

namespace tarnel {

struct WideQuotient {
  uint64_t quotient;
  uint32_t remainder;
};

// `divisor` must not be 0.
constexpr WideQuotient DivideWide(uint64_t dividend, uint32_t divisor) {
  uint64_t quotient = 0;
  uint64_t remainder = 0;  // below 2 * divisor, so 33 bits are enough
  for (int bit = 63; bit >= 0; --bit) {
    remainder = (remainder << 1) | ((dividend >> bit) & 1);
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= uint64_t{1} << bit;
    }
  }
  return {quotient, static_cast<uint32_t>(remainder)};
}

}  // namespace tarnel
