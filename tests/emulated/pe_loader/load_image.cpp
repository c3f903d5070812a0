#include "emulated/pe_loader/load_image.h"

#include "emulated/pe_loader/diagnostic.h"
#include "emulated/pe_loader/image_file.h"
#include "emulated/pe_loader/imports.h"

namespace tarnel::pe_loader {

LoadedImage LoadImage(const char* path, const char* name, ImageKind kind) {
  LoadedImage loaded;
  const ByteRange file = ReadImageFile(path, name);
  loaded.headers = ReadHeaders(file, kind);
  loaded.image = MapImage(file, loaded.headers);
  ReleaseImageFile(file);
  if (loaded.headers.relocatable) ApplyBaseRelocations(loaded.image, loaded.headers);
  BindImports(loaded.image, loaded.headers);
  RefuseUnsupportedDirectories(loaded.image, loaded.headers);
  ProtectSections(loaded.image, loaded.headers);
  return loaded;
}

void RequireEntryPointInCode(const LoadedImage& loaded, ImageKind kind) {
  const uint32_t entry = loaded.headers.entryRva;
  if (entry == 0 && kind == ImageKind::kDll) return;
  if (entry == 0) Refuse(loaded.image.imageName, " has no entry point");
  const Section* code = SectionAt(loaded.headers, entry);
  if (code == nullptr || (code->characteristics & pe::kSectionExecute) == 0) {
    Refuse(loaded.image.imageName, ": the entry point ", Hex{entry}, " lies outside its code");
  }
}

}  // namespace tarnel::pe_loader
