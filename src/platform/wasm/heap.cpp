// The heap of the dump reader and the tool in the page: the C library's
// (wasi-libc's), which grows the module's memory as it needs. When the
// memory can grow no more, the call ends as a program would exit, with
// "out of memory" (stop.h).
#include "memory/heap.h"

#include <cstdlib>

#include "platform/wasm/stop.h"

namespace tarnel {

namespace {
[[noreturn]] void OutOfMemory() { wasm::Stop("out of memory\n"); }
}  // namespace

void* AllocateBytes(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) OutOfMemory();
  return block;
}

void* ResizeBytes(void* block, size_t size) {
  void* moved = std::realloc(block, size == 0 ? 1 : size);
  if (moved == nullptr) OutOfMemory();
  return moved;
}

void ReleaseBytes(void* block) { std::free(block); }

}  // namespace tarnel
