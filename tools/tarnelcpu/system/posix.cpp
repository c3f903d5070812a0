// The tool's operating-system services on Linux, over the C library.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/linux/kernel_speed.h"
#include "system/cdecl_call.h"
#include "system/system.h"
#include "tarnelcpu.h"

namespace tarnel::tool {

namespace {

// A path for the system: the bytes and a NUL.
class CPath {
 public:
  explicit CPath(TextView path) : text_(path) {}
  const char* c_str() const { return text_.c_str(); }

 private:
  TextBuffer text_;
};

bool WriteAll(int fd, TextView text, SystemError& error) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t result = write(fd, text.data() + written, text.size() - written);
    if (result < 0) {
      if (errno == EINTR) continue;
      error.code = static_cast<uint32_t>(errno);
      return false;
    }
    written += static_cast<size_t>(result);
  }
  return true;
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  return FileKind::kOther;
}

// Reads `fd` to its end into `content`, at most `limit` bytes.
ReadOutcome ReadToEnd(int fd, size_t limit, TextBuffer& content, SystemError& error) {
  return ReadInChunks(limit, content, error, [fd](char* into, size_t room, size_t& got, SystemError& failure) {
    for (;;) {
      const ssize_t result = read(fd, into, room);
      if (result >= 0) {
        got = static_cast<size_t>(result);
        return true;
      }
      if (errno != EINTR) {
        failure.code = static_cast<uint32_t>(errno);
        return false;
      }
    }
  });
}

}  // namespace

void AppendErrorText(TextBuffer& out, SystemError error) { out.Append(strerror(static_cast<int>(error.code))); }

bool WriteOutput(TextView text, SystemError& error) { return WriteAll(STDOUT_FILENO, text, error); }

void WriteDiagnostic(TextView text) {
  SystemError ignored;
  WriteAll(STDERR_FILENO, text, ignored);
}

bool InspectPath(PathName name, FileKind& kind, FileIdentity& identity, SystemError& error) {
  const TextView path = name.text;  // Linux takes the bytes, found or given alike
  struct stat status;
  if (stat(CPath(path).c_str(), &status) != 0) {
    error.code = static_cast<uint32_t>(errno);
    return false;
  }
  kind = KindOf(status.st_mode);
  identity = FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino), true};
  return true;
}

ReadOutcome ReadWholeFile(PathName name, bool regularOnly, size_t limit, TextBuffer& content, SystemError& error) {
  const TextView path = name.text;  // Linux takes the bytes, found or given alike
  if (path.empty()) return ReadToEnd(STDIN_FILENO, limit, content, error);
  // O_NONBLOCK: opening a FIFO without a writer would wait for one.
  const int flags = O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0);
  int fd;
  do {
    fd = open(CPath(path).c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error.code = static_cast<uint32_t>(errno);
    return ReadOutcome::kCannotOpen;
  }
  if (regularOnly) {
    // What was opened, not what the name meant a moment before.
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      close(fd);
      return ReadOutcome::kNotRegular;
    }
  }
  const ReadOutcome outcome = ReadToEnd(fd, limit, content, error);
  close(fd);
  return outcome;
}

bool ListDirectory(PathName name, DirectoryListing& listing, SystemError& error) {
  const TextView path = name.text;  // Linux takes the bytes, found or given alike
  listing.Clear();
  DIR* directory = opendir(CPath(path).c_str());
  if (directory == nullptr) {
    error.code = static_cast<uint32_t>(errno);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) break;
    listing.Add(entry->d_name);
  }
  const int failure = errno;
  closedir(directory);
  if (failure != 0) {
    error.code = static_cast<uint32_t>(failure);
    return false;
  }
  return true;
}

void JoinPath(TextBuffer& out, TextView directory, TextView name) {
  out.Append(directory);
  if (!directory.empty() && directory.back() != '/') out.Append('/');
  out.Append(name);
}

// --- this processor ---------------------------------------------------------------

bool CanAskThisProcessor(TextBuffer& /*problem*/) { return true; }

// --- processors --------------------------------------------------------------------

namespace {

// Linux's processor masks are as long as the kernel's processor count, which
// the caller must find by asking with ever longer masks.
constexpr size_t kFirstMaskProcessors = 1024;
constexpr size_t kLastMaskProcessors = size_t{1} << 16;  // beyond any kernel's limit

struct Affinity {
  Array<unsigned long> original;  // the mask before the first pin; empty until read
  bool pinned = false;
};
constinit Affinity affinity;

cpu_set_t* MaskOf(Array<unsigned long>& words) { return reinterpret_cast<cpu_set_t*>(words.begin()); }
size_t BytesOf(const Array<unsigned long>& words) { return words.Size() * sizeof(unsigned long); }

void ZeroWords(Array<unsigned long>& words, size_t count) {
  words.Clear();
  for (size_t i = 0; i < count; ++i) words.Append(0);
}

void AppendFailure(TextBuffer& problem, const char* what, int code) {
  problem.Append(what).Append(": ").Append(strerror(code));
}

}  // namespace

bool ListProcessors(Array<uint32_t>& processors, TextBuffer& problem) {
  processors.Clear();
  for (size_t count = kFirstMaskProcessors; count <= kLastMaskProcessors; count *= 2) {
    ZeroWords(affinity.original, CPU_ALLOC_SIZE(count) / sizeof(unsigned long));
    if (sched_getaffinity(0, BytesOf(affinity.original), MaskOf(affinity.original)) == 0) {
      for (size_t n = 0; n < count; ++n) {
        if (CPU_ISSET_S(n, BytesOf(affinity.original), MaskOf(affinity.original))) {
          processors.Append(static_cast<uint32_t>(n));
        }
      }
      return true;
    }
    if (errno != EINVAL) break;
  }
  AppendFailure(problem, "cannot read the processors this process may run on", errno);
  affinity.original.Clear();
  return false;
}

bool PinToProcessor(uint32_t processor, TextBuffer& problem) {
  Array<unsigned long> only;
  ZeroWords(only, affinity.original.Size());
  CPU_SET_S(processor, BytesOf(only), MaskOf(only));
  // The kernel moves the calling thread before the call returns.
  if (sched_setaffinity(0, BytesOf(only), MaskOf(only)) != 0) {
    problem.Append("cannot run on processor ").AppendUnsigned(processor).Append(": ").Append(strerror(errno));
    return false;
  }
  affinity.pinned = true;
  return true;
}

void RestoreProcessors() {
  if (affinity.pinned) sched_setaffinity(0, BytesOf(affinity.original), MaskOf(affinity.original));
  affinity.pinned = false;
}

// --- libraries -------------------------------------------------------------------------

namespace {

#define TARNEL_TEXT_OF(x) #x
#define TARNEL_TEXT(x) TARNEL_TEXT_OF(x)

// The library the Debian package of this tool's architecture installs, and
// that package, for the messages that say what to take.
struct OwnLibrary {
  const char* bits;
  const char* path;
  const char* package;
  unsigned char elfClass;  // e_ident[EI_CLASS]
};
#define TARNEL_LIBRARY_FILE "libtarnelcpu.so." TARNEL_TEXT(TARNELCPU_VERSION_MAJOR)
#define TARNEL_LIBRARY_PACKAGE "libtarnelcpu" TARNEL_TEXT(TARNELCPU_VERSION_MAJOR)
#if defined(__x86_64__)
constexpr OwnLibrary kOwnLibrary = {"64-bit", "/usr/lib/x86_64-linux-gnu/" TARNEL_LIBRARY_FILE,
                                    TARNEL_LIBRARY_PACKAGE ":amd64", ELFCLASS64};
#else
constexpr OwnLibrary kOwnLibrary = {"32-bit", "/usr/lib/i386-linux-gnu/" TARNEL_LIBRARY_FILE,
                                    TARNEL_LIBRARY_PACKAGE ":i386", ELFCLASS32};
#endif

// An ELF file of the other class than this tool's, which dlopen calls
// "wrong ELF class": the library this tool needs instead.
bool ExplainOtherClass(TextView full, TextBuffer& problem) {
  TextBuffer header;
  SystemError error;
  const ReadOutcome read = ReadWholeFile(PathName(full), true, EI_NIDENT, header, error);
  if ((read != ReadOutcome::kRead && read != ReadOutcome::kTooLarge) || header.size() <= EI_CLASS ||
      !header.View().StartsWith(TextView(ELFMAG, SELFMAG))) {
    return false;
  }
  const auto elfClass = static_cast<unsigned char>(header.View()[EI_CLASS]);
  if (elfClass == kOwnLibrary.elfClass || (elfClass != ELFCLASS32 && elfClass != ELFCLASS64)) return false;
  problem.Append("a ").Append(elfClass == ELFCLASS64 ? "64-bit" : "32-bit").Append(" library, and this tarnelcpu is ");
  problem.Append(kOwnLibrary.bits).Append(": give it a ").Append(kOwnLibrary.bits).Append(" one, such as ");
  problem.Append(kOwnLibrary.path).Append(" of ").Append(kOwnLibrary.package);
  return true;
}

}  // namespace

bool OpenLibrary(TextView path, LoadedLibrary& library, TextBuffer& loaded, TextBuffer& problem) {
  // The file itself, every link followed: dlopen would look for a name
  // without a slash on the library path, and takes a full path as it is.
  char* full = realpath(CPath(path).c_str(), nullptr);
  if (full == nullptr) {
    const int failure = errno;
    problem.Append(strerror(failure));
    if (failure == ENOENT && !path.empty() && path[0] != '/') {
      problem.Append("; --library reads a path from the current folder and searches nowhere else: give the "
                     "library's path, such as ").Append(kOwnLibrary.path);
    }
    return false;
  }
  loaded.Append(full);
  free(full);
  struct stat status;
  if (stat(loaded.c_str(), &status) != 0) {
    problem.Append(strerror(errno));
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    problem.Append(strerror(EISDIR));
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    problem.Append("not a regular file (a FIFO, socket or device)");
    return false;
  }
  library.handle = dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library.handle != nullptr) return true;
  const char* reason = dlerror();
  if (ExplainOtherClass(loaded, problem)) return false;
  problem.Append(reason != nullptr ? reason : "cannot load the library");
  return false;
}

void* FindExport(const LoadedLibrary& library, const char* name) { return dlsym(library.handle, name); }

void* FindExportByOrdinal(const LoadedLibrary& /*library*/, uint32_t /*ordinal*/, bool& supported) {
  supported = false;  // ELF symbols have no ordinals
  return nullptr;
}

void CloseLibrary(LoadedLibrary& library) {
  if (library.handle != nullptr) dlclose(library.handle);
  library.handle = nullptr;
}

// --- calls into the library ----------------------------------------------------------

namespace {

// The signals of a crash, in words. A crash in the library's code lands in
// the handler, on a stack of its own (the library's may be what ran out),
// which goes back to the call's guard with what happened.
struct CrashSignal {
  int number;
  const char* words;
  bool hasAddress;  // si_addr is the address of the access that failed, not the instruction's
};
constexpr CrashSignal kCrashSignals[] = {
    // number   words                                   hasAddress
    {SIGSEGV,   "segmentation fault (SIGSEGV)",         true},
    {SIGBUS,    "bus error (SIGBUS)",                   true},
    {SIGILL,    "illegal instruction (SIGILL)",         false},
    {SIGFPE,    "arithmetic exception (SIGFPE)",        false},
    {SIGTRAP,   "trap (SIGTRAP)",                       false},
    {SIGABRT,   "abort (SIGABRT)",                      false},
};
constexpr size_t kCrashSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];

struct CrashLanding {
  sigjmp_buf jump;
  const CrashSignal* signal;
  uintptr_t address;      // of the access, where the signal has one
  uintptr_t instruction;  // where the library's code stopped
};
constinit CrashLanding landing = {};
constexpr size_t kCrashStackSize = 64 * 1024;
alignas(16) constinit char crashStack[kCrashStackSize] = {};

uintptr_t InstructionOf(const void* context) {
  const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#else
  return static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_EIP]);
#endif
}

void LandAfterCrash(int number, siginfo_t* info, void* context) {
  landing.signal = &kCrashSignals[0];
  for (const CrashSignal& signal : kCrashSignals) {
    if (signal.number == number) landing.signal = &signal;
  }
  landing.address = reinterpret_cast<uintptr_t>(info->si_addr);
  landing.instruction = InstructionOf(context);
  siglongjmp(landing.jump, 1);
}

// "crashed: segmentation fault (SIGSEGV) at address 0x..., instruction at 0x..."
void DescribeCrash(TextBuffer& problem) {
  problem.Append("crashed: ").Append(landing.signal->words);
  if (landing.signal->hasAddress) AppendAddress(problem.Append(" at address "), landing.address);
  if (landing.signal->number != SIGABRT) AppendAddress(problem.Append(", instruction at "), landing.instruction);
}

// The handlers in place for one call, and the ones they replaced.
class CrashGuard {
 public:
  CrashGuard() {
    stack_t own = {};
    own.ss_sp = crashStack;
    own.ss_size = kCrashStackSize;
    sigaltstack(&own, &savedStack_);
    struct sigaction action = {};
    action.sa_sigaction = LandAfterCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i].number, &action, &saved_[i]);
  }
  ~CrashGuard() {
    for (size_t i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i].number, &saved_[i], nullptr);
    sigaltstack(&savedStack_, nullptr);
  }

 private:
  struct sigaction saved_[kCrashSignalCount];
  stack_t savedStack_;
};

}  // namespace

bool CallLibrary(const LibraryCall& call, uintptr_t& result, TextBuffer& problem) {
  const CrashGuard guard;
  // With the signal mask, which the jump back from the handler restores,
  // so that the signal is no longer blocked.
  if (sigsetjmp(landing.jump, 1) != 0) {
    DescribeCrash(problem);
    return false;
  }
  return CallAsCdecl(call, result, problem);
}

// A file in memory of its own takes the library's output, so that its size
// tells what was written; the tool's own descriptor waits in a copy.
bool HoldOutput(HeldOutput& held) {
  const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return false;  // no standard output to keep
  const int into = memfd_create("tarnelcpu-library-output", MFD_CLOEXEC);
  if (into < 0 || dup2(into, STDOUT_FILENO) < 0) {
    if (into >= 0) close(into);
    close(saved);
    return false;
  }
  held = HeldOutput{saved, into};
  return true;
}

void ReleaseOutput(HeldOutput& held, uint64_t& written, bool& counted) {
  written = 0;
  counted = false;
  if (held.into < 0) return;
  // What the library's C library keeps back for standard output goes now,
  // into the held file, and not after the report at exit.
  fflush(stdout);
  dup2(static_cast<int>(held.saved), STDOUT_FILENO);
  struct stat status;
  if (fstat(static_cast<int>(held.into), &status) == 0) {
    written = static_cast<uint64_t>(status.st_size);
    counted = true;
  }
  close(static_cast<int>(held.into));
  close(static_cast<int>(held.saved));
  held = HeldOutput{};
}

bool SpeedRecordOfSystem(TextBuffer& where) {
  int32_t mhz;
  const char* source = linux_services::ProcessorZeroSpeedSourceUnder("", &mhz);
  if (source != nullptr) where.Append(source);
  return source != nullptr;
}

bool WineVersion(TextBuffer& /*version*/) { return false; }

}  // namespace tarnel::tool
