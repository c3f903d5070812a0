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

#include "system/cdecl_call.h"
#include "system/dll_file.h"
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
using GetFullPathNameWFunction = DWORD(WINAPI*)(LPCWSTR, DWORD, LPWSTR, LPWSTR*);
using WriteConsoleWFunction = BOOL(WINAPI*)(HANDLE, const VOID*, DWORD, LPDWORD, LPVOID);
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
  GetFullPathNameWFunction getFullPathName = nullptr;
  WriteConsoleWFunction writeConsole = nullptr;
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
      wide.getFullPathName = Kernel32Function<GetFullPathNameWFunction>("GetFullPathNameW");
      wide.writeConsole = Kernel32Function<WriteConsoleWFunction>("WriteConsoleW");
    }
  }
  return wide;
}

bool UsesWidePaths() {
  const WideFileFunctions& w = Wide();
  return w.createFile != nullptr && w.getFileAttributes != nullptr && w.findFirstFile != nullptr &&
         w.findNextFile != nullptr && w.getFullPathName != nullptr;
}

// --- error texts -------------------------------------------------------------------

// Troubles the tool finds itself, for which Windows has no code: bit 29 of
// an error code is the one Windows leaves to applications.
constexpr DWORD kApplicationError = 0x20000000;
constexpr DWORD kErrorIsDirectory = kApplicationError | 1;     // a directory opened to be read
constexpr DWORD kErrorNameNotAsFound = kApplicationError | 2;  // a name found that Windows 95 would open as another

// The Win32 errors a user of the tool meets, in the words the Linux tool
// uses for the same trouble, so that the two read alike. Codes from the
// platform SDK's winerror.h.
struct ErrorText {
  DWORD code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    // code                 text
    {1,                     "Bad file descriptor"},                         // ERROR_INVALID_FUNCTION: a handle not for reading
    {2,                     "No such file or directory"},                   // ERROR_FILE_NOT_FOUND
    {3,                     "No such file or directory"},                   // ERROR_PATH_NOT_FOUND
    {4,                     "Too many open files"},                         // ERROR_TOO_MANY_OPEN_FILES
    {5,                     "Permission denied"},                           // ERROR_ACCESS_DENIED
    {6,                     "Bad file descriptor"},                         // ERROR_INVALID_HANDLE
    {8,                     "Cannot allocate memory"},                      // ERROR_NOT_ENOUGH_MEMORY
    {14,                    "Cannot allocate memory"},                      // ERROR_OUTOFMEMORY
    {15,                    "No such file or directory"},                   // ERROR_INVALID_DRIVE
    {19,                    "Read-only file system"},                       // ERROR_WRITE_PROTECT
    {21,                    "No medium found"},                             // ERROR_NOT_READY
    {23,                    "Input/output error"},                          // ERROR_CRC
    {31,                    "Input/output error"},                          // ERROR_GEN_FAILURE
    {32,                    "Device or resource busy"},                     // ERROR_SHARING_VIOLATION
    {33,                    "Resource temporarily unavailable"},            // ERROR_LOCK_VIOLATION
    {39,                    "No space left on device"},                     // ERROR_HANDLE_DISK_FULL
    {53,                    "No such file or directory"},                   // ERROR_BAD_NETPATH: no such server
    {66,                    "No such file or directory"},                   // ERROR_BAD_DEV_TYPE: no such share
    {67,                    "No such file or directory"},                   // ERROR_BAD_NET_NAME
    {87,                    "Invalid argument"},                            // ERROR_INVALID_PARAMETER
    {109,                   "Broken pipe"},                                 // ERROR_BROKEN_PIPE
    {112,                   "No space left on device"},                     // ERROR_DISK_FULL
    {123,                   "Invalid argument"},                            // ERROR_INVALID_NAME
    // The loader's: the DLL named is there (the tool looked), so a module not found is one it imports from.
    {126,                   "a DLL it imports from is not beside tarnelcpu.exe, in the system folders or on PATH"},  // ERROR_MOD_NOT_FOUND
    {127,                   "the library needs a function this system lacks (undefined symbol)"},  // ERROR_PROC_NOT_FOUND
    {161,                   "Invalid argument"},                            // ERROR_BAD_PATHNAME
    {182,                   "the library needs a function this system lacks (by an ordinal it lacks)"},  // ERROR_INVALID_ORDINAL
    {193,                   "Exec format error"},                           // ERROR_BAD_EXE_FORMAT
    {206,                   "File name too long"},                          // ERROR_FILENAME_EXCED_RANGE
    {232,                   "Broken pipe"},                                 // ERROR_NO_DATA
    {233,                   "Broken pipe"},                                 // ERROR_PIPE_NOT_CONNECTED
    {267,                   "Not a directory"},                             // ERROR_DIRECTORY
    {1114,                  "the DLL's initialisation routine (DllMain) failed, so Windows unloaded it"},  // ERROR_DLL_INIT_FAILED
    {1117,                  "Input/output error"},                          // ERROR_IO_DEVICE
    {1157,                  "a DLL it imports from cannot be found"},       // ERROR_DLL_NOT_FOUND
    {1920,                  "Permission denied"},                           // ERROR_CANT_ACCESS_FILE
    {1921,                  "Too many levels of symbolic links"},           // ERROR_CANT_RESOLVE_FILENAME
    {kErrorIsDirectory,     "Is a directory"},
    {kErrorNameNotAsFound,  "a name that ends in a dot or a blank, which this Windows opens as another"},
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
bool WriteBytesAsText(HANDLE handle, TextView text, SystemError& error) {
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

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// A console shows characters, not the tool's UTF-8 bytes: Windows NT takes
// them in UTF-16, Windows 95 and 98 in the console's code page. Each LF goes
// out as CR LF; a piece never ends between the two halves of a surrogate pair.
bool WriteToConsole(HANDLE console, TextView text, SystemError& error) {
  Array<uint16_t> units;
  AppendUtf16(units, text);
  Array<uint16_t> lines;
  for (const uint16_t unit : units) {
    if (unit == '\n') lines.Append('\r');
    lines.Append(unit);
  }
  constexpr size_t kPiece = 256;
  const UINT codePage = GetConsoleOutputCP();
  for (size_t at = 0; at < lines.Size();) {
    size_t count = lines.Size() - at < kPiece ? lines.Size() - at : kPiece;
    const bool splitsPair = at + count < lines.Size() && lines[at + count - 1] >= 0xD800 && lines[at + count - 1] < 0xDC00;
    if (splitsPair) --count;
    const uint16_t* piece = lines.begin() + at;
    at += count;
    if (Wide().writeConsole != nullptr) {
      DWORD written = 0;
      for (size_t done = 0; done < count; done += written) {
        if (!Wide().writeConsole(console, piece + done, static_cast<DWORD>(count - done), &written, nullptr) ||
            written == 0) {
          Fail(error);
          return false;
        }
      }
      continue;
    }
    char bytes[4 * kPiece];  // a double-byte code page takes two a character at most
    const int size = WideCharToMultiByte(codePage, 0, reinterpret_cast<LPCWSTR>(piece), static_cast<int>(count),
                                         bytes, sizeof bytes, nullptr, nullptr);
    if (size <= 0 || !WriteBytes(console, bytes, static_cast<DWORD>(size), error)) {
      if (size <= 0) Fail(error);
      return false;
    }
  }
  return true;
}

// On a console as characters it shows; elsewhere (a file, a pipe) the
// tool's UTF-8 as it stands.
bool WriteText(HANDLE handle, TextView text, SystemError& error) {
  if (IsConsole(handle)) return WriteToConsole(handle, text, error);
  return WriteBytesAsText(handle, text, error);
}

// --- paths -------------------------------------------------------------------------------

constexpr size_t kMostWideUnits = 32767;  // the longest path a "\\?\" name may be, in UTF-16 units
constexpr size_t kMostAnsiBytes = MAX_PATH - 1;

bool IsSeparator(uint16_t c) { return c == '\\' || c == '/'; }

// Win32 takes a trailing dot or blank off a name, so that "x." opens x.
bool EndsInDotOrBlank(TextView name) { return !name.empty() && (name.back() == '.' || name.back() == ' '); }

// The names of `path` that a walk found: each name as it was listed.
bool HasNameWin32WouldChange(TextView found) {
  while (!found.empty()) {
    size_t end = 0;
    while (end < found.size() && found[end] != '\\' && found[end] != '/') ++end;
    if (EndsInDotOrBlank(found.Part(0, end))) return true;
    found.DropFront(end < found.size() ? end + 1 : end);
  }
  return false;
}

// `given` in full as Win32 takes a path a user gives (CON is the console,
// "x." is x, ".." goes up), in UTF-16 and without its NUL.
bool FullWidePath(TextView given, Array<uint16_t>& full, SystemError& error) {
  Array<uint16_t> name;
  AppendUtf16(name, given);
  name.Append(0);
  const auto* wideName = reinterpret_cast<LPCWSTR>(name.begin());
  DWORD room = MAX_PATH;
  for (;;) {
    full.Clear();
    uint16_t* into = full.Extend(room);
    const DWORD size = Wide().getFullPathName(wideName, room, reinterpret_cast<LPWSTR>(into), nullptr);
    if (size == 0) {
      Fail(error);
      return false;
    }
    if (size < room) {
      full.Truncate(size);
      return true;
    }
    room = size;  // the room it needs, its NUL included
  }
}

// A path as the system takes it: UTF-16 for the wide functions, or the bytes
// and a NUL for the ANSI ones.
//
// On Windows NT what the user gave is made full, as Win32 takes it, and
// then goes with the names a walk found below it to the file system
// exactly, behind "\\?\": so "x." and "y " found in a folder are those files,
// and long paths open too. Windows 95 and 98 have only the ANSI functions,
// which always take a name's trailing dots and blanks off; a name found
// with one is refused, not opened as another file.
class SystemPath {
 public:
  bool Make(PathName path, SystemError& error) {
    if (UsesWidePaths()) return MakeWide(path, error);
    if (HasNameWin32WouldChange(path.text.Part(path.given))) {
      error.code = kErrorNameNotAsFound;
      return false;
    }
    if (path.text.size() > kMostAnsiBytes) {
      error.code = ERROR_FILENAME_EXCED_RANGE;
      return false;
    }
    ansi_.Append(path.text);
    return true;
  }
  bool wide() const { return !wide_.Empty(); }
  size_t Length() const { return wide() ? wide_.Size() - 1 : ansi_.size(); }
  const wchar_t* Wide() const { return reinterpret_cast<const wchar_t*>(wide_.begin()); }
  const char* Ansi() const { return ansi_.c_str(); }

 private:
  bool MakeWide(PathName path, SystemError& error) {
    Array<uint16_t> full;
    if (!FullWidePath(path.text.Part(0, path.given), full, error)) return false;
    // "C:\dir" behind "\\?\", "\\server\share" behind "\\?\UNC"; a device
    // ("\\.\CON") or a name that has the prefix already stays as it is.
    const bool unc = full.Size() > 2 && IsSeparator(full[0]) && IsSeparator(full[1]) && full[2] != '?' &&
                     full[2] != '.';
    const bool drive = full.Size() > 2 && full[1] == ':' && IsSeparator(full[2]);
    if (drive) AppendUtf16(wide_, "\\\\?\\");
    if (unc) AppendUtf16(wide_, "\\\\?\\UNC");
    wide_.AppendAll(full.begin() + (unc ? 1 : 0), full.Size() - (unc ? 1 : 0));
    TextView found = path.text.Part(path.given);
    if (!found.empty() && !IsSeparator(static_cast<uint8_t>(found[0])) && !IsSeparator(wide_.Back())) {
      wide_.Append('\\');
    }
    const size_t foundStart = wide_.Size();
    AppendUtf16(wide_, found);
    // Behind "\\?\" only '\\' separates names.
    for (size_t i = foundStart; i < wide_.Size(); ++i) {
      if (wide_[i] == '/') wide_[i] = '\\';
    }
    if (wide_.Size() > kMostWideUnits) {
      error.code = ERROR_FILENAME_EXCED_RANGE;
      return false;
    }
    wide_.Append(0);
    return true;
  }

  Array<uint16_t> wide_;
  TextBuffer ansi_;
};

// Why a call on `path` failed. A name longer than the file system below
// takes fails as a general failure: Wine's Linux takes no path of 4,096
// bytes, and says no more; to the Linux tool the name is too long.
void FailOn(const SystemPath& path, SystemError& error) {
  Fail(error);
  if (error.code == ERROR_GEN_FAILURE && path.Length() >= MAX_PATH) error.code = ERROR_FILENAME_EXCED_RANGE;
}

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

bool IsDirectory(const SystemPath& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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

// Standard input, which may be closed or a console that cannot be read:
// to the Linux tool both are a bad descriptor.
ReadOutcome ReadStandardInput(size_t limit, TextBuffer& content, SystemError& error) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    error.code = ERROR_INVALID_HANDLE;
    return ReadOutcome::kCannotRead;
  }
  return ReadToEnd(input, limit, content, error);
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

bool InspectPath(PathName path, FileKind& kind, FileIdentity& identity, SystemError& error) {
  SystemPath systemPath;
  if (!systemPath.Make(path, error)) return false;
  const DWORD attributes = AttributesOf(systemPath);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    FailOn(systemPath, error);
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

ReadOutcome ReadWholeFile(PathName path, bool regularOnly, size_t limit, TextBuffer& content, SystemError& error) {
  if (path.text.empty()) return ReadStandardInput(limit, content, error);
  SystemPath systemPath;
  if (!systemPath.Make(path, error)) return ReadOutcome::kCannotOpen;
  const HANDLE file = OpenForReading(systemPath);
  if (file == INVALID_HANDLE_VALUE) {
    FailOn(systemPath, error);
    // Linux opens a directory and fails to read it; Windows refuses to open it.
    if (error.code == ERROR_ACCESS_DENIED && IsDirectory(systemPath)) {
      error.code = kErrorIsDirectory;
      return ReadOutcome::kCannotRead;
    }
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

bool ListDirectory(PathName path, DirectoryListing& listing, SystemError& error) {
  listing.Clear();
  TextBuffer pattern;
  JoinPath(pattern, path.text, "*");
  SystemPath systemPattern;
  if (!systemPattern.Make(PathName(pattern, path.given), error)) return false;
  if (systemPattern.wide()) {
    WIN32_FIND_DATAW found;
    const HANDLE search = Wide().findFirstFile(systemPattern.Wide(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      FailOn(systemPattern, error);
      return error.code == ERROR_FILE_NOT_FOUND;  // nothing in it at all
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
    FailOn(systemPattern, error);
    return error.code == ERROR_FILE_NOT_FOUND;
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

// --- this processor ---------------------------------------------------------------

bool CanAskThisProcessor(TextBuffer& /*problem*/) { return true; }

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

namespace {

// LoadLibrary adds ".dll" to a file name without a dot, wherever its
// folder; a trailing dot, which Win32 takes off, keeps the name as it is.
bool NeedsTrailingDot(TextView full) {
  for (size_t i = full.size(); i > 0; --i) {
    if (full[i - 1] == '.') return false;
    if (full[i - 1] == '\\' || full[i - 1] == '/') break;
  }
  return true;
}

// `path` in full as Win32 takes it, in the tool's bytes: UTF-8 on Windows
// NT, the ANSI code page's on Windows 95 and 98.
bool FullPathOf(TextView path, TextBuffer& full, SystemError& error) {
  if (UsesWidePaths()) {
    Array<uint16_t> wideFull;
    if (!FullWidePath(path, wideFull, error)) return false;
    wideFull.Append(0);
    AppendUtf8(full, wideFull.begin());
    return true;
  }
  char buffer[MAX_PATH];
  const DWORD size = GetFullPathNameA(TextBuffer(path).c_str(), sizeof buffer, buffer, nullptr);
  if (size == 0 || size >= sizeof buffer) {
    if (size == 0) Fail(error);
    if (size != 0) error.code = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  full.Append(TextView(buffer, size));
  return true;
}

// A regular file at `full`: not a directory, nor a device or pipe, which
// the loader could wait on. `error` is the system's reason where it gave one.
bool IsRegularFile(TextView full, SystemError& error, TextBuffer& problem) {
  SystemPath systemPath;
  if (!systemPath.Make(full, error)) {
    AppendErrorText(problem, error);
    return false;
  }
  const DWORD attributes = AttributesOf(systemPath);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    Fail(error);
    AppendErrorText(problem, error);
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    AppendErrorText(problem, SystemError{kErrorIsDirectory});
    return false;
  }
  const HANDLE file = OpenForReading(systemPath);
  if (file == INVALID_HANDLE_VALUE) {
    Fail(error);
    AppendErrorText(problem, error);
    return false;
  }
  const bool disk = GetFileType(file) == FILE_TYPE_DISK;
  CloseHandle(file);
  if (!disk) problem.Append("not a regular file (a FIFO, socket or device)");
  return disk;
}

// A path Win32 reads from the current folder: no drive, no UNC name, no
// leading separator.
bool IsRelative(TextView path) {
  return !(path.size() > 1 && path[1] == ':') && !(!path.empty() && IsSeparator(static_cast<uint8_t>(path[0])));
}

// Why LoadLibrary refused the file, where its headers tell: the DLL of the
// other tarnelcpu.exe, a file that is no DLL or one cut short; else Windows' error.
void ExplainRefusal(TextView full, SystemError error, TextBuffer& problem) {
  constexpr size_t kMostRead = 16 * 1024 * 1024;  // a DLL's headers and sections, and far more
  constexpr uint16_t kToolMachine = sizeof(void*) == 8 ? kMachineAmd64 : kMachineI386;
  TextBuffer file;
  SystemError readError;
  const ReadOutcome read = ReadWholeFile(PathName(full), true, kMostRead, file, readError);
  const bool readable = read == ReadOutcome::kRead || read == ReadOutcome::kTooLarge;
  if (readable && ExplainUnloadableDll(file, read == ReadOutcome::kRead, kToolMachine, problem)) return;
  AppendErrorText(problem, error);
}

}  // namespace

// The full path, so that LoadLibrary takes the file named and never looks
// for one by its name (beside the program, in the system folder).
bool OpenLibrary(TextView path, LoadedLibrary& library, TextBuffer& loaded, TextBuffer& problem) {
  SystemError error;
  if (!FullPathOf(path, loaded, error)) {
    AppendErrorText(problem, error);
    return false;
  }
  if (!IsRegularFile(loaded, error, problem)) {
    const bool notFound = error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
    if (notFound && IsRelative(path)) {
      problem.Append("; --library reads a path from the current folder and searches nowhere else (not beside "
                     "tarnelcpu.exe, not in the system folders)");
    }
    return false;
  }
  TextBuffer name(loaded.View());
  if (NeedsTrailingDot(loaded)) name.Append('.');
  HMODULE module = nullptr;
  if (UsesWidePaths() && Wide().loadLibrary != nullptr) {
    Array<uint16_t> wideName;
    AppendUtf16(wideName, name);
    wideName.Append(0);
    module = Wide().loadLibrary(reinterpret_cast<LPCWSTR>(wideName.begin()));
  } else {
    module = LoadLibraryA(name.c_str());
  }
  if (module == nullptr) {
    Fail(error);
    ExplainRefusal(loaded, error, problem);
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

// --- calls into the library ---------------------------------------------------------------

namespace {

// The exceptions of a crash, in words. Codes from the platform SDK's winnt.h.
struct ExceptionText {
  DWORD code;
  const char* text;
};
constexpr ExceptionText kExceptionTexts[] = {
    // code       text
    {0xC0000005,  "access violation"},          // EXCEPTION_ACCESS_VIOLATION
    {0xC000001D,  "illegal instruction"},       // EXCEPTION_ILLEGAL_INSTRUCTION
    {0xC0000096,  "privileged instruction"},    // EXCEPTION_PRIV_INSTRUCTION
    {0xC0000094,  "integer division by zero"},  // EXCEPTION_INT_DIVIDE_BY_ZERO
    {0xC00000FD,  "stack overflow"},            // EXCEPTION_STACK_OVERFLOW
    {0x80000003,  "breakpoint"},                // EXCEPTION_BREAKPOINT
};
constexpr DWORD kAccessViolation = 0xC0000005;
// An access violation's first parameter: what the instruction did.
constexpr const char* kAccessKinds[] = {"reading", "writing"};
constexpr ULONG_PTR kExecuteAccess = 8;

constexpr DWORD kDirectionFlag = 1u << 10;
constexpr DWORD kTrapFlag = 1u << 8;

// A crash in the library's code that nothing in it handled comes to the
// process's last filter, which sends the thread on, on a stack of its own,
// to the jump back into the call's guard.
struct CrashLanding {
  void* jump[5];  // __builtin_setjmp's
  EXCEPTION_RECORD record;
  uintptr_t callStack;  // where the guarded call's frame is: the library's frames lie below it
  LPTOP_LEVEL_EXCEPTION_FILTER savedFilter;
};
constinit CrashLanding landing = {};
constexpr size_t kLandingStackSize = 16 * 1024;
alignas(16) constinit char landingStack[kLandingStackSize] = {};

[[noreturn]] void JumpBackAfterCrash() {
#if defined(__i386__)
  // Exception handlers the library's code registered in its own frames are
  // still on the thread's chain: off it, so that no later exception meets them.
  NT_TIB* tib;
  asm("movl %%fs:0x18, %0" : "=r"(tib));  // the thread's information block, as its Self field gives it
  auto* record = tib->ExceptionList;
  const auto lowest = reinterpret_cast<uintptr_t>(tib->StackLimit);
  while (reinterpret_cast<uintptr_t>(record) >= lowest && reinterpret_cast<uintptr_t>(record) < landing.callStack) {
    record = record->Next;
  }
  tib->ExceptionList = record;
#endif
  __builtin_longjmp(landing.jump, 1);
}

LONG WINAPI LandAfterCrash(EXCEPTION_POINTERS* pointers) {
  landing.record = *pointers->ExceptionRecord;
  CONTEXT& context = *pointers->ContextRecord;
  const auto top = reinterpret_cast<uintptr_t>(landingStack + kLandingStackSize);
  // As after a call: the return address's room below an aligned stack.
#if defined(__x86_64__)
  context.Rip = reinterpret_cast<DWORD64>(&JumpBackAfterCrash);
  context.Rsp = top - 8;
#else
  context.Eip = reinterpret_cast<DWORD>(&JumpBackAfterCrash);
  context.Esp = top - 4;
#endif
  context.EFlags &= ~(kDirectionFlag | kTrapFlag);
  return EXCEPTION_CONTINUE_EXECUTION;
}

// "crashed: access violation writing address 0x00000000, instruction at 0x..."
void DescribeCrash(TextBuffer& problem) {
  const EXCEPTION_RECORD& record = landing.record;
  problem.Append("crashed: ");
  const char* text = nullptr;
  for (const ExceptionText& row : kExceptionTexts) {
    if (row.code == record.ExceptionCode) text = row.text;
  }
  if (text != nullptr) {
    problem.Append(text);
  } else {
    problem.Append("exception 0x").AppendHex(record.ExceptionCode, 8, true);
  }
  if (record.ExceptionCode == kAccessViolation && record.NumberParameters >= 2) {
    const ULONG_PTR kind = record.ExceptionInformation[0];
    problem.Append(' ').Append(kind == kExecuteAccess ? "executing" : kAccessKinds[kind & 1]);
    AppendAddress(problem.Append(" address "), record.ExceptionInformation[1]);
  }
  AppendAddress(problem.Append(", instruction at "), reinterpret_cast<uintptr_t>(record.ExceptionAddress));
}

}  // namespace

bool CallLibrary(const LibraryCall& call, uintptr_t& result, TextBuffer& problem) {
  volatile char frame = 0;
  landing.callStack = reinterpret_cast<uintptr_t>(&frame);
  landing.savedFilter = SetUnhandledExceptionFilter(LandAfterCrash);
  if (__builtin_setjmp(landing.jump) != 0) {
    SetUnhandledExceptionFilter(landing.savedFilter);
    DescribeCrash(problem);
    return false;
  }
  const bool returned = CallAsCdecl(call, result, problem);
  SetUnhandledExceptionFilter(landing.savedFilter);
  return returned;
}

// The NUL device takes the library's output; Windows cannot tell how much.
// A library built with a C runtime takes its standard output when that
// runtime starts, with the library, so the device is in place before the
// loading and stays until after the unloading.
bool HoldOutput(HeldOutput& held) {
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE into = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (into == INVALID_HANDLE_VALUE) return false;
  if (!SetStdHandle(STD_OUTPUT_HANDLE, into)) {
    CloseHandle(into);
    return false;
  }
  held = HeldOutput{reinterpret_cast<intptr_t>(saved), reinterpret_cast<intptr_t>(into)};
  return true;
}

void ReleaseOutput(HeldOutput& held, uint64_t& written, bool& counted) {
  written = 0;
  counted = false;
  if (held.into == -1) return;
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(held.saved));
  CloseHandle(reinterpret_cast<HANDLE>(held.into));
  held = HeldOutput{};
}

// The registry is Windows' own (or, under Wine, Wine's, which writes "~MHz"
// from the host's clock).
bool SpeedRecordOfSystem(TextBuffer& /*where*/) { return false; }

// Wine's ntdll exports wine_get_version, which no Windows has. NTDLL is in
// every Windows NT process; Windows 95 and 98 have none to find.
bool WineVersion(TextBuffer& version) {
  using WineGetVersionFunction = const char*(__cdecl*)();
  const HMODULE ntdll = GetModuleHandleA("NTDLL.DLL");
  if (ntdll == nullptr) return false;
  const auto wineGetVersion =
      reinterpret_cast<WineGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
  const char* text = wineGetVersion != nullptr ? wineGetVersion() : nullptr;
  if (text == nullptr) return false;
  version.Append(text);
  return true;
}

}  // namespace tarnel::tool
