// The detection pass: examines the processor once per process and fills the
// record. It is the CpuInfo constructor's work the first time any export runs.
#include <initializer_list>

#include "detect/decoding.h"
#include "detect/processor_record.h"
#include "interface/cpu_info.h"
#include "platform/machine.h"
#include "text/bounded_text.h"

namespace tarnel {

namespace {

constexpr uint32_t kSignature80386 = 0x300;
constexpr uint32_t kSignature80486 = 0x400;
constexpr uint32_t kExtendedBase = 0x80000000;
constexpr uint32_t kExtendedFeaturesLeaf = 0x80000001;
constexpr uint32_t kFirstBrandLeaf = 0x80000002;
constexpr uint32_t kLastBrandLeaf = 0x80000004;
constexpr uint32_t kRegisterIgnoredBit = 0x80000000;  // a leaf-2 register with bit 31 set holds nothing

// Only these vendors are asked for extended leaves.
constexpr const char* kVendorsWithExtendedLeaves[] = {"AuthenticAMD", "CyrixInstead", "CentaurHauls"};

void StoreLittleEndian(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool AsksForExtendedLeaves(const char* vendor) {
  for (const char* candidate : kVendorsWithExtendedLeaves) {
    if (EqualsIgnoringCase(vendor, candidate)) return true;
  }
  return false;
}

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

}  // namespace

void CpuInfo::DetectOnce() {
  if (detectionClaimed.exchange(1, std::memory_order_acq_rel) == 0) {
    Detect();
    return;
  }
  while (record.detected.load(std::memory_order_acquire) == 0) ActiveMachine().YieldThread();
}

int32_t CpuInfo::Is80386() { return ActiveMachine().AcBitChangeable() ? 0 : 1; }

void CpuInfo::HarvestDescriptors() {
  Machine& machine = ActiveMachine();
  int32_t index = 0;
  uint32_t executions = 0;
  uint32_t executionCount = 1;
  do {
    const CpuidRegisters r = machine.Cpuid(2);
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

void CpuInfo::Detect() {
  Machine& machine = ActiveMachine();

  if (!machine.IdBitChangeable()) {
    record.signature = Is80386() == 1 ? kSignature80386 : kSignature80486;
    record.vendor[0] = '\0';
    record.maxLevel = -1;
    record.maxExtLevel = 0;
    record.features = 0;
    LookupProcessorName(record.name, kNameSize);
    record.detected.store(1, std::memory_order_release);
    return;
  }

  // Leaf 0: the vendor string is EBX, EDX, ECX, each little-endian.
  uint8_t vendor[kVendorSize] = {};
  const CpuidRegisters leaf0 = machine.Cpuid(0);
  StoreLittleEndian(vendor + 0, leaf0.ebx);
  StoreLittleEndian(vendor + 4, leaf0.edx);
  StoreLittleEndian(vendor + 8, leaf0.ecx);
  BoundedCopy(record.vendor, reinterpret_cast<const char*>(vendor), kVendorSize);
  record.maxLevel = static_cast<int32_t>(leaf0.eax);

  record.maxExtLevel = AsksForExtendedLeaves(record.vendor) ? machine.Cpuid(kExtendedBase).eax : 0;

  if (record.maxExtLevel >= kExtendedFeaturesLeaf) {
    record.extFeatures = machine.Cpuid(kExtendedFeaturesLeaf).edx;
  }

  if (record.maxExtLevel >= kLastBrandLeaf) {
    // 48 bytes from three leaves; the last 16 bytes stay NUL, so the brand is
    // terminated even when the processor filled all 48.
    uint8_t brand[kBrandSize] = {};
    uint8_t* slot = brand;
    for (uint32_t leaf = kFirstBrandLeaf; leaf <= kLastBrandLeaf; ++leaf) {
      const CpuidRegisters r = machine.Cpuid(leaf);
      for (uint32_t value : {r.eax, r.ebx, r.ecx, r.edx}) {
        StoreLittleEndian(slot, value);
        slot += 4;
      }
    }
    BoundedCopy(record.brand, reinterpret_cast<const char*>(brand), kBrandSize);
  }

  if (record.maxLevel >= 1) {
    const CpuidRegisters leaf1 = machine.Cpuid(1);
    record.signature = leaf1.eax;
    record.features = leaf1.edx;
  } else {
    record.signature = 0;
    record.features = 0;
  }

  if (record.maxLevel >= 2) HarvestDescriptors();

  if (record.brand[0] != '\0') {
    BoundedCopy(record.name, record.brand, kNameSize);
  } else {
    LookupProcessorName(record.name, kNameSize);
  }

  record.detected.store(1, std::memory_order_release);
}

}  // namespace tarnel
