// How a call into the page's module ends before the tool returns, in place
// of a program's exit: a message kept where the page reads it, then a trap,
// which unwinds the call the page made. The page shows the message as the
// call's standard error, with the exit status 2.
#pragma once

namespace tarnel::wasm {

[[noreturn]] void Stop(const char* message);
// The message of the last Stop, or null; ForgetStop makes it null again.
const char* StopMessage();
void ForgetStop();

}  // namespace tarnel::wasm
