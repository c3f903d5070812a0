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

// Six arguments take EBP as well, which compiled code may hold as its frame
// pointer, so the call is a small function of its own that saves what the
// i386 convention asks it to keep.
asm(R"(
    .text
    .globl FreestandingSyscall6
    .type FreestandingSyscall6, @function
FreestandingSyscall6:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    movl 24(%esp), %ebx
    movl 28(%esp), %ecx
    movl 32(%esp), %edx
    movl 36(%esp), %esi
    movl 40(%esp), %edi
    movl 44(%esp), %ebp
    int $0x80
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size FreestandingSyscall6, . - FreestandingSyscall6
)");
extern "C" int32_t FreestandingSyscall6(int32_t number, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                        uint32_t f);

int32_t Syscall6(SyscallNumber number, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
  return FreestandingSyscall6(static_cast<int32_t>(number), a, b, c, d, e, f);
}

namespace {
constexpr int32_t kInterrupted = -4;  // -EINTR: interrupted by a signal, try again

uint32_t Address(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }
}  // namespace

bool WriteAll(int fd, const char* text, size_t size) {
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

int32_t Open(const char* path, uint32_t flags) {
  int32_t fd;
  do {
    fd = Syscall(SyscallNumber::kOpen, Address(path), flags);
  } while (fd == kInterrupted);
  return fd;
}

int32_t OpenReadOnly(const char* path) { return Open(path, kOpenReadOnly | kOpenCloseOnExec); }

int32_t OpenDirectory(const char* path) { return Open(path, kOpenDirectoryOnly | kOpenCloseOnExec); }

int32_t Read(int fd, void* buffer, size_t size) {
  int32_t count;
  do {
    count = Syscall(SyscallNumber::kRead, static_cast<uint32_t>(fd), Address(buffer), static_cast<uint32_t>(size));
  } while (count == kInterrupted);
  return count;
}

int32_t Write(int fd, const void* buffer, size_t size) {
  int32_t count;
  do {
    count = Syscall(SyscallNumber::kWrite, static_cast<uint32_t>(fd), Address(buffer), static_cast<uint32_t>(size));
  } while (count == kInterrupted);
  return count;
}

void Close(int fd) { Syscall(SyscallNumber::kClose, static_cast<uint32_t>(fd)); }

int32_t ReadDirectoryEntries(int fd, void* buffer, size_t size) {
  return Syscall(SyscallNumber::kGetdents64, static_cast<uint32_t>(fd), Address(buffer), static_cast<uint32_t>(size));
}

namespace {
constexpr uint32_t kStatxBasicStats = 0x07FF;  // STATX_BASIC_STATS: type, mode, size, times and the rest
constexpr uint32_t kStatxBirthTime = 0x0800;   // STATX_BTIME, where the file system keeps it
constexpr uint32_t kEmptyPath = 0x1000;        // AT_EMPTY_PATH: the descriptor itself
}  // namespace

int32_t StatPath(int32_t directoryFd, const char* path, KernelStatx* status) {
  return Syscall6(SyscallNumber::kStatx, static_cast<uint32_t>(directoryFd), Address(path), 0,
                  kStatxBasicStats | kStatxBirthTime, Address(status), 0);
}

int32_t StatDescriptor(int fd, KernelStatx* status) {
  return Syscall6(SyscallNumber::kStatx, static_cast<uint32_t>(fd), Address(""), kEmptyPath,
                  kStatxBasicStats | kStatxBirthTime, Address(status), 0);
}

void* MapAnonymous(size_t size, uint32_t protection) { return MapAnonymousNear(nullptr, size, protection); }

void* MapAnonymousNear(void* hint, size_t size, uint32_t protection) {
  constexpr uint32_t kPrivateAnonymous = 0x02 | 0x20;  // MAP_PRIVATE | MAP_ANONYMOUS
  constexpr uint32_t kNoFile = static_cast<uint32_t>(-1);
  const int32_t address = Syscall6(SyscallNumber::kMmap2, Address(hint), static_cast<uint32_t>(size), protection,
                                   kPrivateAnonymous, kNoFile, 0);
  // A mapping may lie above 2 GiB, where the address reads as negative:
  // only -4095 to -1 are errors.
  if (IsError(address)) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(address)));
}

bool Unmap(void* address, size_t size) {
  return !IsError(Syscall(SyscallNumber::kMunmap, Address(address), static_cast<uint32_t>(size)));
}

bool Protect(void* address, size_t size, uint32_t protection) {
  return !IsError(Syscall(SyscallNumber::kMprotect, Address(address), static_cast<uint32_t>(size), protection));
}

int32_t GetAffinity(uint32_t bytes, void* mask) {
  return Syscall(SyscallNumber::kSchedGetAffinity, 0, bytes, Address(mask));  // 0: the calling thread
}

int32_t SetAffinity(uint32_t bytes, const void* mask) {
  return Syscall(SyscallNumber::kSchedSetAffinity, 0, bytes, Address(mask));
}

void SleepFor(KernelTimespec duration) {
  KernelTimespec remaining = {0, 0};
  while (Syscall(SyscallNumber::kNanosleep, Address(&duration), Address(&remaining)) == kInterrupted) {
    duration = remaining;
  }
}

bool IgnoreBrokenPipe() {
  // The kernel's struct sigaction for rt_sigaction on the i386: the handler,
  // the flags, the restorer, then the 64-bit signal mask.
  struct KernelSigaction {
    uint32_t handler;
    uint32_t flags;
    uint32_t restorer;
    uint32_t mask[2];
  };
  constexpr uint32_t kBrokenPipeSignal = 13;  // SIGPIPE
  constexpr uint32_t kIgnore = 1;             // SIG_IGN
  constexpr uint32_t kMaskSize = 8;           // the kernel's sigset_t
  const KernelSigaction action = {kIgnore, 0, 0, {0, 0}};
  return !IsError(Syscall6(SyscallNumber::kRtSigaction, kBrokenPipeSignal, Address(&action), 0, kMaskSize, 0, 0));
}

void ExitProcess(int status) {
  for (;;) Syscall(SyscallNumber::kExitGroup, static_cast<uint32_t>(status));
}

}  // namespace tarnel::freestanding
