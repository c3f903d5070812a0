#include "emulated/pe_loader/image_file.h"

#include "emulated/pe_loader/diagnostic.h"
#include "freestanding/linux_i386.h"

namespace tarnel::pe_loader {

namespace {
// The DLL and the tool are tens of KiB; a file of more than this is not one
// of ours.
constexpr uint32_t kLargestFile = 4u << 20;
// One byte more than the largest file, so that a larger one is noticed.
constexpr uint32_t kBufferSize = kLargestFile + 1;
}  // namespace

ByteRange ReadImageFile(const char* path, const char* imageName) {
  using namespace freestanding;
  const int32_t fd = OpenReadOnly(path);
  if (IsError(fd)) Refuse(imageName, ": cannot open ", path, " (errno ", 0u - static_cast<uint32_t>(fd), ")");

  auto* data = static_cast<uint8_t*>(MapAnonymous(kBufferSize, kProtRead | kProtWrite));
  if (data == nullptr) Refuse(imageName, ": no memory to read the file into");
  uint32_t size = 0;
  for (;;) {
    const int32_t count = Read(fd, data + size, kBufferSize - size);
    if (count == 0) break;
    if (IsError(count)) Refuse(imageName, ": cannot read ", path, " (errno ", 0u - static_cast<uint32_t>(count), ")");
    size += static_cast<uint32_t>(count);
    if (size > kLargestFile) Refuse(imageName, ": the file is larger than ", kLargestFile, " bytes");
  }
  Close(fd);
  return ByteRange(data, size, imageName, "file offset");
}

void ReleaseImageFile(const ByteRange& file) {
  freestanding::Unmap(const_cast<uint8_t*>(file.data()), kBufferSize);
}

}  // namespace tarnel::pe_loader
