// Binds an image's imports, by name, to this loader's Win32 stand-ins.
#pragma once

#include "emulated/pe_loader/mapped_image.h"
#include "emulated/pe_loader/pe_headers.h"

namespace tarnel::pe_loader {

// Writes each stand-in's address into the image's import address table.
// Refuses, naming the image and the import, an import this loader does not
// provide: first any DLL other than KERNEL32 and ADVAPI32 (with the first
// function imported from it), then any function of those two that has no
// stand-in, and any import by ordinal. Returns the number bound.
uint32_t BindImports(const MappedImage& image, const PeHeaders& headers);

// Refuses an image that needs what this loader does not do: thread-local
// storage (its callbacks and its slot) and delay-loaded imports.
void RefuseUnsupportedDirectories(const MappedImage& image, const PeHeaders& headers);

}  // namespace tarnel::pe_loader
