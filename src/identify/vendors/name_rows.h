// How a vendor's processor names are written down: rows by family and model
// range, for processors that report no brand string, and for the models that
// only their cache descriptors tell apart, rows by descriptor byte. The rows
// are the whole of the naming rules; naming/name_lookup.cpp only walks them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnel {

enum class NameKind {
  kText,               // the text as it stands
  kModelFormat,        // a format with one %d: the model
  kFamilyModelFormat,  // a format with two %d: the family, then the model
  kByDescriptor,       // chosen from the vendor's descriptor names by the leaf-2 bytes present
};

struct NameRow {
  uint32_t firstFamily, lastFamily;
  uint32_t firstModel, lastModel;
  NameKind kind;
  const char* text;
};

struct NameTable {
  const NameRow* rows;
  size_t rowCount;
};

// Rows for one family and model whose name depends on the descriptor bytes.
// They are tried in order; the first whose descriptor byte is present wins,
// and kOtherwise matches when none before it did. No row matches: the
// vendor's generic name stays.
constexpr int32_t kOtherwise = -1;

struct DescriptorName {
  uint32_t family, model;
  int32_t descriptor;
  const char* text;
};

struct DescriptorTable {
  const DescriptorName* rows;
  size_t rowCount;
};

template <size_t N>
constexpr NameTable TableOf(const NameRow (&rows)[N]) {
  return NameTable{rows, N};
}

template <size_t N>
constexpr DescriptorTable TableOf(const DescriptorName (&rows)[N]) {
  return DescriptorTable{rows, N};
}

constexpr DescriptorTable kNoDescriptorNames{nullptr, 0};

}  // namespace tarnel
