// The entry of a program linked without a C library: the kernel starts it at
// `_start`, which calls the program's FreestandingMain and exits the process
// with what that returns.
#pragma once

namespace tarnel::freestanding {

// Status with which the process ends when the program cannot go on, the same
// a shell reports for abort(): 128 plus SIGABRT.
constexpr int kAbortStatus = 134;

// Writes `message` to standard error and ends the process with kAbortStatus.
[[noreturn]] void Abort(const char* message);

}  // namespace tarnel::freestanding

// Defined by the program; its result is the process's exit status.
int FreestandingMain(int argc, char** argv);
