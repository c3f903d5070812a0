// What a replayed dump runs on: the recorded processor as a CPUID source,
// and apart from it the few pieces that stand in for what a recording cannot
// hold. The detection pass and the dump writer take the CPUID source alone;
// a report of the replay (the tool's, the fuzzer's, the tests') composes it
// with a clock without a counter (nothing is measured), a registry that holds
// a speed only when one is given, and a scheduler with nothing to schedule.
//
// The CPUID source answers each leaf and sub-leaf from the dump's lines: the
// n-th execution gets the n-th line of that leaf and sub-leaf, and the last
// line once they run out. What the dump lacks answers zeros and is noted, so
// that a replay can say which leaves it had to make up. None of these pieces
// is for use from several threads at once.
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

class ReplayedCpuid final : public CpuidSource {
 public:
  explicit ReplayedCpuid(CpuidDump&& dump);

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
};

// No performance counter: the frequency query fails, so a replay measures
// nothing, and the counter and the loop are never asked.
class CounterlessClock final : public Clock {
 public:
  bool QueryCounterFrequency(uint64_t* /*countsPerSecond*/) override { return false; }
  uint64_t QueryCounter() override { return 0; }
  CounterAndStamp QueryCounterThenStamp() override { return CounterAndStamp{}; }
  void RunTimingLoop() override {}
};

// Processor 0's key, holding the speed as the DWORD "~MHz" the way Windows
// records it, once a speed is given; before that, no key at all.
class GivenSpeedRegistry final : public Registry {
 public:
  void RecordSpeed(int32_t mhz);

  RegistryStatus OpenKey(RegistryKey root, const char* subKey, uint32_t options, uint32_t access,
                         RegistryKey* key) override;
  RegistryStatus QueryValue(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                            uint32_t* size) override;
  RegistryStatus CloseKey(RegistryKey key) override;

 private:
  bool hasSpeed_ = false;
  int32_t speed_ = 0;
};

// A recorded processor has no threads: no priority can be read or set, and
// giving way returns at once.
class IdleScheduler final : public Scheduler {
 public:
  ThreadHandle CurrentThread() override { return 0; }
  int32_t GetThreadPriority(ThreadHandle /*thread*/) override { return kPriorityErrorReturn; }
  bool SetThreadPriority(ThreadHandle /*thread*/, int32_t /*priority*/) override { return false; }
  void YieldThread() override {}
};

}  // namespace tarnel
