// The speed export's steps, written once with their trace as a template
// parameter (speed_trace.h). speed.cpp runs them with NoSpeedTrace for the
// libraries; the tool's --explain runs them with a trace that writes down
// the registry's answers, the vendor gate, the measurement's method and
// result, and the normalisation.
#pragma once

#include "identify/decoding.h"
#include "identify/vendors/vendor_table.h"
#include "speed/speed.h"
#include "speed/speed_trace.h"
#include "text/bytes.h"

namespace tarnel {

// Of internal linkage in each file that includes them, as functions of one
// file are: the compiler then folds each into its caller.
namespace {

constexpr uint32_t kOptionsNone = 0;
constexpr uint32_t kSpeedValueSize = 4;

inline SpeedValueBytes BytesOfType(uint32_t type) {
  for (const SpeedValueType& row : kSpeedValueTypes) {
    if (row.type == type) return row.bytes;
  }
  return kUnlistedTypeBytes;
}

// The first `length` bytes, the most significant first.
inline uint32_t LoadBigEndian(const uint8_t* bytes, uint32_t length) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < length; ++i) value = (value << 8) | bytes[i];
  return value;
}

// The number in a value of `type` whose `length` bytes (at most 4) lie at the
// start of a zeroed 4-byte buffer; false when the type holds none.
inline bool NumberInValue(uint32_t type, const uint8_t* data, uint32_t length, int32_t* number) {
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

// Whether the vendor's clock is measured when the registry holds no speed.
template <class Trace>
bool IsMeasured(const char* vendor, Trace& trace) {
  const VendorRow* row = FindVendor(vendor);
  const bool measured = row != nullptr && row->measuredForSpeed;
  trace.Vendor(row);
  trace.Step(measured ? SpeedStep::kMeasured : SpeedStep::kNotMeasured);
  return measured;
}

// ReadRegistrySpeed (speed.h), telling `trace` what each query gave.
template <class Trace>
bool ReadRegistrySpeedTraced(Registry& registry, int32_t* mhz, Trace& trace) {
  RegistryKey key = 0;
  if (registry.OpenKey(kLocalMachineRoot, kProcessorZeroKeyPath, kOptionsNone, kKeyRead, &key) !=
      kRegistrySuccess) {
    trace.Step(SpeedStep::kKeyNotOpened);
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
    if (registry.QueryValue(key, valueName, &type, data, &size) != kRegistrySuccess) {
      trace.RegistryQuery(valueName, false, type, size, false, 0);
      continue;
    }
    const uint32_t length = size < kSpeedValueSize ? size : kSpeedValueSize;  // never past the buffer
    const bool holdsNumber = NumberInValue(type, data, length, &number);
    trace.RegistryQuery(valueName, true, type, size, holdsNumber, number);
    if (holdsNumber) {
      read = true;
      break;
    }
  }
  registry.CloseKey(key);
  if (!read) trace.Step(SpeedStep::kNoValueRead);
  if (read) *mhz = number;
  return read;
}

// NormalizeSpeed (speed.h), telling `trace` what it made of `raw`.
template <class Trace>
int32_t NormalizeSpeedTraced(int32_t raw, Trace& trace) {
  if (raw <= 0) {
    trace.Normalized(raw, 0, 0);
    return 0;
  }
  for (int32_t standard : StandardSpeeds) {
    // |raw - standard| / raw <= tolerance, multiplied out: the deviation is
    // relative to the speed given, not to the entry. Both products are exact
    // in 64 bits for every 32-bit speed.
    const uint64_t deviation = static_cast<uint64_t>(raw > standard ? raw - standard : standard - raw);
    const uint64_t tolerance = standard <= kLowSpeedCeiling ? kLowSpeedTolerancePermille : kHighSpeedTolerancePermille;
    if (deviation * 1000 <= tolerance * static_cast<uint64_t>(raw)) {
      trace.Normalized(raw, standard, static_cast<uint32_t>(tolerance));
      return standard;
    }
  }
  trace.Normalized(raw, raw, 0);
  return raw;
}

// The steps' calls of one another: the libraries' functions (speed.cpp,
// measure.cpp), or the traced steps where a trace records.
template <class Trace>
bool ReadRegistry(Registry& registry, int32_t* mhz, Trace& trace) {
  if constexpr (Trace::kRecords) {
    return ReadRegistrySpeedTraced(registry, mhz, trace);
  } else {
    return ReadRegistrySpeed(registry, mhz);
  }
}

template <class Trace>
int32_t Normalize(int32_t raw, Trace& trace) {
  if constexpr (Trace::kRecords) {
    return NormalizeSpeedTraced(raw, trace);
  } else {
    return NormalizeSpeed(raw);
  }
}

// QuerySpeed (speed.h), telling `trace` where the speed came from.
template <class Trace>
int32_t QuerySpeedTraced(Registry& registry, Clock& clock, Scheduler& scheduler, uint32_t family, uint32_t features,
                         Trace& trace) {
  int32_t mhz;
  if (ReadRegistry(registry, &mhz, trace)) return mhz;
  const FreqInfo measured = MeasureFrequency(clock, scheduler, family, features);
  trace.Measured(MethodFor(family, features), measured);
  return static_cast<int32_t>(measured.normFreq);
}

// GetProcessorSpeed (speed.h), telling `trace` every step.
template <class Trace>
int32_t GetProcessorSpeedTraced(const ProcessorRecord& record, Registry& registry, Clock& clock, Scheduler& scheduler,
                                SpeedCache& cache, Trace& trace) {
  const int32_t cached = cache.load(std::memory_order_relaxed);
  if (cached > 0) {
    trace.Cached(cached);
    return cached;
  }

  // 0, which normalises to 0, when the registry has no speed and the vendor
  // is not measured.
  int32_t raw = 0;
  if (!ReadRegistry(registry, &raw, trace) && IsMeasured(record.vendor, trace)) {
    if constexpr (Trace::kRecords) {
      raw = QuerySpeedTraced(registry, clock, scheduler, GetProcessorFamily(record), record.features, trace);
    } else {
      raw = QuerySpeed(registry, clock, scheduler, GetProcessorFamily(record), record.features);
    }
  }
  const int32_t speed = Normalize(raw, trace);
  cache.store(speed, std::memory_order_relaxed);
  return speed;
}

}  // namespace

}  // namespace tarnel
