// The process heap, made of pages: each block has pages of its own, ends
// right before an inaccessible page and is given back to the kernel when
// freed. So a program that writes past a block's end, uses a block after
// freeing it or frees it twice faults at once instead of corrupting the next
// block. A block
// allocated without HEAP_ZERO_MEMORY is filled with kFreshByte, not left as
// the kernel's zeros, so that a program that reads it before writing it
// does not pass here and fail on Windows.
#include "emulated/pe_loader/stand_ins.h"
#include "freestanding/linux_i386.h"

namespace tarnel::pe_loader::stand_in {

namespace {

using freestanding::kPageSize;

// HeapAlloc's flags (winnt.h).
constexpr uint32_t kHeapNoSerialize = 0x01;         // HEAP_NO_SERIALIZE: one thread here anyway
constexpr uint32_t kHeapGenerateExceptions = 0x04;  // HEAP_GENERATE_EXCEPTIONS
constexpr uint32_t kHeapZeroMemory = 0x08;          // HEAP_ZERO_MEMORY
constexpr uint32_t kKnownFlags = kHeapNoSerialize | kHeapGenerateExceptions | kHeapZeroMemory;

constexpr uint32_t kAlignment = 8;  // what HeapAlloc guarantees on 32-bit Windows
constexpr uint8_t kFreshByte = 0xCD;
// Larger than a 32-bit program's heap could hold; such a request fails.
constexpr uint32_t kLargestBlock = 0x40000000;

// Right before each block; its pages start with the header's page.
struct BlockHeader {
  uint32_t magic;
  uint32_t size;         // as asked for
  uint8_t* mapping;      // the block's pages
  uint32_t mappingSize;  // the guard page included
};
static_assert(sizeof(BlockHeader) % kAlignment == 0, "blocks stay aligned");
constexpr uint32_t kBlockMagic = 0x4B4C4248;  // "HBLK"

// The one heap's handle is this object's address, which no other handle has.
constinit char processHeap = 0;

uint32_t ProcessHeapHandle() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&processHeap)); }

uint32_t RoundUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

void CheckHeapAndFlags(const char* function, uint32_t heap, uint32_t flags) {
  if (heap != ProcessHeapHandle()) {
    Stop(": ", function, " was given the heap ", Hex{heap}, ", not the process heap ", Hex{ProcessHeapHandle()});
  }
  if ((flags & ~kKnownFlags) != 0) {
    Stop(": ", function, " with the flags ", Hex{flags}, ", of which this loader knows ", Hex{kKnownFlags});
  }
}

// A block that HeapAlloc gave; anything else ends the process.
BlockHeader* HeaderOf(const char* function, void* block) {
  const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
  auto* header = reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(block) - sizeof(BlockHeader));
  if (address % kAlignment != 0 || header->magic != kBlockMagic) {
    Stop(": ", function, " was given ", Hex{address}, ", which is no block HeapAlloc gave");
  }
  return header;
}

// A new block of `size` bytes, filled with `fill`; nullptr when there is
// no memory for it.
uint8_t* NewBlock(uint32_t size, uint8_t fill) {
  if (size > kLargestBlock) return nullptr;
  const uint32_t withHeader = sizeof(BlockHeader) + RoundUp(size, kAlignment);
  const uint32_t accessible = RoundUp(withHeader, kPageSize);
  const uint32_t mappingSize = accessible + kPageSize;
  auto* mapping = static_cast<uint8_t*>(freestanding::MapAnonymous(mappingSize, freestanding::kProtNone));
  if (mapping == nullptr) return nullptr;
  if (!freestanding::Protect(mapping, accessible, freestanding::kProtRead | freestanding::kProtWrite)) {
    freestanding::Unmap(mapping, mappingSize);
    return nullptr;
  }
  uint8_t* block = mapping + accessible - RoundUp(size, kAlignment);
  auto* header = reinterpret_cast<BlockHeader*>(block - sizeof(BlockHeader));
  *header = {kBlockMagic, size, mapping, mappingSize};
  for (uint32_t i = 0; i < RoundUp(size, kAlignment); ++i) block[i] = fill;
  return block;
}

void DeleteBlock(BlockHeader* header) {
  header->magic = 0;
  freestanding::Unmap(header->mapping, header->mappingSize);
}

void* Failed(const char* function, uint32_t flags, uint32_t size) {
  if (flags & kHeapGenerateExceptions) {
    Stop(": ", function, " of ", size, " bytes failed with HEAP_GENERATE_EXCEPTIONS, and this loader raises none");
  }
  return nullptr;  // HeapAlloc sets no last error
}

}  // namespace

uint32_t WINAPI GetProcessHeap() { return ProcessHeapHandle(); }

void* WINAPI HeapAlloc(uint32_t heap, uint32_t flags, uint32_t size) {
  CheckHeapAndFlags("HeapAlloc", heap, flags);
  uint8_t* block = NewBlock(size, (flags & kHeapZeroMemory) != 0 ? 0 : kFreshByte);
  return block != nullptr ? block : Failed("HeapAlloc", flags, size);
}

void* WINAPI HeapReAlloc(uint32_t heap, uint32_t flags, void* block, uint32_t size) {
  CheckHeapAndFlags("HeapReAlloc", heap, flags);
  if (block == nullptr) return Failed("HeapReAlloc", flags, size);
  BlockHeader* old = HeaderOf("HeapReAlloc", block);
  // The new block always lies elsewhere, so that a program that keeps the
  // old pointer faults here as it may on Windows.
  uint8_t* moved = NewBlock(size, kFreshByte);
  if (moved == nullptr) return Failed("HeapReAlloc", flags, size);  // the old block stays
  const uint32_t kept = old->size < size ? old->size : size;
  const auto* from = static_cast<const uint8_t*>(block);
  for (uint32_t i = 0; i < kept; ++i) moved[i] = from[i];
  if (flags & kHeapZeroMemory) {
    for (uint32_t i = kept; i < size; ++i) moved[i] = 0;
  }
  DeleteBlock(old);
  return moved;
}

int32_t WINAPI HeapFree(uint32_t heap, uint32_t flags, void* block) {
  CheckHeapAndFlags("HeapFree", heap, flags);
  if (block == nullptr) return kTrue;
  DeleteBlock(HeaderOf("HeapFree", block));
  return kTrue;
}

}  // namespace tarnel::pe_loader::stand_in
