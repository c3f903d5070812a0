// The heap of the dump reader and the tool on Linux: the C library's.
#include "memory/heap.h"

#include <cstdio>
#include <cstdlib>

namespace tarnel {

namespace {
[[noreturn]] void OutOfMemory() {
  std::fputs("out of memory\n", stderr);
  std::exit(2);
}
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
