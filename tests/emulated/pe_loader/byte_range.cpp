#include "emulated/pe_loader/byte_range.h"

#include "emulated/pe_loader/diagnostic.h"

namespace tarnel::pe_loader {

void ByteRange::Require(uint32_t offset, uint32_t length, const char* what) const {
  if (Holds(offset, length)) return;
  Refuse(imageName_, ": ", what, " (", length, " bytes at ", unit_, " ", Hex{offset}, ") lies outside the ", size_,
         " bytes there are");
}

uint16_t ByteRange::U16(uint32_t offset, const char* what) const {
  Require(offset, 2, what);
  return static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
}

uint32_t ByteRange::U32(uint32_t offset, const char* what) const {
  Require(offset, 4, what);
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | data_[offset + static_cast<uint32_t>(i)];
  return value;
}

const char* ByteRange::Text(uint32_t offset, const char* what) const {
  Require(offset, 1, what);
  for (uint32_t end = offset; end < size_; ++end) {
    if (data_[end] == 0) return reinterpret_cast<const char*>(data_ + offset);
  }
  Refuse(imageName_, ": ", what, " at ", unit_, " ", Hex{offset}, " has no end");
}

const uint8_t* ByteRange::Bytes(uint32_t offset, uint32_t length, const char* what) const {
  Require(offset, length, what);
  return data_ + offset;
}

}  // namespace tarnel::pe_loader
