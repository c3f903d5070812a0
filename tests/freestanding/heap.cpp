// memory/heap.h for programs without a C library, over anonymous mappings:
// the dump reader and the command-line tool allocate as they read.
//
// A block of up to kLargestClassBytes takes the smallest size class that
// holds it (16 bytes, 32, 64 and so on): it is cut from a chunk of pages and
// goes back to its class's free list when released, for the next block of
// that class. A larger block is a mapping of its own, unmapped when
// released. Every block starts after a header that says which it is, at an
// address aligned for any type.
#include <cstddef>
#include <cstdint>

#include "freestanding/linux_i386.h"
#include "memory/heap.h"

namespace tarnel {

namespace {

using freestanding::kPageSize;

constexpr size_t kHeaderBytes = 16;  // keeps every block 16-byte aligned, as the i386 ABI's largest alignment
constexpr uint32_t kClassCount = 13;  // 16 bytes to 64 KiB
constexpr size_t kSmallestClassBytes = 16;
constexpr size_t kLargestClassBytes = kSmallestClassBytes << (kClassCount - 1);
constexpr size_t kChunkBytes = size_t{1} << 20;  // what one mapping gives the classes
constexpr uint32_t kOwnMapping = 0xFFFFFFFF;     // the class of a block mapped alone

struct alignas(kHeaderBytes) Header {
  size_t capacity;  // bytes the caller may use
  uint32_t sizeClass;  // 0 to kClassCount - 1, or kOwnMapping
};
static_assert(sizeof(Header) == kHeaderBytes, "the header keeps blocks aligned");

// A released block of a class, linked through its first bytes.
struct FreeBlock {
  FreeBlock* next;
};

struct Heap {
  FreeBlock* freeLists[kClassCount];
  char* chunkNext;  // the unused part of the current chunk
  size_t chunkLeft;
};
constinit Heap heap = {};

[[noreturn]] void OutOfMemory() {
  constexpr char kMessage[] = "out of memory\n";
  freestanding::WriteAll(freestanding::kStderr, kMessage, sizeof kMessage - 1);
  freestanding::ExitProcess(2);
}

Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }
void* BlockOf(Header* header) { return header + 1; }

// The smallest class that holds `size` bytes; kClassCount when none does.
uint32_t ClassFor(size_t size) {
  uint32_t sizeClass = 0;
  for (size_t bytes = kSmallestClassBytes; bytes < size; bytes *= 2) {
    if (++sizeClass == kClassCount) break;
  }
  return sizeClass;
}

void* AllocateFromClass(uint32_t sizeClass) {
  const size_t capacity = kSmallestClassBytes << sizeClass;
  if (FreeBlock* reused = heap.freeLists[sizeClass]) {
    heap.freeLists[sizeClass] = reused->next;
    return reused;
  }
  const size_t needed = kHeaderBytes + capacity;
  if (heap.chunkLeft < needed) {
    // What is left of the old chunk is less than the largest class, a few
    // per cent of it; it stays unused.
    void* chunk = freestanding::MapAnonymous(kChunkBytes, freestanding::kProtRead | freestanding::kProtWrite);
    if (chunk == nullptr) OutOfMemory();
    heap.chunkNext = static_cast<char*>(chunk);
    heap.chunkLeft = kChunkBytes;
  }
  auto* header = reinterpret_cast<Header*>(heap.chunkNext);
  heap.chunkNext += needed;
  heap.chunkLeft -= needed;
  header->capacity = capacity;
  header->sizeClass = sizeClass;
  return BlockOf(header);
}

void* AllocateOwnMapping(size_t size) {
  // A size near the end of the address space cannot be mapped at all.
  if (size > SIZE_MAX - kHeaderBytes - kPageSize) OutOfMemory();
  const size_t bytes = (size + kHeaderBytes + kPageSize - 1) / kPageSize * kPageSize;
  void* mapping = freestanding::MapAnonymous(bytes, freestanding::kProtRead | freestanding::kProtWrite);
  if (mapping == nullptr) OutOfMemory();
  auto* header = static_cast<Header*>(mapping);
  header->capacity = bytes - kHeaderBytes;
  header->sizeClass = kOwnMapping;
  return BlockOf(header);
}

}  // namespace

void* AllocateBytes(size_t size) {
  const uint32_t sizeClass = ClassFor(size);
  return sizeClass < kClassCount ? AllocateFromClass(sizeClass) : AllocateOwnMapping(size);
}

void* ResizeBytes(void* block, size_t size) {
  if (block == nullptr) return AllocateBytes(size);
  const Header* header = HeaderOf(block);
  if (size <= header->capacity) return block;  // it fits where it is
  void* moved = AllocateBytes(size);
  __builtin_memcpy(moved, block, header->capacity);
  ReleaseBytes(block);
  return moved;
}

void ReleaseBytes(void* block) {
  if (block == nullptr) return;
  Header* header = HeaderOf(block);
  if (header->sizeClass == kOwnMapping) {
    freestanding::Unmap(header, header->capacity + kHeaderBytes);
    return;
  }
  auto* released = static_cast<FreeBlock*>(block);
  released->next = heap.freeLists[header->sizeClass];
  heap.freeLists[header->sizeClass] = released;
}

}  // namespace tarnel
