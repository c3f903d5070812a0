#include "emulated/pe_loader/image_file.h"

#include "emulated/pe_loader/diagnostic.h"
#include "freestanding/linux_i386.h"

namespace tarnel::pe_loader {

namespace {
// The DLL is some 40 KiB; a file of more than this is not one of ours.
constexpr uint32_t kLargestFile = 1u << 20;
}  // namespace

ByteRange ReadImageFile(const char* path, const char* dllName) {
  using namespace freestanding;
  const int32_t fd = OpenReadOnly(path);
  if (IsError(fd)) Refuse(dllName, ": cannot open ", path, " (errno ", 0u - static_cast<uint32_t>(fd), ")");

  // One byte more than the largest file, so that a larger one is noticed.
  auto* data = static_cast<uint8_t*>(MapAnonymous(kLargestFile + 1, kProtRead | kProtWrite));
  if (data == nullptr) Refuse(dllName, ": no memory to read the file into");
  uint32_t size = 0;
  for (;;) {
    const int32_t count = Read(fd, data + size, kLargestFile + 1 - size);
    if (count == 0) break;
    if (IsError(count)) Refuse(dllName, ": cannot read ", path, " (errno ", 0u - static_cast<uint32_t>(count), ")");
    size += static_cast<uint32_t>(count);
    if (size > kLargestFile) Refuse(dllName, ": the file is larger than ", kLargestFile, " bytes");
  }
  Close(fd);
  return ByteRange(data, size, dllName, "file offset");
}

}  // namespace tarnel::pe_loader
