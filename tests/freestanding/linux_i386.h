// The few i386 Linux system calls a program without a C library needs, made
// directly through the kernel's `int $0x80` gate.
//
// This layer exists for test hosts that must run on processors older than the
// C library allows (Debian's i386 C library needs CMOV, which a 486 or a
// Pentium lacks). Nothing that ships links it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel::freestanding {

// Numbers from the kernel's i386 system-call table (arch/x86/entry/syscalls/syscall_32.tbl).
enum class SyscallNumber : int32_t {
  kWrite = 4,
  kGetPriority = 96,
  kSetPriority = 97,
  kSchedYield = 158,
  kGetRlimit = 191,  // ugetrlimit: the limits as 32-bit unsigned values
  kGetTid = 224,
  kClockGetTime = 265,  // the 32-bit time_t variant
  kExitGroup = 252,
};

// A kernel result: a value, or minus an errno value from -4095 to -1.
int32_t Syscall(SyscallNumber number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0);
inline bool IsError(int32_t result) { return result < 0 && result >= -4095; }

// struct timespec of the 32-bit clock_gettime.
struct KernelTimespec {
  int32_t seconds;
  int32_t nanoseconds;
};
constexpr uint32_t kClockMonotonicRaw = 4;  // CLOCK_MONOTONIC_RAW
constexpr uint32_t kPrioProcess = 0;        // PRIO_PROCESS; with a thread id it names that thread

// struct rlimit of ugetrlimit.
struct KernelRlimit {
  uint32_t current;
  uint32_t maximum;
};
constexpr uint32_t kRlimitNice = 13;               // RLIMIT_NICE
constexpr uint32_t kRlimitInfinity = 0xFFFFFFFF;  // RLIM_INFINITY

constexpr int kStdout = 1;
constexpr int kStderr = 2;

// Writes all `size` bytes unless the kernel refuses; false on a failed write.
bool WriteAll(int fd, const char* text, size_t size);

[[noreturn]] void ExitProcess(int status);

}  // namespace tarnel::freestanding
