#include "emulated/pe_loader/imports.h"

#include "emulated/pe_loader/diagnostic.h"
#include "emulated/pe_loader/win32_stand_ins.h"

namespace tarnel::pe_loader {

namespace {

struct ImportedDll {
  const char* name;
  uint32_t lookupTable;   // RVA of what to import
  uint32_t addressTable;  // RVA of where the addresses go
};

// The descriptor at `index`, or false at the all-zero one that ends the list.
bool DescriptorAt(const ByteRange& view, uint32_t tableRva, uint32_t index, ImportedDll* dll) {
  const uint32_t at = tableRva + index * pe::kImportDescriptorSize;
  const uint32_t nameRva = view.U32(at + pe::kImportName, "import descriptor");
  const uint32_t addressTable = view.U32(at + pe::kImportAddressTable, "import descriptor");
  if (nameRva == 0 && addressTable == 0) return false;
  const uint32_t lookupTable = view.U32(at + pe::kImportLookupTable, "import descriptor");
  // Without a separate lookup table, the address table says what to import.
  *dll = {view.Text(nameRva, "imported DLL name"), lookupTable != 0 ? lookupTable : addressTable, addressTable};
  return true;
}

[[noreturn]] void RefuseImport(const ByteRange& view, const ImportedDll& dll, uint32_t entry) {
  constexpr const char* kNotProvided = ", which this loader does not provide";
  if (entry == 0) Refuse(view.imageName(), " imports ", dll.name, kNotProvided);
  if (entry & pe::kImportByOrdinal) {
    Refuse(view.imageName(), " imports ", dll.name, " ordinal ", entry & pe::kImportOrdinalMask,
           "; this loader binds imports by name only");
  }
  Refuse(view.imageName(), " imports ", dll.name, "!", view.Text(entry + pe::kHintSize, "imported function name"),
         kNotProvided);
}

}  // namespace

uint32_t BindImports(const MappedImage& image, const PeHeaders& headers) {
  const DataDirectory& directory = headers.directories[pe::kDirectoryImport];
  if (!directory.present()) return 0;
  const ByteRange view = image.View();
  ImportedDll dll;

  // A DLL this loader knows nothing of is the larger news, so it is named
  // before any single function.
  for (uint32_t i = 0; DescriptorAt(view, directory.rva, i, &dll); ++i) {
    if (!ProvidesDll(dll.name)) RefuseImport(view, dll, view.U32(dll.lookupTable, "import lookup table"));
  }

  uint32_t bound = 0;
  for (uint32_t i = 0; DescriptorAt(view, directory.rva, i, &dll); ++i) {
    for (uint32_t slot = 0;; ++slot) {
      const uint32_t entry = view.U32(dll.lookupTable + 4 * slot, "import lookup table");
      if (entry == 0) break;
      const uint32_t standIn = (entry & pe::kImportByOrdinal)
                                   ? 0
                                   : StandInFor(dll.name, view.Text(entry + pe::kHintSize, "imported function name"));
      if (standIn == 0) RefuseImport(view, dll, entry);
      view.Require(dll.addressTable + 4 * slot, 4, "import address table");
      uint8_t* address = image.base + dll.addressTable + 4 * slot;
      for (int b = 0; b < 4; ++b) address[b] = static_cast<uint8_t>(standIn >> (8 * b));
      ++bound;
    }
  }
  return bound;
}

void RefuseUnsupportedDirectories(const MappedImage& image, const PeHeaders& headers) {
  if (headers.directories[pe::kDirectoryTls].present()) {
    Refuse(image.imageName, " has thread-local storage, which this loader does not set up");
  }
  if (headers.directories[pe::kDirectoryDelayImport].present()) {
    Refuse(image.imageName, " has delay-loaded imports, which this loader does not bind");
  }
}

}  // namespace tarnel::pe_loader
