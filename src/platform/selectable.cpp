#include "platform/selectable.h"

#include <atomic>

#include "platform/real_machine.h"

namespace tarnel {

namespace {
std::atomic<Machine*> activeMachine{&realMachine};
}

Machine& ActiveMachine() { return *activeMachine.load(std::memory_order_acquire); }
void UseMachine(Machine& machine) { activeMachine.store(&machine, std::memory_order_release); }
void UseRealMachine() { UseMachine(realMachine); }

}  // namespace tarnel
