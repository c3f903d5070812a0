// The tool's entry points in the page's WebAssembly module: the page's
// script (page/worker.js) hands it files and an argument list, runs the
// tool's own command line on them, and reads back what it wrote to standard
// output and standard error. Nothing is imported: the module reaches
// nothing but its own memory.
//
// A run the heap could not serve ends in a trap (platform/wasm/stop.h); the
// page then reads the message the run left and starts a new instance.
#include <cstddef>
#include <cstdint>

#include "commands/dump_input.h"
#include "memory/array.h"
#include "memory/heap.h"
#include "platform/wasm/stop.h"
#include "system/page_files.h"
#include "tool.h"

#define TARNEL_PAGE_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// What one run left for the page, at a fixed place it reads after each run.
struct RunResult {
  int32_t status;
  const char* output;
  uint32_t outputSize;
  const char* diagnostics;
  uint32_t diagnosticsSize;
  const char* stopMessage;  // after a trap, the message of the Stop that made it, or null
};
constinit RunResult result = {};

void Captured(RunResult& run) {
  const tarnel::TextView output = tarnel::tool::page::CapturedOutput();
  const tarnel::TextView diagnostics = tarnel::tool::page::CapturedDiagnostics();
  run.output = output.data();
  run.outputSize = static_cast<uint32_t>(output.size());
  run.diagnostics = diagnostics.data();
  run.diagnosticsSize = static_cast<uint32_t>(diagnostics.size());
}

}  // namespace

// A block of `size` bytes for the page to fill: a file's path or its bytes,
// or an argument list.
TARNEL_PAGE_EXPORT(tarnel_page_allocate) void* PageAllocate(size_t size) { return tarnel::AllocateBytes(size); }
TARNEL_PAGE_EXPORT(tarnel_page_release) void PageRelease(void* block) { tarnel::ReleaseBytes(block); }

// The most bytes of a file that any run reads: the page hands over no more
// of a larger one, which the tool then reports as too large all the same.
TARNEL_PAGE_EXPORT(tarnel_page_largest_read) size_t PageLargestRead() { return tarnel::tool::kMaxDumpBytes + 1; }

// The file `path` (its `pathSize` bytes, in a block the call gives back) with
// `size` bytes at `content`, a block that the module keeps; or with null for
// content, a file whose bytes are not held now (system/page_files.h).
TARNEL_PAGE_EXPORT(tarnel_page_add_file) void PageAddFile(char* path, size_t pathSize, char* content, size_t size) {
  tarnel::tool::page::AddFile(tarnel::TextView(path, pathSize), content, size);
  tarnel::ReleaseBytes(path);
}
TARNEL_PAGE_EXPORT(tarnel_page_remove_files) void PageRemoveFiles() { tarnel::tool::page::RemoveFiles(); }

// Runs the tool's command line: `size` bytes at `arguments` (a block the
// call gives back), each argument ended by a NUL, the program's name first.
// Returns where the result lies; its texts stay until the next run.
TARNEL_PAGE_EXPORT(tarnel_page_run) const RunResult* PageRun(char* arguments, size_t size) {
  tarnel::wasm::ForgetStop();
  tarnel::tool::page::StartRun();
  tarnel::Array<char*> argv;
  for (size_t at = 0; at < size;) {
    argv.Append(arguments + at);
    while (at < size && arguments[at] != '\0') ++at;
    ++at;
  }
  const int argc = static_cast<int>(argv.Size());
  argv.Append(nullptr);
  result.status = tarnel::tool::RunTool(argc, argv.begin());
  tarnel::ReleaseBytes(arguments);
  Captured(result);
  result.stopMessage = nullptr;
  return &result;
}

// After a run that trapped: what it had written, and the message it stopped
// with (null when the trap was no Stop of ours).
TARNEL_PAGE_EXPORT(tarnel_page_stopped_run) const RunResult* PageStoppedRun() {
  result.status = 2;
  Captured(result);
  result.stopMessage = tarnel::wasm::StopMessage();
  return &result;
}
