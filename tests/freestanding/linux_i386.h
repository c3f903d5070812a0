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
  kRead = 3,
  kWrite = 4,
  kOpen = 5,
  kClose = 6,
  kMunmap = 91,
  kGetPriority = 96,
  kSetPriority = 97,
  kMprotect = 125,
  kSchedYield = 158,
  kRtSigaction = 174,
  kSchedSetAffinity = 241,
  kSchedGetAffinity = 242,
  kNanosleep = 162,  // the 32-bit time_t variant
  kGetcwd = 183,
  kGetRlimit = 191,  // ugetrlimit: the limits as 32-bit unsigned values
  kMmap2 = 192,      // offset in 4096-byte pages
  kGetdents64 = 220,
  kGetTid = 224,
  kClockGetTime = 265,  // the 32-bit time_t variant
  kExitGroup = 252,
  kStatx = 383,
};

// A kernel result: a value, or minus an errno value from -4095 to -1.
int32_t Syscall(SyscallNumber number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0);
// The same for calls of six arguments (EBX, ECX, EDX, ESI, EDI, EBP).
int32_t Syscall6(SyscallNumber number, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
inline bool IsError(int32_t result) { return result < 0 && result >= -4095; }

// struct timespec of the 32-bit clock_gettime and nanosleep.
struct KernelTimespec {
  int32_t seconds;
  int32_t nanoseconds;
};

// --- files ---
// open's flags (the kernel's asm-generic/fcntl.h, as the i386 has them).
constexpr uint32_t kOpenReadOnly = 0;             // O_RDONLY
constexpr uint32_t kOpenWriteOnly = 1;            // O_WRONLY
constexpr uint32_t kOpenNonBlocking = 04000;      // O_NONBLOCK: a FIFO without a writer does not hold the open
constexpr uint32_t kOpenLargeFile = 0100000;      // O_LARGEFILE: sizes past 2 GiB do not fail the open
constexpr uint32_t kOpenDirectoryOnly = 0200000;  // O_DIRECTORY
constexpr uint32_t kOpenCloseOnExec = 02000000;   // O_CLOEXEC
// A file descriptor for `path` opened with `flags`, or a negative errno
// value. An interrupted open is made again.
int32_t Open(const char* path, uint32_t flags);
// A file opened for reading, close-on-exec.
int32_t OpenReadOnly(const char* path);
// The same for a directory, whose entries ReadDirectoryEntries reads.
int32_t OpenDirectory(const char* path);
// Reads up to `size` bytes; the count read (0 at the end of the file), or a
// negative errno value. An interrupted read is made again.
int32_t Read(int fd, void* buffer, size_t size);
// Writes up to `size` bytes; the count written or a negative errno value.
// An interrupted write is made again.
int32_t Write(int fd, const void* buffer, size_t size);
void Close(int fd);

// One record of getdents64: the entry's name follows the fixed part.
struct KernelDirectoryEntry {
  uint64_t inode;
  int64_t nextOffset;
  uint16_t recordSize;  // this record's length, name and padding included
  uint8_t type;         // DT_*, or 0 when the file system does not say
  char name[1];         // NUL-terminated
} __attribute__((packed));
// Fills `buffer` with whole records; the bytes filled (0 after the last
// entry), or a negative errno value.
int32_t ReadDirectoryEntries(int fd, void* buffer, size_t size);

// struct statx, the one layout of the file status on every architecture.
struct KernelStatxTimestamp {
  int64_t seconds;
  uint32_t nanoseconds;
  int32_t reserved;
};
struct KernelStatx {
  uint32_t mask;
  uint32_t blockSize;
  uint64_t attributes;
  uint32_t links;
  uint32_t uid;
  uint32_t gid;
  uint16_t mode;
  uint16_t spare0;
  uint64_t inode;
  uint64_t size;
  uint64_t blocks;
  uint64_t attributesMask;
  KernelStatxTimestamp accessed, born, changed, modified;
  uint32_t rdevMajor, rdevMinor, devMajor, devMinor;
  uint64_t spare[14];
};
static_assert(sizeof(KernelStatx) == 256, "struct statx is 256 bytes");
// The file type in `mode` (S_IFMT and its values).
constexpr uint16_t kModeTypeMask = 0170000;
constexpr uint16_t kModeDirectory = 0040000;
constexpr uint16_t kModeRegular = 0100000;
constexpr uint16_t kModeCharacterDevice = 0020000;
constexpr uint16_t kModeFifo = 0010000;
constexpr uint16_t kModeSocket = 0140000;
constexpr int32_t kCurrentDirectory = -100;  // AT_FDCWD
// The status of `path`, relative to the directory `directoryFd` (or
// kCurrentDirectory), symbolic links followed; 0 or a negative errno value.
int32_t StatPath(int32_t directoryFd, const char* path, KernelStatx* status);
// The status of an open file descriptor.
int32_t StatDescriptor(int fd, KernelStatx* status);

// --- memory ---
// Page protections of mmap and mprotect.
constexpr uint32_t kProtNone = 0;
constexpr uint32_t kProtRead = 1;
constexpr uint32_t kProtWrite = 2;
constexpr uint32_t kProtExec = 4;
constexpr uint32_t kPageSize = 4096;
// Fresh zeroed pages at an address the kernel picks; nullptr when refused.
void* MapAnonymous(size_t size, uint32_t protection);
// The same, placed at `hint` when nothing is mapped there; the kernel never
// replaces a mapping for a hint, so the pages may lie elsewhere.
void* MapAnonymousNear(void* hint, size_t size, uint32_t protection);
bool Unmap(void* address, size_t size);
bool Protect(void* address, size_t size, uint32_t protection);

// --- processors ---
// The processors the calling thread may run on, as a mask of `bytes` bytes
// (bit N of byte N / 8 for processor N): the bytes the kernel filled, or a
// negative errno value (-EINVAL when the mask is shorter than the kernel's).
int32_t GetAffinity(uint32_t bytes, void* mask);
// Lets the calling thread run on the processors of `mask` alone; 0 or a
// negative errno value. The kernel has moved the thread when it returns.
int32_t SetAffinity(uint32_t bytes, const void* mask);

// --- time ---
// Sleeps for the whole time, going back to sleep after a signal.
void SleepFor(KernelTimespec duration);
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

// --- signals ---
// Ignores SIGPIPE, so that a write to a pipe nobody reads fails with EPIPE
// instead of ending the process.
bool IgnoreBrokenPipe();

[[noreturn]] void ExitProcess(int status);

}  // namespace tarnel::freestanding
