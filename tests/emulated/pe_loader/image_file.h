// Reads the DLL's file whole into fresh pages.
#pragma once

#include "emulated/pe_loader/byte_range.h"

namespace tarnel::pe_loader {

// The file's bytes; refuses the image when the file cannot be read or is
// larger than any build of the library could be.
ByteRange ReadImageFile(const char* path, const char* dllName);

}  // namespace tarnel::pe_loader
