// The heap of the dump reader and the tool on Windows: the process heap,
// which every Windows from 95 on has, so that no C runtime is needed.
#include "memory/heap.h"

#include <windows.h>

namespace tarnel {

namespace {
[[noreturn]] void OutOfMemory() {
  static const char kMessage[] = "out of memory\r\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kMessage, sizeof kMessage - 1, &written, nullptr);
  ExitProcess(2);
}
}  // namespace

void* AllocateBytes(size_t size) {
  void* block = HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
  if (block == nullptr) OutOfMemory();
  return block;
}

void* ResizeBytes(void* block, size_t size) {
  if (block == nullptr) return AllocateBytes(size);
  void* moved = HeapReAlloc(GetProcessHeap(), 0, block, size == 0 ? 1 : size);
  if (moved == nullptr) OutOfMemory();
  return moved;
}

void ReleaseBytes(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace tarnel
