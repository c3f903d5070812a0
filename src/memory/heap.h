// Memory for the dump reader and the command-line tool, which read inputs of
// any size. The shipped libraries never link this: they allocate nothing.
// Each platform provides the three functions (linux/heap.cpp over the C
// library, win32/heap.cpp over the process heap, and the test programs
// without a C library over pages of their own).
#pragma once

#include <cstddef>

namespace tarnel {

// A block of at least `size` bytes, never null: a program that runs out of
// memory says so on standard error and ends with status 2, since no caller
// could go on without the block.
void* AllocateBytes(size_t size);
// The block moved or grown to `size` bytes, its contents kept; from null, a new block.
void* ResizeBytes(void* block, size_t size);
// Gives back a block of AllocateBytes or ResizeBytes; null is nothing.
void ReleaseBytes(void* block);

}  // namespace tarnel
