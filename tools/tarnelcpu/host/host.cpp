#include "host/host.h"

#include "report/say.h"
#include "text/bytes.h"

namespace tarnel::tool {

namespace {

constexpr uint32_t kFeaturesLeaf = 1;
constexpr uint32_t kHypervisorBit = 0x80000000;  // leaf 1 ECX bit 31
constexpr uint32_t kExtendedBase = 0x80000000;
constexpr uint32_t kExtendedSpan = 0xFFFF;
constexpr uint32_t kFirstBrandLeaf = 0x80000002;
constexpr uint32_t kLastBrandLeaf = 0x80000004;

void StoreRegisters(char* bytes, const CpuidRegisters& r, bool withEax) {
  auto* out = reinterpret_cast<uint8_t*>(bytes);
  if (withEax) {
    StoreLittleEndian32(out, r.eax);
    out += 4;
  }
  StoreLittleEndian32(out, r.ebx);
  StoreLittleEndian32(out + 4, r.ecx);
  StoreLittleEndian32(out + 8, r.edx);
}

// The bytes without the blanks and NULs at either end.
TextView Trimmed(TextView bytes) {
  while (!bytes.empty() && (bytes.front() == ' ' || bytes.front() == '\0')) bytes.DropFront(1);
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.DropBack(1);
  return bytes;
}

// Up to the first NUL, as the pass would copy it.
TextView UpToNul(const char* bytes, size_t size) {
  size_t length = 0;
  while (length < size && bytes[length] != '\0') ++length;
  return TextView(bytes, length);
}

bool Shows(const KnownHost& row, const HostSigns& signs) {
  switch (row.sign) {
    case HostSign::kSignature:
      return signs.signatureRead && Trimmed(TextView(signs.signature, 12)) == Trimmed(row.shows);
    case HostSign::kVendor:
      return TextView(signs.vendor, 12) == TextView(row.shows);
    case HostSign::kBrand: {
      TextView brand = UpToNul(signs.brand, sizeof signs.brand);
      while (!brand.empty() && brand.front() == ' ') brand.DropFront(1);
      return signs.brandRead && brand.StartsWith(row.shows);
    }
  }
  return false;
}

const KnownHost* FirstShown(HostSign sign, const HostSigns& signs) {
  for (const KnownHost& row : kKnownHosts) {
    if (row.sign == sign && Shows(row, signs)) return &row;
  }
  return nullptr;
}

const char* KindName(HostKind kind) { return kind == HostKind::kHypervisor ? "hypervisor" : "emulator"; }
const char* SignName(HostSign sign) {
  return sign == HostSign::kSignature ? "signature" : sign == HostSign::kVendor ? "vendor" : "brand";
}

// "KVM (hypervisor)", each host named once.
void AppendNames(TextBuffer& out, const Host& host) {
  const KnownHost* names[] = {host.bySignature, host.byVendor, host.byBrand};
  bool any = false;
  for (size_t i = 0; i < 3; ++i) {
    bool again = names[i] == nullptr;
    for (size_t j = 0; j < i && !again; ++j) again = names[j] != nullptr && TextView(names[j]->name) == names[i]->name;
    if (again) continue;
    Say(out, any ? ", %s (%s)" : "%s (%s)", names[i]->name, KindName(names[i]->kind));
    any = true;
  }
  if (!any) Say(out, "none named");
}

}  // namespace

ThisProcessorLeaves::ThisProcessorLeaves(CpuidSource& processor)
    : processor_(processor), hasCpuid_(processor.IdBitChangeable()) {
  if (!hasCpuid_) return;
  basicMaximum_ = processor_.Cpuid(0, 0).eax;
  const uint32_t extended = processor_.Cpuid(kExtendedBase, 0).eax;
  // Only an answer in its range is a maximum (a Pentium answers its leaf 1).
  if (extended >= kExtendedBase && extended - kExtendedBase <= kExtendedSpan) extendedMaximum_ = extended;
}

bool ThisProcessorLeaves::Find(uint32_t leaf, CpuidRegisters& registers) {
  if (!hasCpuid_) return false;
  const bool there = leaf == kHypervisorLeaf || (leaf < kExtendedBase ? leaf <= basicMaximum_
                                                                      : extendedMaximum_ != 0 && leaf <= extendedMaximum_);
  if (there) registers = processor_.Cpuid(leaf, 0);
  return there;
}

bool RecordedLeaves::Find(uint32_t leaf, CpuidRegisters& registers) {
  for (const CpuidEntry& entry : entries_) {
    if (entry.leaf == leaf && entry.subLeaf == 0) {
      registers = entry.registers;
      return true;
    }
  }
  return false;
}

Host HostOf(LeafLookup& leaves, bool hasCpuid) {
  Host host;
  HostSigns& signs = host.signs;
  signs.hasCpuid = hasCpuid;
  if (!hasCpuid) return host;
  CpuidRegisters r;
  if (leaves.Find(0, r)) StoreRegisters(signs.vendor, CpuidRegisters{0, r.ebx, r.edx, r.ecx}, false);
  signs.leaf1 = leaves.Find(kFeaturesLeaf, r);
  signs.hypervisorBit = signs.leaf1 && (r.ecx & kHypervisorBit) != 0;
  // Without the bit, only a maximum in the range says the leaf is the
  // hypervisor's: a processor without one answers it as it pleases.
  if (leaves.Find(kHypervisorLeaf, r)) {
    signs.hypervisorMaximum = r.eax;
    signs.signatureRead = signs.hypervisorBit || (r.eax >= kHypervisorLeaf && r.eax <= kHypervisorLastLeaf);
    if (signs.signatureRead) StoreRegisters(signs.signature, r, false);
  }
  signs.brandRead = true;
  for (uint32_t leaf = kFirstBrandLeaf; leaf <= kLastBrandLeaf; ++leaf) {
    if (!leaves.Find(leaf, r)) {
      signs.brandRead = false;
      break;
    }
    StoreRegisters(signs.brand + 16 * (leaf - kFirstBrandLeaf), r, true);
  }
  if (!signs.brandRead) for (char& c : signs.brand) c = '\0';
  host.bySignature = FirstShown(HostSign::kSignature, signs);
  host.byVendor = FirstShown(HostSign::kVendor, signs);
  host.byBrand = FirstShown(HostSign::kBrand, signs);
  return host;
}

void AppendHostText(TextBuffer& out, const Host& host) {
  const HostSigns& signs = host.signs;
  if (host.underWine) Say(out, "Wine %s (wine_get_version); ", host.wineVersion.c_str());
  if (!signs.hasCpuid) {
    Say(out, "none named: no CPUID");
    return;
  }
  AppendNames(out, host);
  if (host.byVendor != nullptr) Say(out, "; vendor %Q", signs.vendor, 12u);
  const TextView brand = UpToNul(signs.brand, sizeof signs.brand);
  if (host.byBrand != nullptr) Say(out, "; brand %Q", brand.data(), static_cast<uint32_t>(brand.size()));
  Say(out, "; leaf 1 ECX[31] %s", !signs.leaf1 ? "not read" : signs.hypervisorBit ? "set" : "clear");
  if (signs.signatureRead) Say(out, "; leaf 0x40000000 %Q, maximum %x", signs.signature, 12u, signs.hypervisorMaximum);
}

void AddHostJson(JsonObject& json, const Host& host) {
  const HostSigns& signs = host.signs;
  TextBuffer value;
  Say(value, "{\"hypervisorBit\": %s, ", !signs.leaf1 ? "null" : signs.hypervisorBit ? "true" : "false");
  if (signs.signatureRead) {
    Say(value, "\"hypervisorSignature\": %J, \"hypervisorMaximum\": %u", signs.signature, 12u,
        signs.hypervisorMaximum);
  } else {
    Say(value, "\"hypervisorSignature\": null, \"hypervisorMaximum\": null");
  }
  Say(value, ", \"named\": [");
  bool first = true;
  for (const KnownHost* row : {host.bySignature, host.byVendor, host.byBrand}) {
    if (row == nullptr) continue;
    Say(value, first ? "{\"name\": %j, \"kind\": %j, \"by\": %j}" : ", {\"name\": %j, \"kind\": %j, \"by\": %j}",
        row->name, KindName(row->kind), SignName(row->sign));
    first = false;
  }
  Say(value, "]");
  if (host.underWine) Say(value, ", \"wine\": %j", host.wineVersion.c_str());
  Say(value, "}");
  json.AddMember("host").Append(value.View());
}

}  // namespace tarnel::tool
