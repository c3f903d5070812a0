#include "identify/detection_pass.h"

#include <initializer_list>

#include "identify/name_lookup.h"
#include "identify/vendors/vendor_table.h"
#include "text/bounded_text.h"
#include "text/bytes.h"

namespace tarnel {

namespace {

constexpr uint32_t kSignature80386 = 0x300;
constexpr uint32_t kSignature80486 = 0x400;
constexpr uint32_t kExtendedBase = 0x80000000;
constexpr uint32_t kExtendedFeaturesLeaf = 0x80000001;
constexpr uint32_t kFirstBrandLeaf = 0x80000002;
constexpr uint32_t kLastBrandLeaf = 0x80000004;
constexpr uint32_t kRegisterIgnoredBit = 0x80000000;  // a leaf-2 register with bit 31 set holds nothing
// Every leaf the pass reads answers the same for any ECX; it is asked with
// ECX 0, as CPUID is conventionally called.
constexpr uint32_t kSubLeaf = 0;

// Stores a leaf-2 register's bytes from the most significant down: 3 for EAX
// (its low byte is the execution count, never a descriptor), 4 for the
// others. A register is stored whole or, when it would pass the end, not at all.
void HarvestRegister(uint32_t value, int byteCount, uint8_t* descriptors, int32_t* index) {
  if ((value & kRegisterIgnoredBit) != 0) return;
  if (*index + byteCount > kDescriptorCapacity) return;
  for (int shift = 24; shift > 24 - 8 * byteCount; shift -= 8) {
    descriptors[(*index)++] = static_cast<uint8_t>(value >> shift);
  }
}

// Executes leaf 2 as often as its first execution's count byte says and
// stores the descriptor bytes of every execution.
void HarvestDescriptors(CpuidSource& processor, ProcessorRecord& record) {
  int32_t index = 0;
  uint32_t executions = 0;
  uint32_t executionCount = 1;
  do {
    const CpuidRegisters r = processor.Cpuid(2, kSubLeaf);
    // The count is taken from the first execution, even when bit 31 is set.
    if (executions == 0) executionCount = r.eax & 0xFF;
    HarvestRegister(r.eax, 3, record.descriptors, &index);
    HarvestRegister(r.ebx, 4, record.descriptors, &index);
    HarvestRegister(r.ecx, 4, record.descriptors, &index);
    HarvestRegister(r.edx, 4, record.descriptors, &index);
    ++executions;
  } while (executions < executionCount);
  record.descriptorCount = index;
}

// 48 bytes from three leaves into a 64-byte brand; the last 16 bytes stay
// NUL, so the brand is terminated even when the processor filled all 48.
void ReadBrand(CpuidSource& processor, ProcessorRecord& record) {
  uint8_t brand[kBrandSize] = {};
  uint8_t* slot = brand;
  for (uint32_t leaf = kFirstBrandLeaf; leaf <= kLastBrandLeaf; ++leaf) {
    const CpuidRegisters r = processor.Cpuid(leaf, kSubLeaf);
    for (uint32_t value : {r.eax, r.ebx, r.ecx, r.edx}) {
      StoreLittleEndian32(slot, value);
      slot += 4;
    }
  }
  BoundedCopy(record.brand, reinterpret_cast<const char*>(brand), kBrandSize);
}

}  // namespace

int32_t Is80386(CpuidSource& processor) { return processor.AcBitChangeable() ? 0 : 1; }

ProcessorRecord Detect(CpuidSource& processor) {
  ProcessorRecord record{};  // empty vendor, maxLevel -1, everything else 0

  if (!processor.IdBitChangeable()) {
    record.signature = Is80386(processor) == 1 ? kSignature80386 : kSignature80486;
    LookupProcessorName(record, record.name, kNameSize);
    return record;
  }

  // Leaf 0: the vendor string is EBX, EDX, ECX, each little-endian.
  uint8_t vendor[kVendorSize] = {};
  const CpuidRegisters leaf0 = processor.Cpuid(0, kSubLeaf);
  StoreLittleEndian32(vendor + 0, leaf0.ebx);
  StoreLittleEndian32(vendor + 4, leaf0.edx);
  StoreLittleEndian32(vendor + 8, leaf0.ecx);
  BoundedCopy(record.vendor, reinterpret_cast<const char*>(vendor), kVendorSize);
  record.maxLevel = static_cast<int32_t>(leaf0.eax);

  record.maxExtLevel = ReadsExtendedLeaves(record.vendor) ? processor.Cpuid(kExtendedBase, kSubLeaf).eax : 0;
  if (record.maxExtLevel >= kExtendedFeaturesLeaf) {
    record.extFeatures = processor.Cpuid(kExtendedFeaturesLeaf, kSubLeaf).edx;
  }
  if (record.maxExtLevel >= kLastBrandLeaf) ReadBrand(processor, record);

  if (record.maxLevel >= 1) {
    const CpuidRegisters leaf1 = processor.Cpuid(1, kSubLeaf);
    record.signature = leaf1.eax;
    record.features = leaf1.edx;
  }
  if (record.maxLevel >= 2) HarvestDescriptors(processor, record);

  if (record.brand[0] != '\0') {
    BoundedCopy(record.name, record.brand, kNameSize);
  } else {
    LookupProcessorName(record, record.name, kNameSize);
  }
  return record;
}

}  // namespace tarnel
