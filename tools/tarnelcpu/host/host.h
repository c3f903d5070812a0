// The machine a processor's answers came from, named from what it presents
// (known_hosts.h): the hypervisor bit of leaf 1, the signature of leaf
// 0x40000000, the vendor string and the brand string; and, for the Windows
// tool on this processor, whether Wine runs it. Nothing of it is the
// library's: the exports never ask for any of these.
#pragma once

#include <cstdint>

#include "host/known_hosts.h"
#include "memory/array.h"
#include "platform/cpuid_source.h"
#include "replay/cpuid_dump.h"
#include "report/json.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

constexpr uint32_t kHypervisorLeaf = 0x40000000;
// A hypervisor's range is 256 leaves: a maximum beyond them is none.
constexpr uint32_t kHypervisorLastLeaf = 0x400000FF;

// What a processor presented that can name its host.
struct HostSigns {
  bool hasCpuid = false;
  bool leaf1 = false;            // leaf 1 was there to read
  bool hypervisorBit = false;    // its ECX bit 31
  bool signatureRead = false;    // leaf 0x40000000 was there, and the bit is set or its EAX a maximum in its range
  uint32_t hypervisorMaximum = 0;
  char signature[12] = {};       // its EBX, ECX, EDX
  char vendor[12] = {};
  bool brandRead = false;        // leaves 0x80000002-4 were there to read
  char brand[48] = {};
};

// The rows of kKnownHosts that matched, one for each sign at most.
struct Host {
  HostSigns signs;
  const KnownHost* bySignature = nullptr;
  const KnownHost* byVendor = nullptr;
  const KnownHost* byBrand = nullptr;
  bool underWine = false;  // the Windows tool on this processor only
  FixedText<48> wineVersion;
};

// A processor's leaves, each there to read or not: this processor's, or a
// recording's.
class LeafLookup {
 public:
  // The answer of `leaf` at sub-leaf 0; false when the processor has no such leaf.
  virtual bool Find(uint32_t leaf, CpuidRegisters& registers) = 0;

 protected:
  ~LeafLookup() = default;
};

// This processor: a leaf is there when its range's maximum (leaf 0's EAX,
// 0x80000000's EAX where it is one) reaches it; leaf 0x40000000 is always
// asked, and counts as HostOf says.
class ThisProcessorLeaves final : public LeafLookup {
 public:
  explicit ThisProcessorLeaves(CpuidSource& processor);
  bool Find(uint32_t leaf, CpuidRegisters& registers) override;

 private:
  CpuidSource& processor_;
  bool hasCpuid_;
  uint32_t basicMaximum_ = 0;
  uint32_t extendedMaximum_ = 0;
};

// A recording: a leaf is there when the dump holds it.
class RecordedLeaves final : public LeafLookup {
 public:
  explicit RecordedLeaves(const Array<CpuidEntry>& entries) : entries_(entries) {}
  bool Find(uint32_t leaf, CpuidRegisters& registers) override;

 private:
  const Array<CpuidEntry>& entries_;
};

// The host of a processor without CPUID has nothing to show; otherwise it is
// named by the first row of each sign that matches.
Host HostOf(LeafLookup& leaves, bool hasCpuid);
// This processor's, with Wine where the Windows tool runs under it.
Host HostOfThisProcessor(CpuidSource& processor);

// The Host line's value: the names, then the signs that tell them.
void AppendHostText(TextBuffer& out, const Host& host);
// "host": {...}, on one line.
void AddHostJson(JsonObject& json, const Host& host);

}  // namespace tarnel::tool
