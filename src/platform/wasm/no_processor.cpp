// The real machine of the page: a program in a browser has no processor to
// ask (no CPUID, no time stamp, no performance counter of its own) and no
// registry or thread priorities, so each piece answers as a machine that
// has none of them. The page reads dumps only; the tool refuses what would
// ask this machine (system/page.cpp), and these answers keep the objects
// that name the real machine linkable.
#include "platform/real_machine.h"

namespace tarnel {

constinit RealCpuid realCpuid;
constinit RealClock realClock;
constinit RealRegistry realRegistry;
constinit RealScheduler realScheduler;
constinit const Machine realMachine{realCpuid, realClock, realRegistry, realScheduler};

bool RealCpuid::IdBitChangeable() { return false; }
bool RealCpuid::AcBitChangeable() { return false; }
CpuidRegisters RealCpuid::Cpuid(uint32_t /*leaf*/, uint32_t /*subLeaf*/) { return CpuidRegisters{}; }

bool RealClock::QueryCounterFrequency(uint64_t* countsPerSecond) {
  *countsPerSecond = 0;
  return false;
}
uint64_t RealClock::QueryCounter() { return 0; }
CounterAndStamp RealClock::QueryCounterThenStamp() { return CounterAndStamp{}; }
void RealClock::RunTimingLoop() {}

RegistryStatus RealRegistry::OpenKey(RegistryKey /*root*/, const char* /*subKey*/, uint32_t /*options*/,
                                     uint32_t /*access*/, RegistryKey* key) {
  *key = 0;
  return kRegistryNotFound;
}
RegistryStatus RealRegistry::QueryValue(RegistryKey /*key*/, const char* /*valueName*/, uint32_t* /*type*/,
                                        uint8_t* /*data*/, uint32_t* /*size*/) {
  return kInvalidHandle;
}
RegistryStatus RealRegistry::CloseKey(RegistryKey /*key*/) { return kInvalidHandle; }

ThreadHandle RealScheduler::CurrentThread() { return 0; }
int32_t RealScheduler::GetThreadPriority(ThreadHandle /*thread*/) { return kPriorityErrorReturn; }
bool RealScheduler::SetThreadPriority(ThreadHandle /*thread*/, int32_t /*priority*/) { return false; }
void RealScheduler::YieldThread() {}

}  // namespace tarnel
