// Exports looked up in an image's export table: the DLL's (the rows of the
// export table with an ordinal), both by name and by ordinal and checked
// against each other, and any one export for GetProcAddress.
#pragma once

#include <cstdint>

#include "emulated/pe_loader/mapped_image.h"
#include "emulated/pe_loader/pe_headers.h"
#include "interface/export_table.h"

namespace tarnel::pe_loader {

struct ExportAddresses {
  uint32_t byName[HighestOrdinal() + 1] = {};     // indexed by ordinal; [0] unused
  uint32_t byOrdinal[HighestOrdinal() + 1] = {};  // the same, found by ordinal
};

// The export name of an ordinal of the DLL.
const char* ExportName(uint32_t ordinal);

// Refuses an image in which a name or an ordinal does not resolve, a name
// and its ordinal lead to different addresses, an export is forwarded or
// lies outside an executable section, or an export that shares another's
// entry point (the model export the family's) leads elsewhere.
ExportAddresses ResolveExports(const MappedImage& image, const PeHeaders& headers);

// The address of the export of that name or ordinal, as GetProcAddress
// gives it, or 0 when the image has none; refuses an image whose table does
// not fit it or that forwards the export to another DLL.
uint32_t FindExportByName(const MappedImage& image, const PeHeaders& headers, const char* name);
uint32_t FindExportByOrdinal(const MappedImage& image, const PeHeaders& headers, uint32_t ordinal);

}  // namespace tarnel::pe_loader
