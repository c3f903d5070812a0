// The detection pass and the name lookup, written once with their trace as
// a template parameter (pass_trace.h). detection_pass.cpp and
// name_lookup.cpp run them with NoPassTrace for the libraries; the tool's
// --explain runs them with a trace that writes down every branch taken, so
// that its reasons come from the code that decided and from no copy of it.
#pragma once

#include <initializer_list>

#include "identify/decoding.h"
#include "identify/pass_trace.h"
#include "identify/processor_record.h"
#include "identify/vendors/vendor_table.h"
#include "platform/cpuid_source.h"
#include "text/bounded_text.h"
#include "text/bytes.h"

namespace tarnel {

int32_t Is80386(CpuidSource& processor);
int32_t LookupProcessorName(const ProcessorRecord& record, char* destination, uint32_t size);

// Of internal linkage in each file that includes them, as functions of one
// file are: the compiler then folds each into its one caller, and the
// libraries' pass is laid out as it would be without a template.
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
inline void HarvestRegister(uint32_t value, int byteCount, uint8_t* descriptors, int32_t* index) {
  if ((value & kRegisterIgnoredBit) != 0) return;
  if (*index + byteCount > kDescriptorCapacity) return;
  for (int shift = 24; shift > 24 - 8 * byteCount; shift -= 8) {
    descriptors[(*index)++] = static_cast<uint8_t>(value >> shift);
  }
}

// Executes leaf 2 as often as its first execution's count byte says and
// stores the descriptor bytes of every execution.
inline void HarvestDescriptors(CpuidSource& processor, ProcessorRecord& record) {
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
inline void ReadBrand(CpuidSource& processor, ProcessorRecord& record) {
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

inline const NameRow* FindRow(NameTable table, uint32_t family, uint32_t model) {
  for (size_t i = 0; i < table.rowCount; ++i) {
    const NameRow& row = table.rows[i];
    if (family >= row.firstFamily && family <= row.lastFamily && model >= row.firstModel &&
        model <= row.lastModel) {
      return &row;
    }
  }
  return nullptr;
}

// The vendor's descriptor rows for this family and model, tried in order.
template <class Trace>
void WriteNameByDescriptor(const ProcessorRecord& record, DescriptorTable table, uint32_t family, uint32_t model,
                           char* destination, uint32_t size, Trace& trace) {
  for (size_t i = 0; i < table.rowCount; ++i) {
    const DescriptorName& choice = table.rows[i];
    if (choice.family != family || choice.model != model) continue;
    if (choice.descriptor == kOtherwise || HasDescriptor(record, choice.descriptor) == 1) {
      trace.NameByDescriptor(&choice);
      BoundedCopy(destination, choice.text, size);
      return;
    }
  }
  trace.NameByDescriptor(nullptr);
}

// LookupProcessorName (name_lookup.h), telling `trace` which rows decided.
template <class Trace>
int32_t LookupProcessorNameTraced(const ProcessorRecord& record, char* destination, uint32_t size, Trace& trace) {
  if (size > 0) destination[0] = '\0';
  const uint32_t family = GetProcessorFamily(record);
  const uint32_t model = GetProcessorModel(record);
  const int32_t familyArg = static_cast<int32_t>(family);
  const int32_t modelArg = static_cast<int32_t>(model);

  const VendorRow* vendor = FindVendor(record.vendor);
  trace.NameVendor(vendor);
  if (vendor != nullptr) BoundedFormat(destination, size, vendor->genericName, familyArg, modelArg);
  const NameRow* row = FindRow(vendor != nullptr ? vendor->names : kOtherVendorTable, family, model);
  trace.NameRow(row);
  if (row == nullptr) return vendor != nullptr ? 1 : 0;

  switch (row->kind) {
    case NameKind::kText:
      BoundedCopy(destination, row->text, size);
      break;
    case NameKind::kModelFormat:
      BoundedFormat(destination, size, row->text, modelArg);
      break;
    case NameKind::kFamilyModelFormat:
      BoundedFormat(destination, size, row->text, familyArg, modelArg);
      break;
    case NameKind::kByDescriptor:
      // Only a vendor row can have descriptor-named rows.
      if (vendor != nullptr) {
        WriteNameByDescriptor(record, vendor->descriptorNames, family, model, destination, size, trace);
      }
      break;
  }
  return 1;
}

// The pass's call of the name lookup: the libraries' one function
// (name_lookup.cpp), or the traced lookup where a trace records.
template <class Trace>
void LookUpName(ProcessorRecord& record, Trace& trace) {
  if constexpr (Trace::kRecords) {
    LookupProcessorNameTraced(record, record.name, kNameSize, trace);
  } else {
    LookupProcessorName(record, record.name, kNameSize);
  }
}

// Detect (detection_pass.h), telling `trace` every branch it takes.
template <class Trace>
ProcessorRecord DetectTraced(CpuidSource& processor, Trace& trace) {
  ProcessorRecord record{};  // empty vendor, maxLevel -1, everything else 0

  if (!processor.IdBitChangeable()) {
    const bool is80386 = Is80386(processor) == 1;
    trace.Step(is80386 ? PassStep::kNoCpuid80386 : PassStep::kNoCpuid80486);
    record.signature = is80386 ? kSignature80386 : kSignature80486;
    LookUpName(record, trace);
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

  const bool asked = ReadsExtendedLeaves(record.vendor);
  if constexpr (Trace::kRecords) trace.Vendor(FindVendor(record.vendor));
  trace.Step(asked ? PassStep::kExtendedAsked : PassStep::kExtendedNotAsked);
  record.maxExtLevel = asked ? processor.Cpuid(kExtendedBase, kSubLeaf).eax : 0;
  if (record.maxExtLevel >= kExtendedFeaturesLeaf) {
    trace.Step(PassStep::kExtendedFeaturesRead);
    record.extFeatures = processor.Cpuid(kExtendedFeaturesLeaf, kSubLeaf).edx;
  } else {
    trace.Step(PassStep::kExtendedFeaturesBeyond);
  }
  if (record.maxExtLevel >= kLastBrandLeaf) {
    trace.Step(PassStep::kBrandRead);
    ReadBrand(processor, record);
  } else {
    trace.Step(PassStep::kBrandBeyond);
  }

  if (record.maxLevel >= 1) {
    trace.Step(PassStep::kLeaf1Read);
    const CpuidRegisters leaf1 = processor.Cpuid(1, kSubLeaf);
    record.signature = leaf1.eax;
    record.features = leaf1.edx;
  } else {
    trace.Step(PassStep::kLeaf1Beyond);
  }
  if (record.maxLevel >= 2) {
    trace.Step(PassStep::kDescriptorsRead);
    HarvestDescriptors(processor, record);
  } else {
    trace.Step(PassStep::kDescriptorsBeyond);
  }

  if (record.brand[0] != '\0') {
    trace.Step(PassStep::kNameFromBrand);
    BoundedCopy(record.name, record.brand, kNameSize);
  } else {
    trace.Step(PassStep::kNameFromTables);
    LookUpName(record, trace);
  }
  return record;
}

}  // namespace

}  // namespace tarnel
