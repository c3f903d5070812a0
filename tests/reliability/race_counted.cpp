// The first-call race on the real processor, in a fresh process, with every
// CPUID execution counted: the library's machine is the real one, its CPUID
// source behind a counter. Usage: race_counted [THREADS]. Fails unless leaf 0
// was executed exactly once, that is, unless the detection pass ran once.
#include <atomic>

#include "platform/real_machine.h"
#include "platform/selectable.h"
#include "platform/x86/instructions.h"
#include "race_linked.h"

namespace {

// The real processor, with the CPUID executions asked for counted. It calls
// the instructions themselves rather than the real CPUID source: the
// library's objects carry no type information, and the undefined-behaviour
// sanitizer rejects a virtual call into them from code that has it. The
// other pieces are the real ones, called only from the library's code.
class CountingCpuid final : public tarnel::CpuidSource {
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
};

CountingCpuid counting;
const tarnel::Machine countingMachine{counting, tarnel::realClock, tarnel::realRegistry, tarnel::realScheduler};

}  // namespace

int main(int argc, char** argv) {
  tarnel::UseMachine(countingMachine);
  const tarnel::race::Exports e = tarnel::race::LinkedExports();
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
