#include "emulated/pe_loader/pe_headers.h"

#include "emulated/pe_loader/diagnostic.h"
#include "freestanding/linux_i386.h"

namespace tarnel::pe_loader {

namespace {

using freestanding::kPageSize;

// Larger than any build of the library could need; keeps the sums below
// from wrapping.
constexpr uint32_t kLargestImage = 16u << 20;

uint32_t RoundUpToPage(uint32_t size) { return (size + kPageSize - 1) & ~(kPageSize - 1); }

struct HeaderOffsets {
  uint32_t fileHeader;
  uint32_t optionalHeader;
  uint32_t sectionTable;
  bool relocationsStripped;
};

HeaderOffsets CheckFileHeader(const ByteRange& file, ImageKind kind) {
  const char* image = file.imageName();
  if (file.size() < pe::kDosHeaderSize || file.U16(0, "MS-DOS header") != pe::kDosMagic) {
    Refuse(image, " is not a PE image (no MZ header)");
  }
  const uint32_t signature = file.U32(pe::kDosNewHeaderOffset, "offset of the PE header");
  if (file.U32(signature, "PE signature") != pe::kPeSignature) {
    Refuse(image, " is not a PE image (no PE signature at ", Hex{signature}, ")");
  }
  const uint32_t fileHeader = signature + pe::kFileHeaderOffset;
  file.Require(fileHeader, pe::kFileHeaderSize, "COFF file header");

  const uint16_t machine = file.U16(fileHeader + pe::kFileMachine, "machine");
  if (machine != pe::kMachineI386) {
    Refuse(image, " is for machine ", Hex{machine}, ", not the i386 (", Hex{pe::kMachineI386}, ")");
  }
  const uint16_t characteristics = file.U16(fileHeader + pe::kFileCharacteristics, "characteristics");
  if ((characteristics & pe::kFileExecutableImage) == 0) {
    Refuse(image, " is not an executable image (an object file?)");
  }
  if (kind == ImageKind::kDll && (characteristics & pe::kFileDll) == 0) {
    Refuse(image, " is not a DLL (an executable program?)");
  }
  if (kind == ImageKind::kExe && (characteristics & pe::kFileDll) != 0) {
    Refuse(image, " is a DLL, not a program");
  }

  const uint32_t optionalHeader = fileHeader + pe::kFileHeaderSize;
  const uint16_t magic = file.U16(optionalHeader + pe::kOptMagic, "optional header");
  if (magic != pe::kPe32Magic) {
    Refuse(image, " is not PE32 (optional header magic ", Hex{magic}, ", PE32 is ", Hex{pe::kPe32Magic}, ")");
  }
  const uint16_t optionalSize = file.U16(fileHeader + pe::kFileSizeOfOptionalHeader, "size of the optional header");
  if (optionalSize < pe::kOptDataDirectories) {
    Refuse(image, ": the optional header is ", optionalSize, " bytes, too short for PE32");
  }
  file.Require(optionalHeader, optionalSize, "optional header");
  const bool stripped = (characteristics & pe::kFileRelocsStripped) != 0;
  if (kind == ImageKind::kDll && stripped) {
    Refuse(image, " has no base relocations (they were stripped), so it cannot be placed anywhere but its image base");
  }
  return {fileHeader, optionalHeader, optionalHeader + optionalSize, stripped};
}

void ReadDirectories(const ByteRange& file, const HeaderOffsets& at, ImageKind kind, PeHeaders& headers) {
  const uint32_t listed = file.U32(at.optionalHeader + pe::kOptNumberOfRvaAndSizes, "number of data directories");
  const uint32_t count = listed < pe::kDirectoryCount ? listed : pe::kDirectoryCount;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = at.optionalHeader + pe::kOptDataDirectories + i * pe::kDataDirectorySize;
    if (entry + pe::kDataDirectorySize > at.sectionTable) {
      Refuse(file.imageName(), ": data directory ", i, " lies beyond the optional header");
    }
    headers.directories[i].rva = file.U32(entry, "data directory");
    headers.directories[i].size = file.U32(entry + 4, "data directory");
  }
  const bool hasRelocations = headers.directories[pe::kDirectoryBaseRelocation].present();
  // A program may do without them, as Windows then loads it at its image
  // base; a DLL shares the address space with others and must not.
  if (kind == ImageKind::kDll && !hasRelocations) {
    Refuse(file.imageName(), " has no base relocations, so it cannot be placed anywhere but its image base ",
           Hex{headers.imageBase});
  }
  headers.relocatable = hasRelocations && !at.relocationsStripped;
}

void ReadSections(const ByteRange& file, const HeaderOffsets& at, PeHeaders& headers) {
  const char* image = file.imageName();
  const uint32_t count = file.U16(at.fileHeader + pe::kFileNumberOfSections, "number of sections");
  if (count > PeHeaders::kMostSections) {
    Refuse(image, " has ", count, " sections; this loader takes at most ", PeHeaders::kMostSections);
  }
  file.Require(at.sectionTable, count * pe::kSectionHeaderSize, "section table");
  if (at.sectionTable + count * pe::kSectionHeaderSize > headers.sizeOfHeaders) {
    Refuse(image, ": the section table ends beyond the headers' size ", headers.sizeOfHeaders);
  }
  uint32_t end = RoundUpToPage(headers.sizeOfHeaders);  // where the next section may start
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = at.sectionTable + i * pe::kSectionHeaderSize;
    Section& section = headers.sections[i];
    const uint8_t* name = file.Bytes(entry + pe::kSectionName, pe::kSectionNameSize, "section name");
    for (uint32_t c = 0; c < pe::kSectionNameSize; ++c) section.name[c] = static_cast<char>(name[c]);
    section.rva = file.U32(entry + pe::kSectionVirtualAddress, "section address");
    section.rawSize = file.U32(entry + pe::kSectionSizeOfRawData, "section size");
    section.rawOffset = file.U32(entry + pe::kSectionPointerToRawData, "section data");
    section.characteristics = file.U32(entry + pe::kSectionCharacteristics, "section characteristics");
    const uint32_t virtualSize = file.U32(entry + pe::kSectionVirtualSize, "section size");
    // The file's bytes may be padded beyond the section's own size; only
    // the bytes that lie within the section are copied.
    if (virtualSize != 0 && section.rawSize > virtualSize) section.rawSize = virtualSize;
    const uint32_t memorySize = virtualSize != 0 ? virtualSize : section.rawSize;

    if (section.rva % kPageSize != 0 || section.rva < end || section.rva > headers.sizeOfImage ||
        memorySize > headers.sizeOfImage - section.rva) {
      Refuse(image, ": section ", section.name, " (", Hex{section.rva}, ", ", memorySize,
             " bytes) does not start on a page of its own after the one before, or ends beyond the image");
    }
    if (section.rawSize != 0) file.Require(section.rawOffset, section.rawSize, "section data");
    section.mappedSize = RoundUpToPage(memorySize);
    end = section.rva + section.mappedSize;
  }
  headers.sectionCount = count;
}

}  // namespace

PeHeaders ReadHeaders(const ByteRange& file, ImageKind kind) {
  const char* image = file.imageName();
  const HeaderOffsets at = CheckFileHeader(file, kind);
  PeHeaders headers;
  headers.imageBase = file.U32(at.optionalHeader + pe::kOptImageBase, "image base");
  headers.entryRva = file.U32(at.optionalHeader + pe::kOptAddressOfEntryPoint, "entry point");
  headers.sizeOfImage = file.U32(at.optionalHeader + pe::kOptSizeOfImage, "size of the image");
  headers.sizeOfHeaders = file.U32(at.optionalHeader + pe::kOptSizeOfHeaders, "size of the headers");
  const uint32_t sectionAlignment = file.U32(at.optionalHeader + pe::kOptSectionAlignment, "section alignment");

  // Each section gets the page protection its flags ask for, so each must
  // start on a page of its own.
  if (sectionAlignment == 0 || sectionAlignment % kPageSize != 0) {
    Refuse(image, ": its sections are aligned to ", sectionAlignment, " bytes; this loader needs whole pages of ",
           kPageSize);
  }
  if (headers.sizeOfImage == 0 || headers.sizeOfImage > kLargestImage || headers.sizeOfImage % kPageSize != 0) {
    Refuse(image, ": the image size ", headers.sizeOfImage, " is not a whole number of pages up to ", kLargestImage);
  }
  if (headers.sizeOfHeaders > headers.sizeOfImage || headers.sizeOfHeaders > file.size()) {
    Refuse(image, ": the headers' size ", headers.sizeOfHeaders, " does not fit the file and the image");
  }
  ReadDirectories(file, at, kind, headers);
  ReadSections(file, at, headers);
  return headers;
}

const Section* SectionAt(const PeHeaders& headers, uint32_t rva) {
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    const Section& section = headers.sections[i];
    if (rva >= section.rva && rva - section.rva < section.mappedSize) return &section;
  }
  return nullptr;
}

}  // namespace tarnel::pe_loader
