// Decoding of the signature, feature flags and descriptor bytes: pure
// functions of values, and the CpuInfo members that apply them to the record.
#pragma once

#include <cstdint>

#include "detect/processor_record.h"
#include "interface/cpu_info.h"

namespace tarnel {

constexpr uint32_t kMmxBit = 0x00800000;       // bit 23 of the leaf-1 EDX
constexpr uint32_t k3DNowBit = 0x80000000;     // bit 31 of the leaf-0x80000001 EDX
constexpr uint32_t kTimeStampBit = 0x00000010; // bit 4 of the leaf-1 EDX

// The four 4-bit fields of a signature. The extended model and family bits
// (19-16, 27-20) are never consulted, so each field is 0 to 15.
constexpr uint32_t SteppingOf(uint32_t signature) { return signature & 0xF; }
constexpr uint32_t ModelOf(uint32_t signature) { return (signature >> 4) & 0xF; }
constexpr uint32_t FamilyOf(uint32_t signature) { return (signature >> 8) & 0xF; }
constexpr uint32_t TypeOf(uint32_t signature) { return (signature >> 12) & 0xF; }

inline uint32_t CpuInfo::GetProcessorSignature() { return record.signature; }
inline uint32_t CpuInfo::GetProcessorFeatures() { return record.features; }
inline uint32_t CpuInfo::GetProcessorType() { return TypeOf(record.signature); }
inline uint32_t CpuInfo::GetProcessorFamily() { return FamilyOf(record.signature); }
inline uint32_t CpuInfo::GetProcessorModel() { return ModelOf(record.signature); }
inline uint32_t CpuInfo::GetProcessorStepping() { return SteppingOf(record.signature); }
inline uint32_t CpuInfo::GetMMXSupport() { return record.features & kMmxBit; }
inline uint32_t CpuInfo::Get3DNowSupport() { return record.extFeatures & k3DNowBit; }

// True when `value` occurs among the first `count` bytes. A value outside
// 0 to 255 never matches, and bytes past `count` are never looked at.
inline bool ContainsDescriptor(const uint8_t* descriptors, int32_t count, int32_t value) {
  for (int32_t i = 0; i < count; ++i) {
    if (static_cast<int32_t>(descriptors[i]) == value) return true;
  }
  return false;
}

inline int32_t CpuInfo::HasDescriptor(int32_t value) {
  return ContainsDescriptor(record.descriptors, record.descriptorCount, value) ? 1 : 0;
}

}  // namespace tarnel
