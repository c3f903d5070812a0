// Reads an image's file whole into fresh pages.
#pragma once

#include "emulated/pe_loader/byte_range.h"

namespace tarnel::pe_loader {

// The file's bytes; refuses the image when the file cannot be read or is
// larger than any build of the library or its tool could be.
ByteRange ReadImageFile(const char* path, const char* imageName);

// Gives back the pages ReadImageFile took.
void ReleaseImageFile(const ByteRange& file);

}  // namespace tarnel::pe_loader
