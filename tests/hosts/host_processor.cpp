#include "host_processor.h"

#include <cpuid.h>

#include <cstring>

namespace tarnel::hosts {

namespace {

constexpr uint32_t kExtendedBase = 0x80000000;
constexpr uint32_t kExtendedFeaturesLeaf = 0x80000001;
constexpr uint32_t kFirstBrandLeaf = 0x80000002;
constexpr uint32_t kLastBrandLeaf = 0x80000004;

struct Registers {
  uint32_t eax, ebx, ecx, edx;
};

Registers Cpuid(uint32_t leaf) {
  Registers r{};
  __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The row of the library's vendor table, compared as the library compares:
// the host reads the table, not the library's code that walks it.
const VendorRow* VendorRowOf(const std::string& vendor) {
  for (const VendorRow& row : kVendors) {
    if (SameVendor(vendor, row.vendor)) return &row;
  }
  return nullptr;
}

void AppendRegister(std::string* text, uint32_t value) {
  for (int byte = 0; byte < 4; ++byte) text->push_back(static_cast<char>(value >> (8 * byte)));
}

}  // namespace

bool SameVendor(const std::string& vendor, const char* other) {
  if (vendor.size() != std::strlen(other)) return false;
  for (size_t i = 0; i < vendor.size(); ++i) {
    if (AsciiLower(vendor[i]) != AsciiLower(other[i])) return false;
  }
  return true;
}

HostProcessor ReadHostProcessor() {
  HostProcessor p;
  const Registers leaf0 = Cpuid(0);
  AppendRegister(&p.vendor, leaf0.ebx);
  AppendRegister(&p.vendor, leaf0.edx);
  AppendRegister(&p.vendor, leaf0.ecx);
  p.vendor.resize(std::strlen(p.vendor.c_str()));  // a vendor with a NUL inside ends there
  p.maxLevel = static_cast<int32_t>(leaf0.eax);

  p.vendorRow = VendorRowOf(p.vendor);
  p.asksExtendedLeaves = p.vendorRow != nullptr && p.vendorRow->readsExtendedLeaves;
  if (p.asksExtendedLeaves) p.maxExtLevel = Cpuid(kExtendedBase).eax;
  if (p.maxExtLevel >= kExtendedFeaturesLeaf) p.extFeatures = Cpuid(kExtendedFeaturesLeaf).edx;
  if (p.maxExtLevel >= kLastBrandLeaf) {
    for (uint32_t leaf = kFirstBrandLeaf; leaf <= kLastBrandLeaf; ++leaf) {
      const Registers r = Cpuid(leaf);
      for (uint32_t value : {r.eax, r.ebx, r.ecx, r.edx}) AppendRegister(&p.brand, value);
    }
    p.brand.resize(std::strlen(p.brand.c_str()));  // 48 characters at most, up to the first NUL
  }

  // Leaf 1 only when leaf 0 reports it, compared as signed.
  if (p.maxLevel >= 1) {
    const Registers leaf1 = Cpuid(1);
    p.signature = leaf1.eax;
    p.features = leaf1.edx;
  }
  return p;
}

}  // namespace tarnel::hosts
