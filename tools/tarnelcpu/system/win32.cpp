// The tool's operating-system services on Windows, over KERNEL32 alone and
// with no C runtime, so that tarnelcpu.exe starts wherever TarnelCpu.dll
// runs: Windows 95 and NT 4.0 on. It imports only functions the first
// Windows 95 has, in their ANSI forms (tools/tarnelcpu/doc/windows_imports.txt
// lists them with their dates). The few that came later are looked up when
// they are needed: the wide-character file functions, which Windows NT has
// and which open any file name, and the affinity functions of --all-cpus.
//
// On Windows NT paths are UTF-8 in the tool (the entry point converts the
// wide command line) and go to the wide functions; on Windows 95 and 98
// they are the ANSI code page's bytes and go to the ANSI functions.
#include <windows.h>

#include "system/system.h"
#include "system/unicode.h"

namespace tarnel::tool {

namespace {

// GetVersion's high bit is set on Windows 95, 98 and Me.
bool RunsOnWindowsNt() { return (GetVersion() & 0x80000000) == 0; }

// --- functions found at run time -----------------------------------------------

using CreateFileWFunction = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using GetFileAttributesWFunction = DWORD(WINAPI*)(LPCWSTR);
using FindFirstFileWFunction = HANDLE(WINAPI*)(LPCWSTR, LPWIN32_FIND_DATAW);
using FindNextFileWFunction = BOOL(WINAPI*)(HANDLE, LPWIN32_FIND_DATAW);
using LoadLibraryWFunction = HMODULE(WINAPI*)(LPCWSTR);
using GetProcessAffinityMaskFunction = BOOL(WINAPI*)(HANDLE, PDWORD_PTR, PDWORD_PTR);
using SetThreadAffinityMaskFunction = DWORD_PTR(WINAPI*)(HANDLE, DWORD_PTR);

template <typename Function>
Function Kernel32Function(const char* name) {
  const HMODULE kernel32 = GetModuleHandleA("KERNEL32.DLL");
  if (kernel32 == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel32, name)));
}

// The wide file functions, on Windows NT; all null on Windows 95 and 98,
// whose KERNEL32 has them only as stubs that fail.
struct WideFileFunctions {
  CreateFileWFunction createFile = nullptr;
  GetFileAttributesWFunction getFileAttributes = nullptr;
  FindFirstFileWFunction findFirstFile = nullptr;
  FindNextFileWFunction findNextFile = nullptr;
  LoadLibraryWFunction loadLibrary = nullptr;
  bool looked = false;
};
constinit WideFileFunctions wide;

const WideFileFunctions& Wide() {
  if (!wide.looked) {
    wide.looked = true;
    if (RunsOnWindowsNt()) {
      wide.createFile = Kernel32Function<CreateFileWFunction>("CreateFileW");
      wide.getFileAttributes = Kernel32Function<GetFileAttributesWFunction>("GetFileAttributesW");
      wide.findFirstFile = Kernel32Function<FindFirstFileWFunction>("FindFirstFileW");
      wide.findNextFile = Kernel32Function<FindNextFileWFunction>("FindNextFileW");
      wide.loadLibrary = Kernel32Function<LoadLibraryWFunction>("LoadLibraryW");
    }
  }
  return wide;
}

bool UsesWidePaths() {
  const WideFileFunctions& w = Wide();
  return w.createFile != nullptr && w.getFileAttributes != nullptr && w.findFirstFile != nullptr &&
         w.findNextFile != nullptr;
}

// --- error texts -------------------------------------------------------------------

// The Win32 errors a user of the tool meets, in the words the Linux tool
// uses for the same trouble, so that the two read alike. Codes from the
// platform SDK's winerror.h.
struct ErrorText {
  DWORD code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    // code  text
    {2,      "No such file or directory"},                      // ERROR_FILE_NOT_FOUND
    {3,      "No such file or directory"},                      // ERROR_PATH_NOT_FOUND
    {5,      "Permission denied"},                              // ERROR_ACCESS_DENIED
    {6,      "Bad file descriptor"},                            // ERROR_INVALID_HANDLE
    {8,      "Cannot allocate memory"},                         // ERROR_NOT_ENOUGH_MEMORY
    {14,     "Cannot allocate memory"},                         // ERROR_OUTOFMEMORY
    {21,     "No medium found"},                                // ERROR_NOT_READY
    {32,     "The file is in use by another process"},          // ERROR_SHARING_VIOLATION
    {39,     "No space left on device"},                        // ERROR_HANDLE_DISK_FULL
    {53,     "The network path was not found"},                 // ERROR_BAD_NETPATH
    {87,     "Invalid argument"},                               // ERROR_INVALID_PARAMETER
    {109,    "Broken pipe"},                                    // ERROR_BROKEN_PIPE
    {112,    "No space left on device"},                        // ERROR_DISK_FULL
    {123,    "Invalid argument"},                               // ERROR_INVALID_NAME
    {126,    "No such file or directory"},                      // ERROR_MOD_NOT_FOUND
    {127,    "The procedure was not found"},                    // ERROR_PROC_NOT_FOUND
    {193,    "Not a Windows program for this processor"},       // ERROR_BAD_EXE_FORMAT
    {206,    "File name too long"},                             // ERROR_FILENAME_EXCED_RANGE
    {232,    "Broken pipe"},                                    // ERROR_NO_DATA
    {233,    "Broken pipe"},                                    // ERROR_PIPE_NOT_CONNECTED
    {267,    "Not a directory"},                                // ERROR_DIRECTORY
    {1920,   "The file cannot be accessed by the system"},      // ERROR_CANT_ACCESS_FILE
    {1921,   "Too many levels of symbolic links"},              // ERROR_CANT_RESOLVE_FILENAME
};

void Fail(SystemError& error) { error.code = GetLastError(); }

// --- writing --------------------------------------------------------------------------

bool WriteBytes(HANDLE handle, const char* bytes, DWORD size, SystemError& error) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes, size, &written, nullptr) || written == 0) {
      Fail(error);
      if (error.code == 0) error.code = ERROR_HANDLE_DISK_FULL;  // wrote nothing, said nothing
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

// As a Windows program writes text: each LF as CR LF.
bool WriteText(HANDLE handle, TextView text, SystemError& error) {
  constexpr DWORD kRoom = 512;
  char chunk[kRoom + 1];
  DWORD used = 0;
  for (char c : text) {
    if (used >= kRoom - 1) {
      if (!WriteBytes(handle, chunk, used, error)) return false;
      used = 0;
    }
    if (c == '\n') chunk[used++] = '\r';
    chunk[used++] = c;
  }
  return WriteBytes(handle, chunk, used, error);
}

// --- paths -------------------------------------------------------------------------------

// A path as the system takes it: UTF-16 for the wide functions, or the bytes
// and a NUL for the ANSI ones.
class SystemPath {
 public:
  explicit SystemPath(TextView path) {
    if (UsesWidePaths()) {
      AppendUtf16(wide_, path);
      wide_.Append(0);
    } else {
      ansi_.Append(path);
    }
  }
  bool wide() const { return !wide_.Empty(); }
  const wchar_t* Wide() const { return reinterpret_cast<const wchar_t*>(wide_.begin()); }
  const char* Ansi() const { return ansi_.c_str(); }

 private:
  Array<uint16_t> wide_;
  TextBuffer ansi_;
};

HANDLE OpenForReading(const SystemPath& path) {
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (path.wide()) {
    return Wide().createFile(path.Wide(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return CreateFileA(path.Ansi(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A directory opened to ask its identity; Windows 95 and 98 cannot open one.
HANDLE OpenDirectory(const SystemPath& path) {
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  constexpr DWORD kFlags = FILE_FLAG_BACKUP_SEMANTICS;  // what opens a directory on NT
  if (path.wide()) return Wide().createFile(path.Wide(), 0, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr);
  return CreateFileA(path.Ansi(), 0, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr);
}

DWORD AttributesOf(const SystemPath& path) {
  return path.wide() ? Wide().getFileAttributes(path.Wide()) : GetFileAttributesA(path.Ansi());
}

ReadOutcome ReadToEnd(HANDLE handle, size_t limit, TextBuffer& content, SystemError& error) {
  return ReadInChunks(limit, content, error, [handle](char* into, size_t room, size_t& got, SystemError& failure) {
    DWORD read = 0;
    if (ReadFile(handle, into, static_cast<DWORD>(room), &read, nullptr)) {
      got = read;
      return true;
    }
    // The end of a pipe is an error to ReadFile and the end of input to us.
    if (GetLastError() == ERROR_BROKEN_PIPE) {
      got = 0;
      return true;
    }
    Fail(failure);
    return false;
  });
}

}  // namespace

void AppendErrorText(TextBuffer& out, SystemError error) {
  for (const ErrorText& row : kErrorTexts) {
    if (row.code == error.code) {
      out.Append(row.text);
      return;
    }
  }
  out.Append("Windows error ").AppendUnsigned(error.code);
}

bool WriteOutput(TextView text, SystemError& error) { return WriteText(GetStdHandle(STD_OUTPUT_HANDLE), text, error); }

void WriteDiagnostic(TextView text) {
  SystemError ignored;
  WriteText(GetStdHandle(STD_ERROR_HANDLE), text, ignored);
}

bool InspectPath(TextView path, FileKind& kind, FileIdentity& identity, SystemError& error) {
  const SystemPath systemPath(path);
  const DWORD attributes = AttributesOf(systemPath);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    Fail(error);
    return false;
  }
  identity = FileIdentity{};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    kind = FileKind::kRegular;
    return true;
  }
  kind = FileKind::kDirectory;
  const HANDLE directory = OpenDirectory(systemPath);
  if (directory != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(directory, &information)) {
      identity.volume = information.dwVolumeSerialNumber;
      identity.file = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
      identity.known = true;
    }
    CloseHandle(directory);
  }
  return true;
}

ReadOutcome ReadWholeFile(TextView path, bool regularOnly, size_t limit, TextBuffer& content, SystemError& error) {
  if (path.empty()) return ReadToEnd(GetStdHandle(STD_INPUT_HANDLE), limit, content, error);
  const HANDLE file = OpenForReading(SystemPath(path));
  if (file == INVALID_HANDLE_VALUE) {
    Fail(error);
    return ReadOutcome::kCannotOpen;
  }
  // A disk file is what a walk reads; a pipe or a device (CON, COM1) is not.
  if (regularOnly && GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return ReadOutcome::kNotRegular;
  }
  const ReadOutcome outcome = ReadToEnd(file, limit, content, error);
  CloseHandle(file);
  return outcome;
}

bool ListDirectory(TextView path, DirectoryListing& listing, SystemError& error) {
  listing.Clear();
  TextBuffer pattern;
  JoinPath(pattern, path, "*");
  const SystemPath systemPattern(pattern);
  if (systemPattern.wide()) {
    WIN32_FIND_DATAW found;
    const HANDLE search = Wide().findFirstFile(systemPattern.Wide(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      Fail(error);
      return GetLastError() == ERROR_FILE_NOT_FOUND;  // nothing in it at all
    }
    TextBuffer name;
    do {
      name.Clear();
      AppendUtf8(name, reinterpret_cast<const uint16_t*>(found.cFileName));
      listing.Add(name);
    } while (Wide().findNextFile(search, &found));
    Fail(error);
    FindClose(search);
    return error.code == ERROR_NO_MORE_FILES;
  }
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(systemPattern.Ansi(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    Fail(error);
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  do {
    listing.Add(found.cFileName);
  } while (FindNextFileA(search, &found));
  Fail(error);
  FindClose(search);
  return error.code == ERROR_NO_MORE_FILES;
}

// The separator the user wrote in `directory` ('\' or '/'), '/' when there
// is none: Windows takes both, and a path made of the user's own reads best.
void JoinPath(TextBuffer& out, TextView directory, TextView name) {
  char separator = '/';
  for (char c : directory) {
    if (c == '\\' || c == '/') separator = c;
  }
  out.Append(directory);
  if (!directory.empty() && directory.back() != '\\' && directory.back() != '/' && directory.back() != ':') {
    out.Append(separator);
  }
  out.Append(name);
}

// --- processors ------------------------------------------------------------------------------

namespace {

struct Affinity {
  SetThreadAffinityMaskFunction setThreadAffinityMask;
  DWORD_PTR original;
  bool pinned;
};
constinit Affinity affinity = {nullptr, 0, false};

constexpr uint32_t kMaskBits = 8 * sizeof(DWORD_PTR);

}  // namespace

bool ListProcessors(Array<uint32_t>& processors, TextBuffer& problem) {
  processors.Clear();
  const auto getProcessAffinityMask = Kernel32Function<GetProcessAffinityMaskFunction>("GetProcessAffinityMask");
  affinity.setThreadAffinityMask = Kernel32Function<SetThreadAffinityMaskFunction>("SetThreadAffinityMask");
  if (getProcessAffinityMask == nullptr || affinity.setThreadAffinityMask == nullptr) {
    problem.Append(
        "this Windows cannot keep a thread on one processor (it has no SetThreadAffinityMask), so --all-cpus is "
        "not possible here; --dump alone dumps the processor the tool runs on");
    return false;
  }
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (!getProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) {
    SystemError error;
    Fail(error);
    problem.Append("cannot read the processors this process may run on: ");
    AppendErrorText(problem, error);
    return false;
  }
  for (uint32_t n = 0; n < kMaskBits; ++n) {
    if ((processMask >> n) & 1) processors.Append(n);
  }
  return true;
}

bool PinToProcessor(uint32_t processor, TextBuffer& problem) {
  const DWORD_PTR previous = affinity.setThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor);
  if (previous == 0) {
    SystemError error;
    Fail(error);
    problem.Append("cannot run on processor ").AppendUnsigned(processor).Append(": ");
    AppendErrorText(problem, error);
    return false;
  }
  if (!affinity.pinned) affinity.original = previous;
  affinity.pinned = true;
  Sleep(0);  // lets the scheduler move the thread now
  return true;
}

void RestoreProcessors() {
  if (affinity.pinned) affinity.setThreadAffinityMask(GetCurrentThread(), affinity.original);
  affinity.pinned = false;
}

// --- libraries ----------------------------------------------------------------------------------

bool OpenLibrary(TextView path, LoadedLibrary& library, TextBuffer& problem) {
  const SystemPath systemPath(path);
  HMODULE module = nullptr;
  if (systemPath.wide() && Wide().loadLibrary != nullptr) {
    module = Wide().loadLibrary(systemPath.Wide());
  } else {
    module = LoadLibraryA(systemPath.Ansi());
  }
  if (module == nullptr) {
    SystemError error;
    Fail(error);
    AppendErrorText(problem, error);
    return false;
  }
  library.handle = module;
  return true;
}

void* FindExport(const LoadedLibrary& library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library.handle), name));
}

void* FindExportByOrdinal(const LoadedLibrary& library, uint32_t ordinal, bool& supported) {
  supported = true;
  // An ordinal is passed as a "name" whose high word is zero.
  const auto byOrdinal = reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal & 0xFFFF));
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library.handle), byOrdinal));
}

void CloseLibrary(LoadedLibrary& library) {
  if (library.handle != nullptr) FreeLibrary(static_cast<HMODULE>(library.handle));
  library.handle = nullptr;
}

}  // namespace tarnel::tool
