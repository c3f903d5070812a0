#include "platform/real_machine.h"

#include "platform/os_services.h"
#include "platform/x86/instructions.h"

namespace tarnel {

constinit RealCpuid realCpuid;
constinit RealClock realClock;
constinit RealRegistry realRegistry;
constinit RealScheduler realScheduler;
constinit const Machine realMachine{realCpuid, realClock, realRegistry, realScheduler};

// --- CPUID source: the instructions ---------------------------------------------

bool RealCpuid::IdBitChangeable() { return x86::IdBitChangeable(); }
bool RealCpuid::AcBitChangeable() { return x86::AcBitChangeable(); }
CpuidRegisters RealCpuid::Cpuid(uint32_t leaf, uint32_t subLeaf) { return x86::Cpuid(leaf, subLeaf); }

// --- clock: the operating system's counter, the time stamp, the loop -------------

bool RealClock::QueryCounterFrequency(uint64_t* countsPerSecond) {
  return os::QueryPerformanceFrequency(countsPerSecond);
}
uint64_t RealClock::QueryCounter() { return os::QueryPerformanceCounter(); }

CounterAndStamp RealClock::QueryCounterThenStamp() {
  CounterAndStamp reading;
  reading.counter = os::QueryPerformanceCounter();
  reading.stamp = x86::ReadTimeStamp();
  return reading;
}

void RealClock::RunTimingLoop() { x86::RunTimingLoop(); }

// --- registry and scheduler: the operating system's services ----------------------

RegistryStatus RealRegistry::OpenKey(RegistryKey root, const char* subKey, uint32_t options, uint32_t access,
                                     RegistryKey* key) {
  return os::RegOpenKeyExA(root, subKey, options, access, key);
}
RegistryStatus RealRegistry::QueryValue(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                                        uint32_t* size) {
  return os::RegQueryValueExA(key, valueName, type, data, size);
}
RegistryStatus RealRegistry::CloseKey(RegistryKey key) { return os::RegCloseKey(key); }

ThreadHandle RealScheduler::CurrentThread() { return os::GetCurrentThread(); }
int32_t RealScheduler::GetThreadPriority(ThreadHandle thread) { return os::GetThreadPriority(thread); }
bool RealScheduler::SetThreadPriority(ThreadHandle thread, int32_t priority) {
  return os::SetThreadPriority(thread, priority);
}
void RealScheduler::YieldThread() { os::YieldThread(); }

}  // namespace tarnel
