// What the speed measurement times with: the high-resolution performance
// counter, the time stamp read right after it, and a loop of known length.
#pragma once

#include <cstdint>

namespace tarnel {

// A performance-counter reading and the time stamp read immediately after it.
struct CounterAndStamp {
  uint64_t counter = 0;
  uint64_t stamp = 0;
};

class Clock {
 public:
  // False when the counter is unavailable.
  virtual bool QueryCounterFrequency(uint64_t* countsPerSecond) = 0;
  virtual uint64_t QueryCounter() = 0;
  // A counter reading followed by RDTSC with nothing in between.
  virtual CounterAndStamp QueryCounterThenStamp() = 0;
  // The fixed timing loop: 4000 iterations of BSF on a 32-bit operand,
  // decrement of a 16-bit counter, branch back while not zero.
  virtual void RunTimingLoop() = 0;

 protected:
  constexpr Clock() = default;
  ~Clock() = default;
};

}  // namespace tarnel
