#include "platform/selectable.h"

#include <atomic>

#include "platform/real_machine.h"

namespace tarnel {

namespace {
std::atomic<const Machine*> activeMachine{&realMachine};
}

const Machine& ActiveMachine() { return *activeMachine.load(std::memory_order_acquire); }
void UseMachine(const Machine& machine) { activeMachine.store(&machine, std::memory_order_release); }
void UseRealMachine() { UseMachine(realMachine); }

}  // namespace tarnel
