// The steps that put an image in memory, ready to run, shared by the two
// ways in: the DLL given on the command line or to LoadLibraryA, and the
// program given with --exe.
#pragma once

#include "emulated/pe_loader/mapped_image.h"
#include "emulated/pe_loader/pe_headers.h"

namespace tarnel::pe_loader {

struct LoadedImage {
  MappedImage image;
  PeHeaders headers;
};

// Reads the file, checks its headers for the kind asked for, maps it,
// applies its base relocations (unless it is a program that has none and
// so lies at its image base), binds its imports to the stand-ins and gives
// its pages their access. Any refusal ends the process, naming `name`.
LoadedImage LoadImage(const char* path, const char* name, ImageKind kind);

// Refuses an entry point outside the image's code; a DLL may have none, a
// program must.
void RequireEntryPointInCode(const LoadedImage& loaded, ImageKind kind);

}  // namespace tarnel::pe_loader
