#include "platform/real_machine.h"

#include "platform/os_services.h"
#include "platform/x86/instructions.h"

namespace tarnel {

constinit RealMachine realMachine;

bool RealMachine::IdBitChangeable() { return x86::IdBitChangeable(); }
bool RealMachine::AcBitChangeable() { return x86::AcBitChangeable(); }
CpuidRegisters RealMachine::Cpuid(uint32_t leaf, uint32_t subLeaf) { return x86::Cpuid(leaf, subLeaf); }
void RealMachine::RunTimingLoop() { x86::RunTimingLoop(); }

bool RealMachine::QueryCounterFrequency(uint64_t* countsPerSecond) {
  return os::QueryPerformanceFrequency(countsPerSecond);
}
uint64_t RealMachine::QueryCounter() { return os::QueryPerformanceCounter(); }

CounterAndStamp RealMachine::QueryCounterThenStamp() {
  CounterAndStamp reading;
  reading.counter = os::QueryPerformanceCounter();
  reading.stamp = x86::ReadTimeStamp();
  return reading;
}

RegistryStatus RealMachine::RegOpenKey(RegistryKey root, const char* subKey, uint32_t options,
                                       uint32_t access, RegistryKey* key) {
  return os::RegOpenKeyExA(root, subKey, options, access, key);
}
RegistryStatus RealMachine::RegQueryValue(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                                          uint32_t* size) {
  return os::RegQueryValueExA(key, valueName, type, data, size);
}
RegistryStatus RealMachine::RegCloseKey(RegistryKey key) { return os::RegCloseKey(key); }

ThreadHandle RealMachine::CurrentThread() { return os::GetCurrentThread(); }
int32_t RealMachine::GetThreadPriority(ThreadHandle thread) { return os::GetThreadPriority(thread); }
bool RealMachine::SetThreadPriority(ThreadHandle thread, int32_t priority) {
  return os::SetThreadPriority(thread, priority);
}
void RealMachine::YieldThread() { os::YieldThread(); }

}  // namespace tarnel
