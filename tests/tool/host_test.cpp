// The host named from what a processor presents: every row of the table of
// known hosts names its host from its own sign, the signatures as the
// hypervisors give them (NULs where the sources write blanks), and the
// signs that must not count: a leaf 0x40000000 without the hypervisor bit
// whose EAX is no maximum in its range, a brand that only contains a known
// start, a vendor that differs in a byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/host.h"
#include "platform/simulated/simulated_machine.h"
#include "text/bytes.h"

namespace tarnel::tool {
namespace {

constexpr uint32_t kHypervisorBit = 0x80000000;

// 12 bytes as EBX, ECX, EDX of leaf 0x40000000.
void Signature(SimulatedMachine& m, const char* bytes12, uint32_t maximum) {
  uint8_t b[12];
  std::memcpy(b, bytes12, 12);
  m.SetLeaf(0x40000000, maximum, LoadLittleEndian32(b), LoadLittleEndian32(b + 4), LoadLittleEndian32(b + 8));
}

// A processor with leaf 1 and the brand leaves, the hypervisor bit as given.
void Processor(SimulatedMachine& m, const char* vendor, bool hypervisorBit) {
  m.SetVendor(vendor, 1);
  m.SetLeaf(1, 0x00050657, 0, hypervisorBit ? kHypervisorBit : 0, 0x00800000);
  m.SetLeaf(0x80000000, 0x80000004, 0, 0, 0);
}

Host HostOfMachine(SimulatedMachine& m) {
  ThisProcessorLeaves leaves(m);
  return HostOf(leaves, m.IdBitChangeable());
}

std::string Named(const Host& host) {
  std::string names;
  for (const KnownHost* row : {host.bySignature, host.byVendor, host.byBrand}) {
    if (row != nullptr) names += std::string(names.empty() ? "" : ", ") + row->name;
  }
  return names;
}

std::string Line(const Host& host) {
  TextBuffer out;
  AppendHostText(out, host);
  return out.c_str();
}

// The shown bytes, NUL-padded to 12.
std::string Padded(const char* shows) {
  std::string bytes(shows);
  bytes.resize(12, '\0');
  return bytes;
}

TEST(KnownHosts, EveryRowNamesItsHostFromItsOwnSign) {
  for (const KnownHost& row : kKnownHosts) {
    SimulatedMachine m;
    switch (row.sign) {
      case HostSign::kSignature:
        Processor(m, "GenuineIntel", true);
        Signature(m, Padded(row.shows).c_str(), 0x40000001);
        break;
      case HostSign::kVendor:
        Processor(m, row.shows, false);
        break;
      case HostSign::kBrand:
        Processor(m, "GenuineIntel", false);
        m.SetBrand((std::string("   ") + row.shows + "x").c_str());
        break;
    }
    const Host host = HostOfMachine(m);
    const KnownHost* named = row.sign == HostSign::kSignature ? host.bySignature
                             : row.sign == HostSign::kVendor  ? host.byVendor
                                                              : host.byBrand;
    // The first row of the same text may name it, as the two of Parallels do.
    ASSERT_NE(named, nullptr) << row.shows;
    EXPECT_STREQ(named->name, row.name) << row.shows;
  }
}

struct HostCase {
  const char* name;
  const char* vendor;
  bool hypervisorBit;
  const char* signature;  // 12 bytes, or null for no leaf 0x40000000 answer
  uint32_t maximum;
  const char* brand;      // null: none
  std::string named;
  std::string line;       // the Host line's value
};

// clang-format off
const HostCase kCases[] = {
    {"KVM as KVM gives it", "AuthenticAMD", true, "KVMKVMKVM\0\0\0", 0x40000001, nullptr, "KVM",
     "KVM (hypervisor); leaf 1 ECX[31] set; leaf 0x40000000 \"KVMKVMKVM\\x00\\x00\\x00\", maximum 0x40000001"},
    {"KVM as some sources write it", "AuthenticAMD", true, " KVMKVMKVM  ", 0x40000001, nullptr, "KVM", ""},
    {"Hyper-V", "GenuineIntel", true, "Microsoft Hv", 0x4000000B, nullptr, "Hyper-V", ""},
    {"Parallels", "GenuineIntel", true, "prl hyperv  ", 0x40000010, nullptr, "Parallels", ""},
    {"Parallels with its words turned round", "GenuineIntel", true, " lrpepyh  vr", 0x40000010, nullptr, "Parallels", ""},
    {"QNX", "GenuineIntel", true, "QNXQVMBSQG\0\0", 0x40000001, nullptr, "QNX Hypervisor", ""},
    {"FEX, an emulator by its signature", "GenuineIntel", true, "FEXIFEXIEMU\0", 0x40000001, nullptr, "FEX",
     "FEX (emulator); leaf 1 ECX[31] set; leaf 0x40000000 \"FEXIFEXIEMU\\x00\", maximum 0x40000001"},
    {"a signature without the bit, its EAX a maximum in the range", "GenuineIntel", false, "VMwareVMware", 0x40000010,
     nullptr, "VMware", ""},
    {"without the bit, an EAX beyond the range is no signature", "GenuineIntel", false, "VMwareVMware", 0x00000016,
     nullptr, "", "none named; leaf 1 ECX[31] clear"},
    {"with the bit, an unknown signature names none", "GenuineIntel", true, "NotAKnownOne", 0x40000001, nullptr, "",
     "none named; leaf 1 ECX[31] set; leaf 0x40000000 \"NotAKnownOne\", maximum 0x40000001"},
    {"the bit without a leaf 0x40000000", "AuthenticAMD", true, nullptr, 0, nullptr, "",
     "none named; leaf 1 ECX[31] set; leaf 0x40000000 \"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\", maximum 0x00000000"},
    {"Windows on ARM by its vendor", "Virtual CPU ", false, nullptr, 0, nullptr, "Windows on ARM",
     "Windows on ARM (emulator); vendor \"Virtual CPU \"; leaf 1 ECX[31] clear"},
    {"a vendor one byte off", "Virtual CPU!", false, nullptr, 0, nullptr, "", ""},
    {"Rosetta 2 by its brand", "GenuineIntel", false, nullptr, 0, "VirtualApple @ 2.50GHz processor", "Rosetta 2",
     "Rosetta 2 (emulator); brand \"VirtualApple @ 2.50GHz processor\"; leaf 1 ECX[31] clear"},
    {"box64 by its brand, right-aligned", "GenuineIntel", false, nullptr, 0,
     "                   Box64 on Cortex-A76 @2.40 GHz", "box64", ""},
    {"a brand that holds a known start further in", "GenuineIntel", false, nullptr, 0, "My Box64 on a desk", "", ""},
    {"a real processor", "GenuineIntel", false, nullptr, 0, "Intel(R) Core(TM) i7", "",
     "none named; leaf 1 ECX[31] clear"},
};
// clang-format on

TEST(HostOf, NamesTheHostFromWhatTheProcessorPresents) {
  for (const HostCase& c : kCases) {
    SimulatedMachine m;
    Processor(m, c.vendor, c.hypervisorBit);
    if (c.signature != nullptr) Signature(m, c.signature, c.maximum);
    if (c.brand != nullptr) m.SetBrand(c.brand);
    const Host host = HostOfMachine(m);
    EXPECT_EQ(Named(host), c.named) << c.name;
    if (!c.line.empty()) {
      EXPECT_EQ(Line(host), c.line) << c.name;
    }
  }
}

TEST(HostOf, NothingWithoutCpuid) {
  SimulatedMachine m;
  m.idBitChangeable = false;
  const Host host = HostOfMachine(m);
  EXPECT_EQ(Line(host), "none named: no CPUID");
  EXPECT_EQ(m.CpuidTotal(), 0u);
}

TEST(HostOf, ARecordingShowsWhatItHolds) {
  // leaf 0 ("GenuineIntel"), leaf 1 with the bit, and Xen's signature.
  Array<CpuidEntry> entries;
  entries.Append(CpuidEntry{0, 0, {1, 0x756E6547, 0x6C65746E, 0x49656E69}});
  entries.Append(CpuidEntry{1, 0, {0x306C3, 0, kHypervisorBit, 0}});
  entries.Append(CpuidEntry{0x40000000, 0, {0x40000004, 0x566E6558, 0x65584D4D, 0x4D4D566E}});
  RecordedLeaves recorded(entries);
  const Host host = HostOf(recorded, true);
  EXPECT_EQ(Named(host), "Xen");
  // A recording without the leaf shows the bit alone.
  entries.Truncate(2);
  RecordedLeaves withoutIt(entries);
  EXPECT_EQ(Line(HostOf(withoutIt, true)), "none named; leaf 1 ECX[31] set");
}

}  // namespace
}  // namespace tarnel::tool
