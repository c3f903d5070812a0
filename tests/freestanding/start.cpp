// Process start and a run-time function the compiler's output refers to, for
// programs linked with -nostdlib. The other two it may call, memset and
// memcpy, come from src/platform/x86/memory.cpp, which TarnelCpu.dll shares.
#include "freestanding/start.h"

#include <cstddef>

#include "freestanding/linux_i386.h"

// The kernel enters with the stack pointer at argc, followed by the argv
// pointers. The call is made with the stack 16-byte aligned, as the i386 ABI
// of Linux expects, and the frame pointer cleared to mark the outermost frame.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    xorl %ebp, %ebp
    movl (%esp), %eax
    leal 4(%esp), %edx
    andl $-16, %esp
    subl $8, %esp
    pushl %edx
    pushl %eax
    call FreestandingStart
    hlt
    .size _start, . - _start
)");

extern "C" [[noreturn]] __attribute__((used)) void FreestandingStart(int argc, char** argv) {
  tarnel::freestanding::ExitProcess(FreestandingMain(argc, argv));
}

namespace tarnel::freestanding {

void Abort(const char* message) {
  size_t length = 0;
  while (message[length] != '\0') ++length;
  WriteAll(kStderr, message, length);
  WriteAll(kStderr, "\n", 1);
  ExitProcess(kAbortStatus);
}

}  // namespace tarnel::freestanding

// A class with pure virtual functions may need this in its virtual table; it
// is reached only through a call that C++ forbids.
extern "C" [[noreturn]] void __cxa_pure_virtual() { tarnel::freestanding::Abort("pure virtual function called"); }
