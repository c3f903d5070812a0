// Threads: the priority the time-stamp measurement raises for its windows,
// and giving way while another thread finishes the detection pass.
#pragma once

#include <cstdint>

#include "platform/os_vocabulary.h"

namespace tarnel {

class Scheduler {
 public:
  virtual ThreadHandle CurrentThread() = 0;
  // kPriorityErrorReturn when the priority cannot be read.
  virtual int32_t GetThreadPriority(ThreadHandle thread) = 0;
  virtual bool SetThreadPriority(ThreadHandle thread, int32_t priority) = 0;
  // Gives the processor to another thread; used while one thread finishes the
  // detection pass that others are waiting for.
  virtual void YieldThread() = 0;

 protected:
  constexpr Scheduler() = default;
  ~Scheduler() = default;
};

}  // namespace tarnel
