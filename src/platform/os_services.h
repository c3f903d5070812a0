// Operating-system services of the real machine: the registry, the
// high-resolution performance counter and thread priorities. The Windows
// build implements them with the Win32 calls of the same names; the Linux
// build with our own layer over the kernel's interfaces.
#pragma once

#include <cstdint>

#include "platform/os_vocabulary.h"

namespace tarnel::os {

bool QueryPerformanceFrequency(uint64_t* countsPerSecond);
uint64_t QueryPerformanceCounter();

RegistryStatus RegOpenKeyExA(RegistryKey root, const char* subKey, uint32_t options, uint32_t access,
                             RegistryKey* key);
RegistryStatus RegQueryValueExA(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                                uint32_t* size);
RegistryStatus RegCloseKey(RegistryKey key);

ThreadHandle GetCurrentThread();
int32_t GetThreadPriority(ThreadHandle thread);
bool SetThreadPriority(ThreadHandle thread, int32_t priority);
void YieldThread();

}  // namespace tarnel::os
