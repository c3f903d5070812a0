// The registry, read only: where Windows records processor 0's clock speed.
#pragma once

#include <cstdint>

#include "platform/os_vocabulary.h"

namespace tarnel {

class Registry {
 public:
  virtual RegistryStatus OpenKey(RegistryKey root, const char* subKey, uint32_t options, uint32_t access,
                                 RegistryKey* key) = 0;
  // Queries `valueName` into `data`; `*size` is the room offered on entry and
  // the length of the data on success, and `*type` receives the value's type
  // (kRegDword, kRegSz, ...).
  virtual RegistryStatus QueryValue(RegistryKey key, const char* valueName, uint32_t* type, uint8_t* data,
                                    uint32_t* size) = 0;
  virtual RegistryStatus CloseKey(RegistryKey key) = 0;

 protected:
  constexpr Registry() = default;
  ~Registry() = default;
};

}  // namespace tarnel
