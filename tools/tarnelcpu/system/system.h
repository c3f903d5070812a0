// What the tool needs of the operating system, and nothing more: the
// standard streams, reading files and directories, whether this processor
// can be asked, the processors it may run on, and loading a library. One
// file implements it for each system: posix.cpp over the C library of
// Linux, win32.cpp over the KERNEL32 of every Windows from 95 on (no C
// runtime), page.cpp over the files a web page holds in memory, and the test
// programs for emulated processors their own over Linux system calls.
//
// Paths are bytes as the user gave them: on Linux as the kernel takes them,
// on Windows NT UTF-8 (the tool converts the wide command line), on Windows
// 95 and 98 the ANSI code page's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/array.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

// A failure as the system reported it: an errno value on Linux, a
// GetLastError() value on Windows.
struct SystemError {
  uint32_t code = 0;
};

// The system's words for `error`: "No such file or directory".
void AppendErrorText(TextBuffer& out, SystemError error);

// --- the standard streams ------------------------------------------------------

// Writes all of `text` to standard output before it returns, or reports why
// it could not; nothing is held back, so whatever was written is out even if
// the tool is stopped right after. On Windows each LF goes out as CR LF.
bool WriteOutput(TextView text, SystemError& error);
// The same for standard error, where a failure has nowhere to be told.
void WriteDiagnostic(TextView text);

// --- files and directories --------------------------------------------------------

enum class FileKind {
  kRegular,
  kDirectory,
  kOther,  // a FIFO, socket or device: nothing to walk into
};

// Tells apart directories that two paths reach, for walks that meet a
// directory a second time through a link. `known` is false where the system
// cannot tell (a directory Windows 95 will not open).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool known = false;
};

// A path to ask the system about: its text, of which the first `given`
// bytes are as the user gave them and the rest the names a walk found below
// them. Windows takes what the user typed as every Windows program does ("CON"
// is the console, "x." is x) and the names found as they were listed, so
// that a file "x." is not x; on Linux a path is its bytes either way.
struct PathName {
  PathName(TextView path) : text(path), given(path.size()) {}  // NOLINT: a path as the user gave it
  PathName(TextView path, size_t givenBytes) : text(path), given(givenBytes) {}
  TextView text;
  size_t given;
};

// What `path` names, following symbolic links.
bool InspectPath(PathName path, FileKind& kind, FileIdentity& identity, SystemError& error);

enum class ReadOutcome {
  kRead,
  kTooLarge,    // more than the limit: the rest was not read
  kNotRegular,  // found by a walk, but not a regular file: nothing was read
  kCannotOpen,  // `error` says why
  kCannotRead,  // opened, but a read failed: `error` says why
};

// Reads the whole file into `content` (replacing what it held), at most
// `limit` bytes. With `regularOnly` the file is opened so that a FIFO or a
// device cannot block the tool, and anything but a regular file gives
// kNotRegular; otherwise it is read whatever it is (a FIFO from the shell's
// process substitution). An empty path reads standard input.
ReadOutcome ReadWholeFile(PathName path, bool regularOnly, size_t limit, TextBuffer& content, SystemError& error);

// The names of the entries of a directory, without "." and "..", in the
// order the system gives them.
struct DirectoryListing {
  TextBuffer names;      // each name and a NUL after it
  Array<size_t> starts;  // where each name starts in `names`
  TextView NameAt(size_t i) const { return TextView(names.c_str() + starts[i]); }
  size_t Size() const { return starts.Size(); }
  void Clear() {
    names.Clear();
    starts.Clear();
  }
  // Adds an entry the system listed, unless it is "." or "..".
  void Add(TextView name) {
    if (name == "." || name == "..") return;
    starts.Append(names.size());
    names.Append(name).Append('\0');
  }
};
bool ListDirectory(PathName path, DirectoryListing& listing, SystemError& error);

// `directory`, the system's separator unless it ends with one, and `name`.
void JoinPath(TextBuffer& out, TextView directory, TextView name);

// For the implementations: reads to the end into `content` (replacing what
// it held), at most `limit` bytes, through `read(into, room, got, error)`,
// which reads up to `room` bytes and reports how many (0 at the end) or
// fails with the system's error.
template <typename Read>
ReadOutcome ReadInChunks(size_t limit, TextBuffer& content, SystemError& error, Read read) {
  constexpr size_t kChunk = 65536;
  content.Clear();
  for (;;) {
    const size_t room = content.size() < limit ? limit - content.size() : 0;
    // One byte past the limit tells a file of exactly `limit` bytes from a larger one.
    const size_t ask = room < kChunk ? room + 1 : kChunk;
    char* into = content.Extend(ask);
    size_t got = 0;
    const bool succeeded = read(into, ask, got, error);
    content.Truncate(content.size() - ask + (succeeded ? got : 0));
    if (!succeeded) return ReadOutcome::kCannotRead;
    if (content.size() > limit) {
      content.Truncate(limit);
      return ReadOutcome::kTooLarge;
    }
    if (got == 0) return ReadOutcome::kRead;
  }
}

// --- this processor ----------------------------------------------------------------

// Whether the tool runs on a processor it can ask (CPUID, its clock, the
// registry): everywhere but in the page, which reads dumps alone and gives
// the reason in `problem`.
bool CanAskThisProcessor(TextBuffer& problem);

// --- processors, for --dump --all-cpus ---------------------------------------------

// The processors this process may run on, by number, ascending. Returns the
// problem in `problem` when they cannot be read (or pinning is not possible
// on this system at all).
bool ListProcessors(Array<uint32_t>& processors, TextBuffer& problem);
// Moves the calling thread to `processor` alone; the first call remembers
// where it could run before.
bool PinToProcessor(uint32_t processor, TextBuffer& problem);
// Lets the thread run where it could before the first PinToProcessor.
void RestoreProcessors();

// --- what --explain and the Host line tell of the system -------------------------------

// Where the system keeps the speed that the registry's "~MHz" gives, when it
// is not the Windows registry itself: on Linux, the kernel's file of which
// the library's registry reads processor 0's speed. False on Windows, and
// where no file records one.
bool SpeedRecordOfSystem(TextBuffer& where);
// Wine's version, when Wine runs the tool (its ntdll's wine_get_version,
// looked up at run time); false on Windows itself and on every other system.
bool WineVersion(TextBuffer& version);

// --- libraries, for --library -------------------------------------------------------

struct LoadedLibrary {
  void* handle = nullptr;
};
// Loads the library at `path` (a DLL on Windows, a shared object on Linux):
// that file, relative to the current folder, never one the system would
// look for by its name elsewhere; and only a regular file, since the loader
// would wait on a FIFO. `loaded` gets the full path of the file loaded.
bool OpenLibrary(TextView path, LoadedLibrary& library, TextBuffer& loaded, TextBuffer& problem);
// The address of an export by name; null when there is none.
void* FindExport(const LoadedLibrary& library, const char* name);
// By ordinal where the system numbers exports (Windows); `supported` is false
// on a system that does not, and the result null.
void* FindExportByOrdinal(const LoadedLibrary& library, uint32_t ordinal, bool& supported);
void CloseLibrary(LoadedLibrary& library);

// One call of a loaded library's export as a C function (cdecl) of three
// word-sized arguments (a C function ignores those it does not take), which
// the tool survives whatever the export does. True with what the export left
// in its return register in `result`; false when the export crashed (an
// access violation, an illegal instruction, a division by zero...) or, on
// the i386, did not return as a C function does: the stack pointer elsewhere
// than at the call (a __stdcall function removes its own arguments), EBX,
// ESI, EDI or EBP changed, or the direction flag left set. `problem` then
// says what happened, "crashed: ..." or "did not return as a C (cdecl)
// function: ...", to follow the export's name.
constexpr uint32_t kLibraryCallArguments = 3;
struct LibraryCall {
  void* entry = nullptr;
  uintptr_t arguments[kLibraryCallArguments] = {};
};
bool CallLibrary(const LibraryCall& call, uintptr_t& result, TextBuffer& problem);

// Standard output kept from a loaded library's code, so that what it prints
// cannot break the tool's report: between HoldOutput and ReleaseOutput the
// process's standard output goes elsewhere. ReleaseOutput gives back the
// tool's own and tells how many bytes the library wrote in between, where
// the system can tell (`counted`).
struct HeldOutput {
  intptr_t saved = -1;  // the tool's standard output, a descriptor or a handle
  intptr_t into = -1;   // where it went meanwhile
};
bool HoldOutput(HeldOutput& held);
void ReleaseOutput(HeldOutput& held, uint64_t& written, bool& counted);

}  // namespace tarnel::tool
