// The speed export's member: cached speed, else the registry, else (for
// Intel processors only) a measurement; normalised to a marketed speed.
#include "speed/speed.h"

#include "detect/decoding.h"
#include "interface/cpu_info.h"
#include "platform/machine.h"
#include "speed/measure.h"
#include "text/bounded_text.h"

namespace tarnel {

namespace {
constexpr uint32_t kOptionsNone = 0;
constexpr uint32_t kSpeedValueSize = 4;

int32_t LittleEndianInt32(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<int32_t>(value);
}
}  // namespace

bool ReadRegistrySpeed(int32_t* mhz) {
  Machine& machine = ActiveMachine();
  RegistryKey key = 0;
  if (machine.RegOpenKey(kLocalMachineRoot, kProcessorZeroKeyPath, kOptionsNone, kKeyRead, &key) !=
      kRegistrySuccess) {
    return false;
  }
  // Cleared once: a value shorter than 4 bytes leaves the upper bytes 0.
  uint8_t data[kSpeedValueSize] = {};
  bool read = false;
  for (const char* valueName : kSpeedValueNames) {
    uint32_t size = kSpeedValueSize;
    if (machine.RegQueryValue(key, valueName, data, &size) == kRegistrySuccess) {
      read = true;
      break;
    }
  }
  machine.RegCloseKey(key);
  if (read) *mhz = LittleEndianInt32(data);
  return read;
}

int32_t QuerySpeed(uint32_t family, uint32_t features) {
  int32_t mhz;
  if (ReadRegistrySpeed(&mhz)) return mhz;
  return static_cast<int32_t>(MeasureFrequency(family, features).normFreq);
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

int32_t CpuInfo::GetProcessorSpeed() {
  const int32_t cached = record.speedMHz.load(std::memory_order_relaxed);
  if (cached > 0) return cached;

  int32_t speed;
  int32_t registryMhz;
  if (ReadRegistrySpeed(&registryMhz)) {
    speed = NormalizeSpeed(registryMhz);
  } else if (!EqualsIgnoringCase(record.vendor, "GenuineIntel")) {
    speed = 0;
  } else {
    speed = NormalizeSpeed(QuerySpeed(GetProcessorFamily(), record.features));
  }
  record.speedMHz.store(speed, std::memory_order_relaxed);
  return speed;
}

}  // namespace tarnel
