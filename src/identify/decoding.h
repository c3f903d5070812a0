// Decoding of the signature, feature flags and descriptor bytes: pure
// functions of values, and the same applied to a processor record, under the
// names of the exports that return them.
#pragma once

#include <cstdint>

#include "identify/processor_record.h"

namespace tarnel {

constexpr uint32_t kMmxBit = 0x00800000;        // bit 23 of the leaf-1 EDX
constexpr uint32_t k3DNowBit = 0x80000000;      // bit 31 of the leaf-0x80000001 EDX
constexpr uint32_t kTimeStampBit = 0x00000010;  // bit 4 of the leaf-1 EDX

// The four 4-bit fields of a signature. The extended model and family bits
// (19-16, 27-20) are never consulted, so each field is 0 to 15.
constexpr uint32_t SteppingOf(uint32_t signature) { return signature & 0xF; }
constexpr uint32_t ModelOf(uint32_t signature) { return (signature >> 4) & 0xF; }
constexpr uint32_t FamilyOf(uint32_t signature) { return (signature >> 8) & 0xF; }
constexpr uint32_t TypeOf(uint32_t signature) { return (signature >> 12) & 0xF; }

// True when `value` occurs among the first `count` bytes. A value outside
// 0 to 255 never matches, and bytes past `count` are never looked at.
constexpr bool ContainsDescriptor(const uint8_t* descriptors, int32_t count, int32_t value) {
  for (int32_t i = 0; i < count; ++i) {
    if (static_cast<int32_t>(descriptors[i]) == value) return true;
  }
  return false;
}

constexpr uint32_t GetProcessorSignature(const ProcessorRecord& r) { return r.signature; }
constexpr uint32_t GetProcessorFeatures(const ProcessorRecord& r) { return r.features; }
constexpr uint32_t GetProcessorType(const ProcessorRecord& r) { return TypeOf(r.signature); }
constexpr uint32_t GetProcessorFamily(const ProcessorRecord& r) { return FamilyOf(r.signature); }
constexpr uint32_t GetProcessorModel(const ProcessorRecord& r) { return ModelOf(r.signature); }
constexpr uint32_t GetProcessorStepping(const ProcessorRecord& r) { return SteppingOf(r.signature); }
constexpr uint32_t GetMMXSupport(const ProcessorRecord& r) { return r.features & kMmxBit; }
constexpr uint32_t Get3DNowSupport(const ProcessorRecord& r) { return r.extFeatures & k3DNowBit; }
constexpr int32_t HasDescriptor(const ProcessorRecord& r, int32_t value) {
  return ContainsDescriptor(r.descriptors, r.descriptorCount, value) ? 1 : 0;
}

// Copies the vendor string into exactly `length` bytes of `buffer` (the
// bounded copy) and returns `buffer`. A null buffer receives nothing and
// gives back null: copying into it would crash the host.
char* GetVendor(const ProcessorRecord& r, char* buffer, uint32_t length);

}  // namespace tarnel
