// Process start and the few run-time functions the compiler's output refers
// to, for programs linked with -nostdlib.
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

// The compiler may turn a structure copy or a cleared array into calls of
// these two even in freestanding code. The string instructions are there on
// every processor from the 8086 on; the ABI guarantees the direction flag is
// clear on entry, so they run upwards.
extern "C" void* memset(void* destination, int value, size_t size) {
  void* cursor = destination;
  asm volatile("rep stosb" : "+D"(cursor), "+c"(size) : "a"(value) : "memory");
  return destination;
}

extern "C" void* memcpy(void* destination, const void* source, size_t size) {
  void* to = destination;
  asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(size) : : "memory");
  return destination;
}

// A class with pure virtual functions may need this in its virtual table; it
// is reached only through a call that C++ forbids.
extern "C" [[noreturn]] void __cxa_pure_virtual() { tarnel::freestanding::Abort("pure virtual function called"); }
