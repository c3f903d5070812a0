#include "speed/speed.h"

#include "identify/decoding.h"
#include "identify/vendors/vendor_table.h"
#include "speed/measure.h"
#include "text/bytes.h"

namespace tarnel {

namespace {

constexpr uint32_t kOptionsNone = 0;
constexpr uint32_t kSpeedValueSize = 4;

SpeedValueBytes BytesOfType(uint32_t type) {
  for (const SpeedValueType& row : kSpeedValueTypes) {
    if (row.type == type) return row.bytes;
  }
  return kUnlistedTypeBytes;
}

// The first `length` bytes, the most significant first.
uint32_t LoadBigEndian(const uint8_t* bytes, uint32_t length) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < length; ++i) value = (value << 8) | bytes[i];
  return value;
}

// The number in a value of `type` whose `length` bytes (at most 4) lie at the
// start of a zeroed 4-byte buffer; false when the type holds none.
bool NumberInValue(uint32_t type, const uint8_t* data, uint32_t length, int32_t* number) {
  switch (BytesOfType(type)) {
    case SpeedValueBytes::kLittleEndian:
      *number = static_cast<int32_t>(LoadLittleEndian32(data));
      return true;
    case SpeedValueBytes::kBigEndian:
      *number = static_cast<int32_t>(LoadBigEndian(data, length));
      return true;
    case SpeedValueBytes::kNoNumber:
      break;
  }
  return false;
}

bool IsMeasured(const char* vendor) {
  const VendorRow* row = FindVendor(vendor);
  return row != nullptr && row->measuredForSpeed;
}

}  // namespace

bool ReadRegistrySpeed(Registry& registry, int32_t* mhz) {
  RegistryKey key = 0;
  if (registry.OpenKey(kLocalMachineRoot, kProcessorZeroKeyPath, kOptionsNone, kKeyRead, &key) !=
      kRegistrySuccess) {
    return false;
  }
  // Cleared for every query: a value shorter than 4 bytes leaves the upper
  // bytes 0, and a value passed over leaves nothing behind.
  uint8_t data[kSpeedValueSize];
  int32_t number = 0;
  bool read = false;
  for (const char* valueName : kSpeedValueNames) {
    for (uint8_t& byte : data) byte = 0;
    uint32_t size = kSpeedValueSize;
    uint32_t type = kRegNone;
    if (registry.QueryValue(key, valueName, &type, data, &size) != kRegistrySuccess) continue;
    const uint32_t length = size < kSpeedValueSize ? size : kSpeedValueSize;  // never past the buffer
    if (NumberInValue(type, data, length, &number)) {
      read = true;
      break;
    }
  }
  registry.CloseKey(key);
  if (read) *mhz = number;
  return read;
}

int32_t QuerySpeed(Registry& registry, Clock& clock, Scheduler& scheduler, uint32_t family, uint32_t features) {
  int32_t mhz;
  if (ReadRegistrySpeed(registry, &mhz)) return mhz;
  return static_cast<int32_t>(MeasureFrequency(clock, scheduler, family, features).normFreq);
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

int32_t GetProcessorSpeed(const ProcessorRecord& record, Registry& registry, Clock& clock, Scheduler& scheduler,
                          SpeedCache& cache) {
  const int32_t cached = cache.load(std::memory_order_relaxed);
  if (cached > 0) return cached;

  // 0, which normalises to 0, when the registry has no speed and the vendor
  // is not measured.
  int32_t raw = 0;
  if (!ReadRegistrySpeed(registry, &raw) && IsMeasured(record.vendor)) {
    raw = QuerySpeed(registry, clock, scheduler, GetProcessorFamily(record), record.features);
  }
  const int32_t speed = NormalizeSpeed(raw);
  cache.store(speed, std::memory_order_relaxed);
  return speed;
}

}  // namespace tarnel
