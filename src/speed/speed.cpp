#include "speed/speed.h"

#include "record/decoding.h"
#include "vendors/vendor_table.h"
#include "speed/measure.h"
#include "text/bytes.h"

namespace tarnel {

namespace {

constexpr uint32_t kOptionsNone = 0;
constexpr uint32_t kSpeedValueSize = 4;

// A speed stored as text ("200") is no number of MHz: read as one, its bytes
// would give millions. Such a value counts as absent.
bool IsStringType(uint32_t type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

bool IsMeasured(const char* vendor) {
  const VendorRow* row = FindVendor(vendor);
  return row != nullptr && row->measuredForSpeed;
}

}  // namespace

bool ReadRegistrySpeed(Machine& machine, int32_t* mhz) {
  RegistryKey key = 0;
  if (machine.RegOpenKey(kLocalMachineRoot, kProcessorZeroKeyPath, kOptionsNone, kKeyRead, &key) !=
      kRegistrySuccess) {
    return false;
  }
  // Cleared for every query: a value shorter than 4 bytes leaves the upper
  // bytes 0, and a value passed over leaves nothing behind.
  uint8_t data[kSpeedValueSize];
  bool read = false;
  for (const char* valueName : kSpeedValueNames) {
    for (uint8_t& byte : data) byte = 0;
    uint32_t size = kSpeedValueSize;
    uint32_t type = kRegNone;
    if (machine.RegQueryValue(key, valueName, &type, data, &size) == kRegistrySuccess && !IsStringType(type)) {
      read = true;
      break;
    }
  }
  machine.RegCloseKey(key);
  if (read) *mhz = static_cast<int32_t>(LoadLittleEndian32(data));
  return read;
}

int32_t QuerySpeed(Machine& machine, uint32_t family, uint32_t features) {
  int32_t mhz;
  if (ReadRegistrySpeed(machine, &mhz)) return mhz;
  return static_cast<int32_t>(MeasureFrequency(machine, family, features).normFreq);
}

int32_t NormalizeSpeed(int32_t raw) {
  if (raw <= 0) return 0;
  for (int32_t standard : StandardSpeeds) {
    // |raw - standard| / raw <= tolerance, multiplied out: the deviation is
    // relative to the speed given, not to the entry. Both products are exact
    // in 64 bits for every 32-bit speed.
    const uint64_t deviation = static_cast<uint64_t>(raw > standard ? raw - standard : standard - raw);
    const uint64_t tolerance = standard <= kLowSpeedCeiling ? kLowSpeedTolerancePermille : kHighSpeedTolerancePermille;
    if (deviation * 1000 <= tolerance * static_cast<uint64_t>(raw)) return standard;
  }
  return raw;
}

int32_t GetProcessorSpeed(const ProcessorRecord& record, Machine& machine, SpeedCache& cache) {
  const int32_t cached = cache.load(std::memory_order_relaxed);
  if (cached > 0) return cached;

  int32_t speed;
  int32_t registryMhz;
  if (ReadRegistrySpeed(machine, &registryMhz)) {
    speed = NormalizeSpeed(registryMhz);
  } else if (!IsMeasured(record.vendor)) {
    speed = 0;
  } else {
    speed = NormalizeSpeed(QuerySpeed(machine, GetProcessorFamily(record), record.features));
  }
  cache.store(speed, std::memory_order_relaxed);
  return speed;
}

}  // namespace tarnel
