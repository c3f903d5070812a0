// The headers of a PE image: checked to describe a 32-bit i386 DLL that this
// loader can place anywhere, or an i386 program, and read into plain values.
#pragma once

#include <cstdint>

#include "emulated/pe_loader/byte_range.h"
#include "emulated/pe_loader/pe_format.h"

namespace tarnel::pe_loader {

struct DataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
  bool present() const { return size != 0; }
};

struct Section {
  char name[pe::kSectionNameSize + 1] = {};
  uint32_t rva = 0;
  uint32_t mappedSize = 0;  // the size it takes in memory, whole pages
  uint32_t rawOffset = 0;   // where its bytes lie in the file
  uint32_t rawSize = 0;     // how many bytes of the file it takes; the rest is zeros
  uint32_t characteristics = 0;
};

// What the loader was asked to load: a DLL, or a program (an EXE).
enum class ImageKind { kDll, kExe };

struct PeHeaders {
  static constexpr uint32_t kMostSections = 32;  // the library's DLL has about ten

  uint32_t imageBase = 0;    // the address the image was linked for
  uint32_t sizeOfImage = 0;  // whole pages
  uint32_t sizeOfHeaders = 0;
  uint32_t entryRva = 0;  // 0: the DLL has no entry point
  // False for a program without base relocations, which runs only at its
  // image base; a DLL always has them.
  bool relocatable = true;
  DataDirectory directories[pe::kDirectoryCount];
  uint32_t sectionCount = 0;
  Section sections[kMostSections];
};

// Refuses, with one line naming the image, one that is not a PE32 image of
// the kind asked for, for the i386, a DLL that cannot be placed at another
// address (no base relocations), or an image whose sections do not fit the
// image or the file.
PeHeaders ReadHeaders(const ByteRange& file, ImageKind kind);

// The section that holds `rva`, or nullptr.
const Section* SectionAt(const PeHeaders& headers, uint32_t rva);

}  // namespace tarnel::pe_loader
