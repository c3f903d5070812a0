// The tool's operating-system services in the page: the files the page holds
// in memory (page_files.h) in place of a file system, standard output and
// standard error kept for the page to read, and no processor, pinning or
// loader of its own. Its errors are named by the errno values and in the words
// of the GNU C library, as the Linux tool says them for the same failure.
#include "memory/heap.h"
#include "system/page_files.h"
#include "system/system.h"

namespace tarnel::tool {

namespace {

// A file of the page: its path in `paths`, and its bytes while the page
// has handed them over (`content` not null).
struct MemoryFile {
  size_t pathStart;
  size_t pathSize;
  char* content;
  size_t size;
};

struct PageFiles {
  TextBuffer paths;  // each file's path, one after another
  Array<MemoryFile> files;
  TextBuffer output;
  TextBuffer diagnostics;
};
constinit PageFiles held;

// errno values (asm-generic/errno-base.h) and their words.
constexpr uint32_t kNoSuchFile = 2;    // ENOENT
constexpr uint32_t kInputOutput = 5;   // EIO
constexpr uint32_t kNotDirectory = 20;  // ENOTDIR
constexpr uint32_t kIsDirectory = 21;   // EISDIR

TextView PathOf(const MemoryFile& file) { return held.paths.View().Part(file.pathStart, file.pathSize); }

// The file at `path`; null for none.
const MemoryFile* FindFile(TextView path) {
  for (const MemoryFile& file : held.files) {
    if (PathOf(file) == path) return &file;
  }
  return nullptr;
}

// `path` without the '/' that may end it, as a directory's name is given.
TextView WithoutFinalSlash(TextView path) {
  while (path.size() > 1 && path.back() == '/') path.DropBack(1);
  return path;
}

// The first file below the directory `path`, by its number; files.Size() for
// none, when `path` is no directory.
size_t FirstFileBelow(TextView path) {
  const TextView directory = WithoutFinalSlash(path);
  for (size_t i = 0; i < held.files.Size(); ++i) {
    const TextView filePath = PathOf(held.files[i]);
    if (!directory.empty() && filePath.size() > directory.size() && filePath.StartsWith(directory) &&
        filePath[directory.size()] == '/') {
      return i;
    }
  }
  return held.files.Size();
}

// Why nothing is found at `path`, as Linux says it: a path that goes on
// below a file names nothing within a directory (ENOTDIR), any other nothing
// at all (ENOENT).
uint32_t NothingAt(TextView path) {
  for (size_t slash = path.Find('/'); slash != TextView::kNotFound; slash = path.Find('/', slash + 1)) {
    if (FindFile(path.Part(0, slash)) != nullptr) return kNotDirectory;
  }
  return kNoSuchFile;
}

// Reads the `size` bytes at `bytes` into `content`, as a file of them is read.
ReadOutcome ReadBytes(const char* bytes, size_t size, size_t limit, TextBuffer& content, SystemError& error) {
  size_t at = 0;
  return ReadInChunks(limit, content, error, [&](char* into, size_t room, size_t& got, SystemError&) {
    got = size - at < room ? size - at : room;
    if (got > 0) __builtin_memcpy(into, bytes + at, got);
    at += got;
    return true;
  });
}

}  // namespace

// --- what the page calls -------------------------------------------------------

namespace page {

void AddFile(TextView path, char* content, size_t size) {
  for (MemoryFile& file : held.files) {
    if (PathOf(file) == path) {
      ReleaseBytes(file.content);
      file.content = content;
      file.size = size;
      return;
    }
  }
  held.files.Append(MemoryFile{held.paths.size(), path.size(), content, size});
  held.paths.Append(path);
}

void RemoveFiles() {
  for (MemoryFile& file : held.files) ReleaseBytes(file.content);
  held.files.Clear();
  held.paths.Clear();
}

void StartRun() {
  held.output.Clear();
  held.diagnostics.Clear();
}

TextView CapturedOutput() { return held.output; }
TextView CapturedDiagnostics() { return held.diagnostics; }

}  // namespace page

// --- the system layer ----------------------------------------------------------------

void AppendErrorText(TextBuffer& out, SystemError error) {
  switch (error.code) {
    case kNoSuchFile:
      out.Append("No such file or directory");
      return;
    case kInputOutput:
      out.Append("Input/output error");
      return;
    case kNotDirectory:
      out.Append("Not a directory");
      return;
    case kIsDirectory:
      out.Append("Is a directory");
      return;
    default:
      out.Append("errno ").AppendUnsigned(error.code);
  }
}

bool WriteOutput(TextView text, SystemError& /*error*/) {
  held.output.Append(text);
  return true;
}

void WriteDiagnostic(TextView text) { held.diagnostics.Append(text); }

bool InspectPath(PathName name, FileKind& kind, FileIdentity& identity, SystemError& error) {
  const TextView path = name.text;
  if (const MemoryFile* file = FindFile(path)) {
    kind = FileKind::kRegular;
    identity = FileIdentity{0, static_cast<uint64_t>(file - held.files.begin()), true};
    return true;
  }
  const size_t first = FirstFileBelow(path);
  if (first == held.files.Size()) {
    error.code = NothingAt(path);
    return false;
  }
  // A directory is told apart by its length and the first file below it.
  kind = FileKind::kDirectory;
  identity = FileIdentity{WithoutFinalSlash(path).size(), first, true};
  return true;
}

ReadOutcome ReadWholeFile(PathName name, bool /*regularOnly*/, size_t limit, TextBuffer& content,
                          SystemError& error) {
  const TextView path = name.text;
  if (path.empty()) return ReadBytes(nullptr, 0, limit, content, error);  // standard input: nothing
  if (const MemoryFile* file = FindFile(path)) {
    if (file->content != nullptr) return ReadBytes(file->content, file->size, limit, content, error);
    // Named, but its bytes were not handed over for this run.
    content.Clear();
    error.code = kInputOutput;
    return ReadOutcome::kCannotRead;
  }
  content.Clear();
  // As Linux answers: a directory opens, and its read fails.
  if (FirstFileBelow(path) != held.files.Size()) {
    error.code = kIsDirectory;
    return ReadOutcome::kCannotRead;
  }
  error.code = NothingAt(path);
  return ReadOutcome::kCannotOpen;
}

bool ListDirectory(PathName name, DirectoryListing& listing, SystemError& error) {
  listing.Clear();
  const TextView directory = WithoutFinalSlash(name.text);
  if (FirstFileBelow(directory) == held.files.Size()) {
    error.code = FindFile(directory) != nullptr ? kNotDirectory : NothingAt(directory);
    return false;
  }
  for (const MemoryFile& file : held.files) {
    TextView below = PathOf(file);
    if (below.size() <= directory.size() || !below.StartsWith(directory) || below[directory.size()] != '/') continue;
    below.DropFront(directory.size() + 1);
    const TextView entry = below.Part(0, below.Find('/'));
    bool listed = false;
    for (size_t i = 0; i < listing.Size() && !listed; ++i) listed = listing.NameAt(i) == entry;
    if (!listed && !entry.empty()) listing.Add(entry);
  }
  return true;
}

void JoinPath(TextBuffer& out, TextView directory, TextView name) {
  out.Append(directory);
  if (!directory.empty() && directory.back() != '/') out.Append('/');
  out.Append(name);
}

// --- this processor, processors and libraries: none ----------------------------------

// No file records a speed here, and Wine runs no page.
bool SpeedRecordOfSystem(TextBuffer& /*where*/) { return false; }
bool WineVersion(TextBuffer& /*version*/) { return false; }

bool CanAskThisProcessor(TextBuffer& problem) {
  problem.Append("this build runs in a web page, which can ask no processor: it reads dumps only (--replay PATH)");
  return false;
}

bool ListProcessors(Array<uint32_t>& processors, TextBuffer& problem) {
  processors.Clear();
  problem.Append("cannot read the processors: a web page runs on none of its own");
  return false;
}

bool PinToProcessor(uint32_t processor, TextBuffer& problem) {
  problem.Append("cannot run on processor ").AppendUnsigned(processor).Append(": a web page runs on none of its own");
  return false;
}

void RestoreProcessors() {}

bool OpenLibrary(TextView /*path*/, LoadedLibrary& /*library*/, TextBuffer& /*loaded*/, TextBuffer& problem) {
  problem.Append("not supported here: a web page loads no library");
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
  problem.Append("not supported here: a web page loads no library");
  return false;
}

bool HoldOutput(HeldOutput& /*held*/) { return false; }

void ReleaseOutput(HeldOutput& /*held*/, uint64_t& written, bool& counted) {
  written = 0;
  counted = false;
}

}  // namespace tarnel::tool
