// What the detection pass and the name lookup can tell of their decisions,
// as they make them: the trace that `tarnelcpu --explain` reads. The pass is
// written once, as a template on its trace (traced_pass.h); the libraries
// run it with NoPassTrace, whose calls are empty and leave no instruction
// behind, so that their code is what it would be with no trace at all.
#pragma once

#include <cstdint>

#include "identify/vendors/vendor_table.h"

namespace tarnel {

// A branch of the pass, in the order the pass can take them.
enum class PassStep : uint8_t {
  kNoCpuid80386,           // the ID bit cannot be changed, nor the AC bit: signature 0x300
  kNoCpuid80486,           // the ID bit cannot be changed, the AC bit can: signature 0x400
  kExtendedAsked,          // the vendor's row reads extended leaves: leaf 0x80000000 asked
  kExtendedNotAsked,       // any other vendor: maxExtLevel 0, whatever the processor has
  kExtendedFeaturesRead,   // maxExtLevel >= 0x80000001: leaf 0x80000001 EDX stored
  kExtendedFeaturesBeyond, // maxExtLevel below 0x80000001: extFeatures stays 0
  kBrandRead,              // maxExtLevel >= 0x80000004: leaves 0x80000002-4 stored
  kBrandBeyond,            // maxExtLevel below 0x80000004: brand stays empty
  kLeaf1Read,              // maxLevel >= 1: signature and features from leaf 1
  kLeaf1Beyond,            // maxLevel below 1 (signed): both 0
  kDescriptorsRead,        // maxLevel >= 2: leaf 2 harvested
  kDescriptorsBeyond,      // maxLevel below 2: no descriptor bytes
  kNameFromBrand,          // the brand string is not empty: it is the name
  kNameFromTables,         // no brand string: the name tables
};

// The trace of the libraries: it records nothing and costs nothing.
struct NoPassTrace {
  static constexpr bool kRecords = false;
  constexpr void Step(PassStep) {}
  // The row the vendor string matched (null: no row), when kRecords asks for it.
  constexpr void Vendor(const VendorRow*) {}
  // The name lookup: the vendor's row (null: the table of other vendors),
  // the row of its names that matched (null: none), and for a row named by
  // descriptors the descriptor row that matched (null: none did).
  constexpr void NameVendor(const VendorRow*) {}
  constexpr void NameRow(const NameRow*) {}
  constexpr void NameByDescriptor(const DescriptorName*) {}
};

}  // namespace tarnel
