// A processor recorded in a dump, as a machine the detection pass, the speed
// export and the dump writer can run on: the one way the tool, the tests and
// the fuzzer replay a dump.
//
// It has CPUID and answers each leaf and sub-leaf from the dump's lines: the
// n-th execution gets the n-th line of that leaf and sub-leaf, and the last
// line once they run out. What the dump lacks answers zeros and is noted, so
// that a replay can say which leaves it had to make up. The rest of the
// machine is what a recording cannot hold: no performance counter (nothing
// is measured), and a registry that holds a speed only when one is given.
// Not for use from several threads at once.
#pragma once

#include <cstdint>

#include "memory/array.h"
#include "platform/machine.h"
#include "replay/cpuid_dump.h"

namespace tarnel {

struct CpuidKey {
  uint32_t leaf = 0;
  uint32_t subLeaf = 0;
};

class ReplayedMachine final : public Machine {
 public:
  explicit ReplayedMachine(CpuidDump&& dump);

  // Processor 0's registry key holds `mhz` as the DWORD "~MHz", as Windows
  // records a speed.
  void RecordRegistrySpeed(int32_t mhz);

  // The leaves and sub-leaves asked for that the dump does not hold, each
  // once, ascending by leaf and sub-leaf. Leaf 0x80000000 is not among
  // them: it is asked to learn whether there are extended leaves at all, and
  // a processor without them rightly has none to record.
  const Array<CpuidKey>& Absent() const { return absent_; }

  // The dump's lines, as the replay answers them.
  const Array<CpuidEntry>& Entries() const { return entries_; }

  bool IdBitChangeable() override { return true; }  // a processor that was dumped has CPUID
  bool AcBitChangeable() override { return true; }
  CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf) override;
  void RunTimingLoop() override {}

  bool QueryCounterFrequency(uint64_t* countsPerSecond) override;
  uint64_t QueryCounter() override { return 0; }
  CounterAndStamp QueryCounterThenStamp() override { return CounterAndStamp{}; }

  RegistryStatus RegOpenKey(RegistryKey root, const char* subKey, uint32_t options, uint32_t access,
                            RegistryKey* key) override;
  RegistryStatus RegQueryValue(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                               uint32_t* size) override;
  RegistryStatus RegCloseKey(RegistryKey key) override;

  ThreadHandle CurrentThread() override;
  int32_t GetThreadPriority(ThreadHandle thread) override;
  bool SetThreadPriority(ThreadHandle thread, int32_t priority) override;
  void YieldThread() override {}

 private:
  // The lines of one leaf and sub-leaf: where they start in `entries_`, how
  // many there are, and how many executions have been answered.
  struct Slot {
    uint32_t leaf;
    uint32_t subLeaf;
    uint32_t first;
    uint32_t count;
    uint32_t executions;
  };

  Slot* FindSlot(uint32_t leaf, uint32_t subLeaf);
  void NoteAbsent(uint32_t leaf, uint32_t subLeaf);

  Array<CpuidEntry> entries_;
  Array<Slot> slots_;  // ascending by leaf and sub-leaf
  Array<CpuidKey> absent_;
  bool hasRegistrySpeed_ = false;
  int32_t registrySpeed_ = 0;
  int32_t threadPriority_ = 0;
};

}  // namespace tarnel
