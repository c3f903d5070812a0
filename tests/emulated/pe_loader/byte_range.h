// Little-endian reads from a range of bytes that refuse the image, naming
// what was read, when the read would leave the range: every offset in a PE
// image comes from the image itself, so none is trusted.
#pragma once

#include <cstdint>

namespace tarnel::pe_loader {

class ByteRange {
 public:
  // `imageName` starts every refusal; `unit` says what the offsets are
  // ("file offset" or "RVA").
  ByteRange(const uint8_t* data, uint32_t size, const char* imageName, const char* unit)
      : data_(data), size_(size), imageName_(imageName), unit_(unit) {}

  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  const char* imageName() const { return imageName_; }

  bool Holds(uint32_t offset, uint32_t length) const { return offset <= size_ && length <= size_ - offset; }
  // Refuses the image unless `length` bytes from `offset` lie within the range.
  void Require(uint32_t offset, uint32_t length, const char* what) const;

  uint16_t U16(uint32_t offset, const char* what) const;
  uint32_t U32(uint32_t offset, const char* what) const;
  // A NUL-terminated text that ends within the range.
  const char* Text(uint32_t offset, const char* what) const;
  const uint8_t* Bytes(uint32_t offset, uint32_t length, const char* what) const;

 private:
  const uint8_t* data_;
  uint32_t size_;
  const char* imageName_;
  const char* unit_;
};

}  // namespace tarnel::pe_loader
