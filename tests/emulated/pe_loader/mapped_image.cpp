#include "emulated/pe_loader/mapped_image.h"

#include "emulated/pe_loader/diagnostic.h"
#include "freestanding/linux_i386.h"

namespace tarnel::pe_loader {

namespace {

using namespace freestanding;

void CopyBytes(uint8_t* to, const uint8_t* from, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) to[i] = from[i];
}

// The image's pages with one inaccessible page on either side.
uint8_t* ReserveGuarded(uint32_t size, const char* image) {
  auto* reservation = static_cast<uint8_t*>(MapAnonymous(size + 2 * kPageSize, kProtNone));
  if (reservation == nullptr) Refuse(image, ": no memory for the image's ", size, " bytes");
  return reservation + kPageSize;
}

void ReleaseGuarded(uint8_t* base, uint32_t size) { Unmap(base - kPageSize, size + 2 * kPageSize); }

// The image's pages, guarded as above, at its image base: the kernel is only
// given the address as a hint, so a mapping already there is never replaced.
uint8_t* ReserveAtImageBase(const PeHeaders& headers, const char* image) {
  const uint32_t base = headers.imageBase;
  if (base % kPageSize != 0 || base < kPageSize || base > 0xFFFFFFFF - kPageSize - headers.sizeOfImage) {
    Refuse(image, " has no base relocations, and its image base ", Hex{base}, " cannot hold its ", headers.sizeOfImage,
           " bytes");
  }
  auto* const wanted = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(base - kPageSize));
  auto* const reservation =
      static_cast<uint8_t*>(MapAnonymousNear(wanted, headers.sizeOfImage + 2 * kPageSize, kProtNone));
  if (reservation == nullptr) Refuse(image, ": no memory for the image's ", headers.sizeOfImage, " bytes");
  if (reservation != wanted) {
    ReleaseGuarded(reservation + kPageSize, headers.sizeOfImage);
    Refuse(image, " has no base relocations, so it runs only at its image base ", Hex{base},
           ", and something else lies there");
  }
  return reservation + kPageSize;
}

uint32_t ProtectionOf(uint32_t characteristics) {
  uint32_t protection = kProtNone;
  if (characteristics & pe::kSectionRead) protection |= kProtRead;
  if (characteristics & pe::kSectionWrite) protection |= kProtWrite;
  if (characteristics & pe::kSectionExecute) protection |= kProtExec;
  return protection;
}

void ProtectOrRefuse(const MappedImage& image, uint32_t rva, uint32_t size, uint32_t protection) {
  if (size != 0 && !Protect(image.base + rva, size, protection)) {
    Refuse(image.imageName, ": cannot set the access of ", size, " bytes at RVA ", Hex{rva});
  }
}

}  // namespace

MappedImage MapImage(const ByteRange& file, const PeHeaders& headers) {
  MappedImage image;
  image.imageName = file.imageName();
  image.size = headers.sizeOfImage;
  image.base =
      headers.relocatable ? ReserveGuarded(image.size, image.imageName) : ReserveAtImageBase(headers, image.imageName);
  // Where the kernel happens to offer the image base itself, the relocations
  // would go untested: that place is kept while another is taken.
  if (headers.relocatable && image.Address(0) == headers.imageBase) {
    uint8_t* const taken = image.base;
    image.base = ReserveGuarded(image.size, image.imageName);
    ReleaseGuarded(taken, image.size);
  }
  ProtectOrRefuse(image, 0, image.size, kProtRead | kProtWrite);

  CopyBytes(image.base, file.Bytes(0, headers.sizeOfHeaders, "headers"), headers.sizeOfHeaders);
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    const Section& section = headers.sections[i];
    // The pages are zero already, so what the file does not hold stays zero.
    CopyBytes(image.base + section.rva, file.Bytes(section.rawOffset, section.rawSize, "section data"),
              section.rawSize);
  }
  return image;
}

void UnmapImage(const MappedImage& image) { ReleaseGuarded(image.base, image.size); }

uint32_t ApplyBaseRelocations(const MappedImage& image, const PeHeaders& headers) {
  const ByteRange view = image.View();
  const DataDirectory& directory = headers.directories[pe::kDirectoryBaseRelocation];
  view.Require(directory.rva, directory.size, "base relocation table");
  const uint32_t delta = image.Address(0) - headers.imageBase;  // modulo 2^32, like the addresses

  uint32_t applied = 0;
  for (uint32_t block = directory.rva; block < directory.rva + directory.size;) {
    const uint32_t page = view.U32(block, "base relocation block");
    const uint32_t blockSize = view.U32(block + 4, "base relocation block");
    if (blockSize < pe::kRelocationBlockHeaderSize || blockSize % pe::kRelocationEntrySize != 0 ||
        blockSize > directory.rva + directory.size - block) {
      Refuse(image.imageName, ": the base relocation block at RVA ", Hex{block}, " has a size of ", blockSize,
             " bytes, which does not fit its table");
    }
    for (uint32_t entry = block + pe::kRelocationBlockHeaderSize; entry < block + blockSize;
         entry += pe::kRelocationEntrySize) {
      const uint16_t value = view.U16(entry, "base relocation");
      const uint32_t type = value >> pe::kRelocationTypeShift;
      const uint32_t target = page + (value & pe::kRelocationOffsetMask);
      if (type == pe::kRelocationAbsolute) continue;
      if (type != pe::kRelocationHighLow) {
        Refuse(image.imageName, " has a base relocation of type ", type, " at RVA ", Hex{target},
               "; this loader applies IMAGE_REL_BASED_HIGHLOW (3) only");
      }
      view.Require(target, 4, "address named by a base relocation");
      uint8_t* bytes = image.base + target;
      uint32_t address = 0;
      for (int i = 3; i >= 0; --i) address = (address << 8) | bytes[i];
      address += delta;
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(address >> (8 * i));
      ++applied;
    }
    block += blockSize;
  }
  if (applied == 0) {
    Refuse(image.imageName,
           " has a base relocation table with no address in it, so it cannot be placed anywhere but its image base");
  }
  return applied;
}

void ProtectSections(const MappedImage& image, const PeHeaders& headers) {
  ProtectOrRefuse(image, 0, image.size, kProtNone);
  ProtectOrRefuse(image, 0, (headers.sizeOfHeaders + kPageSize - 1) & ~(kPageSize - 1), kProtRead);
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    const Section& section = headers.sections[i];
    ProtectOrRefuse(image, section.rva, section.mappedSize, ProtectionOf(section.characteristics));
  }
}

}  // namespace tarnel::pe_loader
