// The first-call race on the real processor, in a fresh process, with every
// CPUID execution counted: the library's machine is the real one behind a
// counter. Usage: race_counted [THREADS]. Fails unless leaf 0 was executed
// exactly once, that is, unless the detection pass ran once.
#include <atomic>

#include "platform/os_services.h"
#include "platform/selectable.h"
#include "platform/x86/instructions.h"
#include "race.h"
#include "tarnelcpu.h"

namespace {

// The real processor and OS services, with the CPUID executions asked for
// counted. It calls the instructions and services themselves rather than
// the real machine's members: the library's objects carry no type
// information, and the undefined-behaviour sanitizer rejects a virtual call
// into them from code that has it.
class CountingMachine final : public tarnel::Machine {
 public:
  std::atomic<uint32_t> leafZero{0};
  std::atomic<uint32_t> total{0};

  bool IdBitChangeable() override { return tarnel::x86::IdBitChangeable(); }
  bool AcBitChangeable() override { return tarnel::x86::AcBitChangeable(); }
  tarnel::CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf) override {
    if (leaf == 0) leafZero.fetch_add(1);
    total.fetch_add(1);
    return tarnel::x86::Cpuid(leaf, subLeaf);
  }
  void RunTimingLoop() override { tarnel::x86::RunTimingLoop(); }
  bool QueryCounterFrequency(uint64_t* countsPerSecond) override {
    return tarnel::os::QueryPerformanceFrequency(countsPerSecond);
  }
  uint64_t QueryCounter() override { return tarnel::os::QueryPerformanceCounter(); }
  tarnel::CounterAndStamp QueryCounterThenStamp() override {
    tarnel::CounterAndStamp reading;
    reading.counter = tarnel::os::QueryPerformanceCounter();
    reading.stamp = tarnel::x86::ReadTimeStamp();
    return reading;
  }
  tarnel::RegistryStatus RegOpenKey(tarnel::RegistryKey root, const char* subKey, uint32_t options, uint32_t access,
                                    tarnel::RegistryKey* key) override {
    return tarnel::os::RegOpenKeyExA(root, subKey, options, access, key);
  }
  tarnel::RegistryStatus RegQueryValue(tarnel::RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                                       uint32_t* size) override {
    return tarnel::os::RegQueryValueExA(key, valueName, type, data, size);
  }
  tarnel::RegistryStatus RegCloseKey(tarnel::RegistryKey key) override { return tarnel::os::RegCloseKey(key); }
  tarnel::ThreadHandle CurrentThread() override { return tarnel::os::GetCurrentThread(); }
  int32_t GetThreadPriority(tarnel::ThreadHandle thread) override { return tarnel::os::GetThreadPriority(thread); }
  bool SetThreadPriority(tarnel::ThreadHandle thread, int32_t priority) override {
    return tarnel::os::SetThreadPriority(thread, priority);
  }
  void YieldThread() override { tarnel::os::YieldThread(); }
};

CountingMachine counting;

}  // namespace

int main(int argc, char** argv) {
  tarnel::UseMachine(counting);
  const tarnel::race::Exports e = {
      CPU_Get3DNowSupport,       CPU_GetMMXSupport,      CPU_GetProcessorFamily,   CPU_GetProcessorFeatures,
      CPU_GetProcessorModel,     CPU_GetProcessorName,   CPU_GetProcessorSignature, CPU_GetProcessorSpeed,
      CPU_GetProcessorStepping,  CPU_GetProcessorType,   CPU_GetVendor,
  };
  const uint32_t totalBefore = counting.total.load();
  const int status = tarnel::race::RunAndReport(e, tarnel::race::ThreadsArgument(argc, argv, 1));
  if (status != 0) return status;
  if (totalBefore != 0) return tarnel::race::Fail("CPUID was executed before the first export call");
  if (counting.leafZero.load() != 1) {
    return tarnel::race::Fail("leaf 0 was executed " + std::to_string(counting.leafZero.load()) +
                              " times: the detection pass ran more than once");
  }
  std::printf("leaf 0 executions: 1, CPUID executions: %u\n", counting.total.load());
  return 0;
}
