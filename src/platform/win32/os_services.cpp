// The Windows build's services: the Win32 calls themselves.
#include "platform/os_services.h"

#include <windows.h>

namespace tarnel::os {

namespace {
HKEY AsHkey(RegistryKey key) { return reinterpret_cast<HKEY>(key); }
HANDLE AsHandle(ThreadHandle thread) { return reinterpret_cast<HANDLE>(thread); }
}  // namespace

bool QueryPerformanceFrequency(uint64_t* countsPerSecond) {
  LARGE_INTEGER frequency;
  if (!::QueryPerformanceFrequency(&frequency)) return false;
  *countsPerSecond = static_cast<uint64_t>(frequency.QuadPart);
  return true;
}

uint64_t QueryPerformanceCounter() {
  LARGE_INTEGER count;
  ::QueryPerformanceCounter(&count);
  return static_cast<uint64_t>(count.QuadPart);
}

RegistryStatus RegOpenKeyExA(RegistryKey root, const char* subKey, uint32_t options, uint32_t access,
                             RegistryKey* key) {
  HKEY opened = nullptr;
  const LONG status = ::RegOpenKeyExA(AsHkey(root), subKey, options, access, &opened);
  *key = reinterpret_cast<RegistryKey>(opened);
  return status;
}

RegistryStatus RegQueryValueExA(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                                uint32_t* size) {
  DWORD room = *size;
  DWORD valueType = REG_NONE;
  const LONG status = ::RegQueryValueExA(AsHkey(key), valueName, nullptr, &valueType, data, &room);
  *size = room;
  if (type != nullptr) *type = valueType;
  return status;
}

RegistryStatus RegCloseKey(RegistryKey key) { return ::RegCloseKey(AsHkey(key)); }

ThreadHandle GetCurrentThread() { return reinterpret_cast<ThreadHandle>(::GetCurrentThread()); }
int32_t GetThreadPriority(ThreadHandle thread) { return ::GetThreadPriority(AsHandle(thread)); }
bool SetThreadPriority(ThreadHandle thread, int32_t priority) {
  return ::SetThreadPriority(AsHandle(thread), priority) != 0;
}

// Sleep(1) rather than Sleep(0): the thread being waited for may run at a
// lower priority than the waiter, and Sleep(0) would not give way to it.
void YieldThread() { ::Sleep(1); }

}  // namespace tarnel::os
