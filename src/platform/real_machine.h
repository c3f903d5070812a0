// The processor this code runs on, and the operating system's services: the
// four real pieces, and the machine made of them.
#pragma once

#include "platform/machine.h"

namespace tarnel {

class RealCpuid final : public CpuidSource {
 public:
  constexpr RealCpuid() = default;
  bool IdBitChangeable() override;
  bool AcBitChangeable() override;
  CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf) override;
};

class RealClock final : public Clock {
 public:
  constexpr RealClock() = default;
  bool QueryCounterFrequency(uint64_t* countsPerSecond) override;
  uint64_t QueryCounter() override;
  CounterAndStamp QueryCounterThenStamp() override;
  void RunTimingLoop() override;
};

class RealRegistry final : public Registry {
 public:
  constexpr RealRegistry() = default;
  RegistryStatus OpenKey(RegistryKey root, const char* subKey, uint32_t options, uint32_t access,
                         RegistryKey* key) override;
  RegistryStatus QueryValue(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                            uint32_t* size) override;
  RegistryStatus CloseKey(RegistryKey key) override;
};

class RealScheduler final : public Scheduler {
 public:
  constexpr RealScheduler() = default;
  ThreadHandle CurrentThread() override;
  int32_t GetThreadPriority(ThreadHandle thread) override;
  bool SetThreadPriority(ThreadHandle thread, int32_t priority) override;
  void YieldThread() override;
};

// The one of each in the process, and the real machine made of them. All are
// constant-initialised: they have no state.
extern RealCpuid realCpuid;
extern RealClock realClock;
extern RealRegistry realRegistry;
extern RealScheduler realScheduler;
extern const Machine realMachine;

}  // namespace tarnel
