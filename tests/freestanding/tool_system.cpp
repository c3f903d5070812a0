// The command-line tool's operating-system services (tools/tarnelcpu/system/system.h)
// for i386 Linux without a C library, made of system calls alone, so that
// the tool's own code runs on emulated processors older than the C library
// allows. Each service does what system/posix.cpp does over the C library,
// with the same system calls, and says the same words for each error, so
// that the two builds of the tool print the same for the same input. There
// is no dynamic loader here, so --library cannot load a shared object.
#include "freestanding/linux_i386.h"
#include "tarnelcpu/system/system.h"

namespace tarnel::tool {

namespace {

using freestanding::IsError;
using freestanding::KernelStatx;

// errno values (the kernel's asm-generic/errno-base.h and errno.h) that a
// file tool meets, in the words of the GNU C library's strerror.
struct ErrnoText {
  uint32_t code;
  const char* text;
};
// clang-format off
constexpr ErrnoText kErrnoTexts[] = {
    // errno                  text
    {1   /* EPERM */,         "Operation not permitted"},
    {2   /* ENOENT */,        "No such file or directory"},
    {4   /* EINTR */,         "Interrupted system call"},
    {5   /* EIO */,           "Input/output error"},
    {6   /* ENXIO */,         "No such device or address"},
    {9   /* EBADF */,         "Bad file descriptor"},
    {11  /* EAGAIN */,        "Resource temporarily unavailable"},
    {12  /* ENOMEM */,        "Cannot allocate memory"},
    {13  /* EACCES */,        "Permission denied"},
    {14  /* EFAULT */,        "Bad address"},
    {16  /* EBUSY */,         "Device or resource busy"},
    {19  /* ENODEV */,        "No such device"},
    {20  /* ENOTDIR */,       "Not a directory"},
    {21  /* EISDIR */,        "Is a directory"},
    {22  /* EINVAL */,        "Invalid argument"},
    {23  /* ENFILE */,        "Too many open files in system"},
    {24  /* EMFILE */,        "Too many open files"},
    {26  /* ETXTBSY */,       "Text file busy"},
    {27  /* EFBIG */,         "File too large"},
    {28  /* ENOSPC */,        "No space left on device"},
    {30  /* EROFS */,         "Read-only file system"},
    {32  /* EPIPE */,         "Broken pipe"},
    {36  /* ENAMETOOLONG */,  "File name too long"},
    {38  /* ENOSYS */,        "Function not implemented"},
    {40  /* ELOOP */,         "Too many levels of symbolic links"},
    {75  /* EOVERFLOW */,     "Value too large for defined data type"},
    {95  /* EOPNOTSUPP */,    "Operation not supported"},
    {110 /* ETIMEDOUT */,     "Connection timed out"},
    {116 /* ESTALE */,        "Stale file handle"},
    {121 /* EREMOTEIO */,     "Remote I/O error"},
    {122 /* EDQUOT */,        "Disk quota exceeded"},
    {123 /* ENOMEDIUM */,     "No medium found"},
};
// clang-format on

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

uint32_t ErrnoOf(int32_t kernelResult) { return static_cast<uint32_t>(-kernelResult); }

bool WriteAll(int fd, TextView text, SystemError& error) {
  size_t written = 0;
  while (written < text.size()) {
    const int32_t result = freestanding::Write(fd, text.data() + written, text.size() - written);
    if (IsError(result)) {
      error.code = ErrnoOf(result);
      return false;
    }
    written += static_cast<size_t>(result);
  }
  return true;
}

FileKind KindOf(const KernelStatx& status) {
  switch (status.mode & freestanding::kModeTypeMask) {
    case freestanding::kModeRegular:
      return FileKind::kRegular;
    case freestanding::kModeDirectory:
      return FileKind::kDirectory;
    default:
      return FileKind::kOther;
  }
}

// Reads `fd` to its end into `content`, at most `limit` bytes.
ReadOutcome ReadToEnd(int fd, size_t limit, TextBuffer& content, SystemError& error) {
  return ReadInChunks(limit, content, error, [fd](char* into, size_t room, size_t& got, SystemError& failure) {
    const int32_t result = freestanding::Read(fd, into, room);  // made again when interrupted
    if (IsError(result)) {
      failure.code = ErrnoOf(result);
      return false;
    }
    got = static_cast<size_t>(result);
    return true;
  });
}

}  // namespace

void AppendErrorText(TextBuffer& out, SystemError error) {
  for (const ErrnoText& row : kErrnoTexts) {
    if (row.code == error.code) {
      out.Append(row.text);
      return;
    }
  }
  out.Append("errno ").AppendUnsigned(error.code);
}

bool WriteOutput(TextView text, SystemError& error) { return WriteAll(kStandardOutput, text, error); }

void WriteDiagnostic(TextView text) {
  SystemError ignored;
  WriteAll(kStandardError, text, ignored);
}

bool InspectPath(PathName name, FileKind& kind, FileIdentity& identity, SystemError& error) {
  const TextView path = name.text;  // Linux takes the bytes, found or given alike
  KernelStatx status;
  const int32_t result = freestanding::StatPath(freestanding::kCurrentDirectory, TextBuffer(path).c_str(), &status);
  if (IsError(result)) {
    error.code = ErrnoOf(result);
    return false;
  }
  kind = KindOf(status);
  const uint64_t device = (uint64_t{status.devMajor} << 32) | status.devMinor;
  identity = FileIdentity{device, status.inode, true};
  return true;
}

ReadOutcome ReadWholeFile(PathName name, bool regularOnly, size_t limit, TextBuffer& content, SystemError& error) {
  const TextView path = name.text;  // Linux takes the bytes, found or given alike
  if (path.empty()) return ReadToEnd(kStandardInput, limit, content, error);
  // O_NONBLOCK: opening a FIFO without a writer would wait for one.
  const uint32_t flags = freestanding::kOpenReadOnly | freestanding::kOpenLargeFile | freestanding::kOpenCloseOnExec |
                         (regularOnly ? freestanding::kOpenNonBlocking : 0);
  const int32_t fd = freestanding::Open(TextBuffer(path).c_str(), flags);
  if (IsError(fd)) {
    error.code = ErrnoOf(fd);
    return ReadOutcome::kCannotOpen;
  }
  if (regularOnly) {
    // What was opened, not what the name meant a moment before.
    KernelStatx status;
    if (IsError(freestanding::StatDescriptor(fd, &status)) || KindOf(status) != FileKind::kRegular) {
      freestanding::Close(fd);
      return ReadOutcome::kNotRegular;
    }
  }
  const ReadOutcome outcome = ReadToEnd(fd, limit, content, error);
  freestanding::Close(fd);
  return outcome;
}

bool ListDirectory(PathName name, DirectoryListing& listing, SystemError& error) {
  const TextView path = name.text;  // Linux takes the bytes, found or given alike
  listing.Clear();
  const int32_t fd =
      freestanding::Open(TextBuffer(path).c_str(), freestanding::kOpenReadOnly | freestanding::kOpenNonBlocking |
                                                       freestanding::kOpenDirectoryOnly | freestanding::kOpenLargeFile |
                                                       freestanding::kOpenCloseOnExec);
  if (IsError(fd)) {
    error.code = ErrnoOf(fd);
    return false;
  }
  alignas(8) char records[32768];
  for (;;) {
    const int32_t filled = freestanding::ReadDirectoryEntries(fd, records, sizeof records);
    if (filled == 0) break;
    if (IsError(filled)) {
      freestanding::Close(fd);
      error.code = ErrnoOf(filled);
      return false;
    }
    for (int32_t at = 0; at < filled;) {
      const auto* entry = reinterpret_cast<const freestanding::KernelDirectoryEntry*>(records + at);
      listing.Add(entry->name);
      at += entry->recordSize;
    }
  }
  freestanding::Close(fd);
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
constexpr uint32_t kFirstMaskProcessors = 1024;
constexpr uint32_t kLastMaskProcessors = uint32_t{1} << 16;  // beyond any kernel's limit
constexpr int32_t kInvalidArgument = -22;                      // -EINVAL: a mask shorter than the kernel's

// Plain bytes, not an Array: nothing here runs a static destructor.
struct Affinity {
  uint8_t original[kLastMaskProcessors / 8];  // the mask before the first pin
  uint32_t bytes;                             // of `original` read; 0 until read
  bool pinned;
};
constinit Affinity affinity = {};

void AppendFailure(TextBuffer& problem, const char* what, int32_t kernelResult) {
  problem.Append(what).Append(": ");
  AppendErrorText(problem, SystemError{ErrnoOf(kernelResult)});
}

}  // namespace

bool ListProcessors(Array<uint32_t>& processors, TextBuffer& problem) {
  processors.Clear();
  int32_t result = kInvalidArgument;
  for (uint32_t count = kFirstMaskProcessors; count <= kLastMaskProcessors; count *= 2) {
    affinity.bytes = count / 8;
    for (uint32_t i = 0; i < affinity.bytes; ++i) affinity.original[i] = 0;
    result = freestanding::GetAffinity(affinity.bytes, affinity.original);
    if (!IsError(result)) {
      // The kernel fills its own mask's length; the bytes after it stay 0.
      for (uint32_t n = 0; n < count; ++n) {
        if ((affinity.original[n / 8] >> (n % 8)) & 1) processors.Append(n);
      }
      return true;
    }
    if (result != kInvalidArgument) break;
  }
  AppendFailure(problem, "cannot read the processors this process may run on", result);
  affinity.bytes = 0;
  return false;
}

bool PinToProcessor(uint32_t processor, TextBuffer& problem) {
  Array<uint8_t> only;
  for (uint32_t i = 0; i < affinity.bytes; ++i) only.Append(i == processor / 8 ? 1u << (processor % 8) : 0);
  const int32_t result = freestanding::SetAffinity(affinity.bytes, only.begin());
  if (IsError(result)) {
    problem.Append("cannot run on processor ").AppendUnsigned(processor).Append(": ");
    AppendErrorText(problem, SystemError{ErrnoOf(result)});
    return false;
  }
  affinity.pinned = true;
  return true;
}

void RestoreProcessors() {
  if (affinity.pinned) freestanding::SetAffinity(affinity.bytes, affinity.original);
  affinity.pinned = false;
}

// --- libraries -------------------------------------------------------------------------

bool OpenLibrary(TextView /*path*/, LoadedLibrary& /*library*/, TextBuffer& /*loaded*/, TextBuffer& problem) {
  problem.Append("not supported here: this build of tarnelcpu has no dynamic loader to load a shared object");
  return false;
}

void* FindExport(const LoadedLibrary& /*library*/, const char* /*name*/) { return nullptr; }

void* FindExportByOrdinal(const LoadedLibrary& /*library*/, uint32_t /*ordinal*/, bool& supported) {
  supported = false;
  return nullptr;
}

void CloseLibrary(LoadedLibrary& library) { library.handle = nullptr; }

// Never reached: no library loads here.
bool CallLibrary(const LibraryCall& /*call*/, uintptr_t& result, TextBuffer& problem) {
  result = 0;
  problem.Append("not supported here");
  return false;
}

// No library is ever loaded here, so there is nothing to keep output from.
bool HoldOutput(HeldOutput& /*held*/) { return false; }

void ReleaseOutput(HeldOutput& /*held*/, uint64_t& written, bool& counted) {
  written = 0;
  counted = false;
}

// The speed of this build's registry is its own stand-in's (os_services.cpp),
// which --explain does not trace to a file; and there is no Wine here.
bool SpeedRecordOfSystem(TextBuffer& /*where*/) { return false; }
bool WineVersion(TextBuffer& /*version*/) { return false; }

}  // namespace tarnel::tool
