// The image in memory: placed at an address of the loader's choosing (never
// the one it was linked for, so that its base relocations must be right) or,
// for a program without base relocations, at its image base; between two
// inaccessible pages, with each section given the access its flags ask for
// and no more.
#pragma once

#include <cstdint>

#include "emulated/pe_loader/byte_range.h"
#include "emulated/pe_loader/pe_headers.h"

namespace tarnel::pe_loader {

struct MappedImage {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  const char* imageName = "";

  uint32_t Address(uint32_t rva) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base)) + rva; }
  // Reads by RVA.
  ByteRange View() const { return ByteRange(base, size, imageName, "RVA"); }
};

// Copies the headers and sections into fresh writable pages. An image that
// is not relocatable is refused when its image base is taken.
MappedImage MapImage(const ByteRange& file, const PeHeaders& headers);

// Gives the image's pages back; nothing of it may be used after.
void UnmapImage(const MappedImage& image);

// Adds the distance between where the image lies and its image base to every
// address the base relocations name. Only IMAGE_REL_BASED_HIGHLOW (and the
// padding entries) are applied; any other type is refused. Returns the
// number of addresses changed.
uint32_t ApplyBaseRelocations(const MappedImage& image, const PeHeaders& headers);

// Gives the headers read access, each section what its flags say (read,
// write, execute), and every gap none, so that a write outside the
// writable sections faults.
void ProtectSections(const MappedImage& image, const PeHeaders& headers);

}  // namespace tarnel::pe_loader
