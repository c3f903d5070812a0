// The platform seam: everything the library needs from the processor and the
// operating system, and nothing else.
//
// The core (record, vendors, naming, detect, speed, interface) never executes
// an instruction or calls the operating system itself; it asks the machine it
// is given. Behind this interface stand the real machine (x86 instructions
// plus Win32 or our own POSIX services), the simulated machine of the tests,
// and the replayed machine made of a recorded dump (src/replay).
#pragma once

#include <cstdint>

#include "platform/os_vocabulary.h"

namespace tarnel {

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// A performance-counter reading and the time stamp read immediately after it.
struct CounterAndStamp {
  uint64_t counter = 0;
  uint64_t stamp = 0;
};

class Machine {
 public:
  // --- processor ---
  // EFLAGS ID-bit test: true when bit 21 can be inverted, i.e. CPUID exists.
  virtual bool IdBitChangeable() = 0;
  // EFLAGS AC-bit test: false on an 80386, whose bit 18 cannot be changed.
  virtual bool AcBitChangeable() = 0;
  // CPUID with `leaf` in EAX and `subLeaf` in ECX. The detection pass reads
  // leaves whose answer does not depend on ECX and asks them with sub-leaf 0;
  // the dump of a processor asks every sub-leaf of the leaves that have them.
  virtual CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf) = 0;
  // The fixed timing loop: 4000 iterations of BSF on a 32-bit operand,
  // decrement of a 16-bit counter, branch back while not zero.
  virtual void RunTimingLoop() = 0;

  // --- high-resolution performance counter ---
  // False when the counter is unavailable.
  virtual bool QueryCounterFrequency(uint64_t* countsPerSecond) = 0;
  virtual uint64_t QueryCounter() = 0;
  // A counter reading followed by RDTSC with nothing in between.
  virtual CounterAndStamp QueryCounterThenStamp() = 0;

  // --- registry, read only ---
  virtual RegistryStatus RegOpenKey(RegistryKey root, const char* subKey, uint32_t options,
                                    uint32_t access, RegistryKey* key) = 0;
  // Queries `valueName` into `data`; `*size` is the room offered on entry and
  // the length of the data on success, and `*type` receives the value's type
  // (kRegDword, kRegSz, ...).
  virtual RegistryStatus RegQueryValue(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                                       uint32_t* size) = 0;
  virtual RegistryStatus RegCloseKey(RegistryKey key) = 0;

  // --- threads ---
  virtual ThreadHandle CurrentThread() = 0;
  // kPriorityErrorReturn when the priority cannot be read.
  virtual int32_t GetThreadPriority(ThreadHandle thread) = 0;
  virtual bool SetThreadPriority(ThreadHandle thread, int32_t priority) = 0;
  // Gives the processor to another thread; used while one thread finishes the
  // detection pass that others are waiting for.
  virtual void YieldThread() = 0;

 protected:
  constexpr Machine() = default;
  ~Machine() = default;
};

// The machine the exports talk to; only src/interface asks for it, and passes
// it on. The shipped libraries and the tool link a version that always
// answers the real machine; tests link one that can be pointed at a
// simulated machine before the first export call.
Machine& ActiveMachine();

}  // namespace tarnel
