#include "freestanding/linux_i386.h"

#if !defined(__i386__)
#error "the freestanding layer is for i386 Linux only"
#endif

namespace tarnel::freestanding {

int32_t Syscall(SyscallNumber number, uint32_t a, uint32_t b, uint32_t c) {
  int32_t result;
  // The i386 convention: the number in EAX, the arguments in EBX, ECX, EDX,
  // the result back in EAX. The kernel may read memory the arguments point to.
  asm volatile("int $0x80"
               : "=a"(result)
               : "a"(static_cast<int32_t>(number)), "b"(a), "c"(b), "d"(c)
               : "memory");
  return result;
}

bool WriteAll(int fd, const char* text, size_t size) {
  constexpr int32_t kInterrupted = -4;  // -EINTR: nothing written, try again
  while (size > 0) {
    const int32_t written = Syscall(SyscallNumber::kWrite, static_cast<uint32_t>(fd),
                                    reinterpret_cast<uintptr_t>(text), static_cast<uint32_t>(size));
    if (written == kInterrupted) continue;
    if (written <= 0) return false;
    text += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void ExitProcess(int status) {
  for (;;) Syscall(SyscallNumber::kExitGroup, static_cast<uint32_t>(status));
}

}  // namespace tarnel::freestanding
