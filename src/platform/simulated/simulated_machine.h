// A scripted machine for tests. (A recorded dump is replayed as a CPUID
// source of its own, replay/replayed_machine.h.)
//
// Every answer comes from a table or a script set up beforehand, and every
// question asked is counted, so a test can state both what the processor
// reports and what the library did with it ("no CPUID after the first call",
// "the key was closed once").
//
// One object plays all four pieces of a machine, so that one script sets up a
// processor with its operating system, and one log holds the registry,
// counter and priority calls in the order they were made, whichever piece
// they went to: the tests assert that order across the pieces (the registry
// read again before the counter is asked; the priority set back before the
// next trial). A function that takes several pieces is given it for each.
#pragma once

#include <cstdint>
#include <atomic>
#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"

namespace tarnel {

// Guards the scripts and counts against threads that call at once. A spin
// lock, because the Windows tool's compiler has no std::mutex; every hold is
// a few instructions long.
class SimulatedLock {
 public:
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

// A registry value: its data bytes and its type. Made from bytes alone, it is
// a DWORD, the type in which Windows records the speed.
struct RegistryValue {
  RegistryValue() = default;
  RegistryValue(std::initializer_list<uint8_t> bytes) : data(bytes) {}
  RegistryValue(std::vector<uint8_t> bytes, uint32_t valueType = kRegDword) : data(std::move(bytes)), type(valueType) {}
  std::vector<uint8_t> data;
  uint32_t type = kRegDword;
};

class SimulatedMachine final : public CpuidSource, public Clock, public Registry, public Scheduler {
 public:
  // --- processor, as scripted ---
  bool idBitChangeable = true;  // false: no CPUID
  bool acBitChangeable = true;  // false: an 80386
  // Answers by leaf, the same for every sub-leaf (as a leaf without
  // sub-leaves ignores ECX), unless `subLeaves` holds that sub-leaf. The n-th
  // execution of a leaf and sub-leaf gets the n-th entry, and the last entry
  // once they run out; a leaf absent from both tables answers zeros.
  std::map<uint32_t, std::vector<CpuidRegisters>> cpuid;
  std::map<std::pair<uint32_t, uint32_t>, std::vector<CpuidRegisters>> subLeaves;  // by (leaf, sub-leaf)

  // --- performance counter and time stamps, as scripted ---
  std::optional<uint64_t> counterFrequency;  // empty: the frequency query fails
  // Each counter reading takes the next scripted value; once the script is
  // used up, each reading adds `counterStep` to the previous one.
  std::deque<uint64_t> counterScript;
  uint64_t counterStep = 0;
  // Likewise for the time stamp read right after a counter reading.
  std::deque<uint64_t> stampScript;
  uint64_t stampStep = 0;

  // --- registry: one key, HKLM\HARDWARE\DESCRIPTION\System\CentralProcessor\0 ---
  bool registryKeyPresent = false;
  // Value name (compared exactly) to its data and type.
  std::map<std::string, RegistryValue> registryValues;
  uint32_t failingOpens = 0;  // this many opens, the first ones, find no key even when it is present

  // --- thread priority ---
  int32_t threadPriority = 0;
  bool priorityReadFails = false;                // every read fails
  std::set<uint32_t> failingPriorityReads;       // 1-based numbers of the reads that fail

  // --- what was asked ---
  struct CpuidCall {
    uint32_t leaf;
    uint32_t subLeaf;
    bool operator==(const CpuidCall&) const = default;
  };
  std::vector<CpuidCall> cpuidCalls;  // every CPUID execution, in order
  uint32_t CpuidCount(uint32_t leaf) const;  // executions of `leaf`, whatever the sub-leaf
  uint32_t CpuidTotal() const;
  uint32_t idTests = 0;
  uint32_t acTests = 0;
  uint32_t timingLoops = 0;
  uint32_t frequencyQueries = 0;
  uint32_t counterReads = 0;
  uint32_t registryOpens = 0;       // successful opens
  uint32_t registryOpenAttempts = 0;
  uint32_t registryCloses = 0;
  std::vector<std::string> registryQueries;  // value names, in order
  std::vector<int32_t> prioritySets;         // every SetThreadPriority argument, in order
  uint32_t priorityReads = 0;
  // The registry calls, frequency queries and priority calls in the order
  // they were made: "open", "query ~MHz", "close", "frequency",
  // "get priority", "get priority fails", "set priority 15".
  std::vector<std::string> events;

  // Forgets what was asked, keeps the scripts.
  void ClearCounts();

  // Convenience for tests: leaf 0 with `vendor` and `maxLevel`, and for
  // vendors that are asked, leaf 0x80000000 with `maxExtLevel`.
  void SetVendor(const char* vendor, uint32_t maxLevel);
  void SetLeaf(uint32_t leaf, CpuidRegisters registers);
  void SetLeaf(uint32_t leaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx);
  void SetSubLeaf(uint32_t leaf, uint32_t subLeaf, CpuidRegisters registers);
  // Puts a 48-byte brand string into leaves 0x80000002 to 0x80000004.
  void SetBrand(const char* brand48);

  // This machine as the four pieces the exports take, for UseMachine.
  const Machine& AsMachine() const { return pieces_; }

  bool IdBitChangeable() override;
  bool AcBitChangeable() override;
  CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf) override;

  bool QueryCounterFrequency(uint64_t* countsPerSecond) override;
  uint64_t QueryCounter() override;
  CounterAndStamp QueryCounterThenStamp() override;
  void RunTimingLoop() override;

  RegistryStatus OpenKey(RegistryKey root, const char* subKey, uint32_t options, uint32_t access,
                         RegistryKey* key) override;
  RegistryStatus QueryValue(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                            uint32_t* size) override;
  RegistryStatus CloseKey(RegistryKey key) override;

  ThreadHandle CurrentThread() override;
  int32_t GetThreadPriority(ThreadHandle thread) override;
  bool SetThreadPriority(ThreadHandle thread, int32_t priority) override;
  void YieldThread() override;

 private:
  const Machine pieces_{*this, *this, *this, *this};
  uint64_t NextCounter();

  mutable SimulatedLock mutex_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> executions_;  // by (leaf, sub-leaf)
  uint64_t lastCounter_ = 0;
  uint64_t lastStamp_ = 0;
  uint32_t openKeys_ = 0;
};

}  // namespace tarnel
