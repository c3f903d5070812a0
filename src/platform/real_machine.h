// The processor this code runs on, and the operating system's services.
#pragma once

#include "platform/machine.h"

namespace tarnel {

class RealMachine final : public Machine {
 public:
  constexpr RealMachine() = default;

  bool IdBitChangeable() override;
  bool AcBitChangeable() override;
  CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf) override;
  void RunTimingLoop() override;

  bool QueryCounterFrequency(uint64_t* countsPerSecond) override;
  uint64_t QueryCounter() override;
  CounterAndStamp QueryCounterThenStamp() override;

  RegistryStatus RegOpenKey(RegistryKey root, const char* subKey, uint32_t options, uint32_t access,
                            RegistryKey* key) override;
  RegistryStatus RegQueryValue(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                               uint32_t* size) override;
  RegistryStatus RegCloseKey(RegistryKey key) override;

  ThreadHandle CurrentThread() override;
  int32_t GetThreadPriority(ThreadHandle thread) override;
  bool SetThreadPriority(ThreadHandle thread, int32_t priority) override;
  void YieldThread() override;
};

// The one real machine of the process. Constant-initialised: it has no state.
extern RealMachine realMachine;

}  // namespace tarnel
