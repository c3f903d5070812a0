#include "platform/wasm/stop.h"

namespace tarnel::wasm {

namespace {
constinit const char* stopMessage = nullptr;
}  // namespace

void Stop(const char* message) {
  stopMessage = message;
  __builtin_trap();
}

const char* StopMessage() { return stopMessage; }
void ForgetStop() { stopMessage = nullptr; }

}  // namespace tarnel::wasm
