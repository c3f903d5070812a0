#include "emulated/pe_loader/exports.h"

#include "emulated/pe_loader/diagnostic.h"

namespace tarnel::pe_loader {

namespace {

struct ExportTable {
  uint32_t directoryRva, directorySize;
  uint32_t ordinalBase;
  uint32_t functionCount, nameCount;
  uint32_t functions, names, nameOrdinals;  // RVAs of the three arrays
};
constexpr uint32_t kNoIndex = 0xFFFFFFFF;

// False when the image has no export table.
bool ReadExportTable(const ByteRange& view, const PeHeaders& headers, ExportTable* table) {
  const DataDirectory& directory = headers.directories[pe::kDirectoryExport];
  if (!directory.present()) return false;
  const uint32_t at = directory.rva;
  *table = {directory.rva,
            directory.size,
            view.U32(at + pe::kExportOrdinalBase, "export directory"),
            view.U32(at + pe::kExportNumberOfFunctions, "export directory"),
            view.U32(at + pe::kExportNumberOfNames, "export directory"),
            view.U32(at + pe::kExportAddressTable, "export directory"),
            view.U32(at + pe::kExportNameTable, "export directory"),
            view.U32(at + pe::kExportNameOrdinalTable, "export directory")};
  view.Require(table->functions, 4 * table->functionCount, "export address table");
  view.Require(table->names, 4 * table->nameCount, "export name table");
  view.Require(table->nameOrdinals, 2 * table->nameCount, "export name ordinal table");
  return true;
}

ExportTable RequireExportTable(const ByteRange& view, const PeHeaders& headers) {
  ExportTable table;
  if (!ReadExportTable(view, headers, &table)) Refuse(view.imageName(), " has no export table");
  return table;
}

// The index into the address table that the name leads to, or kNoIndex.
uint32_t IndexOfName(const ByteRange& view, const ExportTable& table, const char* name) {
  for (uint32_t i = 0; i < table.nameCount; ++i) {
    if (SameName(view.Text(view.U32(table.names + 4 * i, "export name"), "export name"), name)) {
      const uint32_t index = view.U16(table.nameOrdinals + 2 * i, "export name ordinal");
      if (index >= table.functionCount) {
        Refuse(view.imageName(), ": the name ", name, " leads past the export address table");
      }
      return index;
    }
  }
  return kNoIndex;
}

uint32_t IndexOfOrdinal(const ExportTable& table, uint32_t ordinal) {
  const uint32_t index = ordinal - table.ordinalBase;
  return ordinal < table.ordinalBase || index >= table.functionCount ? kNoIndex : index;
}

// The export's RVA (0 for an unused ordinal); refuses a forwarded export,
// which names a function of another DLL instead of holding an address.
uint32_t ExportRva(const ByteRange& view, const ExportTable& table, uint32_t index, const char* name) {
  const uint32_t rva = view.U32(table.functions + 4 * index, "export address");
  if (rva >= table.directoryRva && rva - table.directoryRva < table.directorySize) {
    Refuse(view.imageName(), " forwards ", name, " to another DLL");
  }
  return rva;
}

// The function's address for an index into the address table, checked to
// be code: not forwarded to another DLL, inside an executable section.
uint32_t FunctionAt(const MappedImage& image, const PeHeaders& headers, const ExportTable& table, uint32_t index,
                    const char* name) {
  const uint32_t rva = ExportRva(image.View(), table, index, name);
  const Section* section = SectionAt(headers, rva);
  if (rva == 0 || section == nullptr || (section->characteristics & pe::kSectionExecute) == 0) {
    Refuse(image.imageName, " exports ", name, " at RVA ", Hex{rva}, ", outside its code");
  }
  return image.Address(rva);
}

uint32_t ByName(const MappedImage& image, const PeHeaders& headers, const ExportTable& table, const char* name) {
  const uint32_t index = IndexOfName(image.View(), table, name);
  if (index == kNoIndex) Refuse(image.imageName, " does not export ", name, " by name");
  return FunctionAt(image, headers, table, index, name);
}

uint32_t ByOrdinal(const MappedImage& image, const PeHeaders& headers, const ExportTable& table, uint32_t ordinal,
                   const char* name) {
  const uint32_t index = IndexOfOrdinal(table, ordinal);
  if (index == kNoIndex) Refuse(image.imageName, " has no ordinal ", ordinal, " (", name, ")");
  return FunctionAt(image, headers, table, index, name);
}

// The address at `index`, or 0 for kNoIndex and an unused ordinal.
uint32_t AddressAt(const MappedImage& image, const ExportTable& table, uint32_t index, const char* name) {
  if (index == kNoIndex) return 0;
  const uint32_t rva = ExportRva(image.View(), table, index, name);
  return rva == 0 ? 0 : image.Address(rva);
}

}  // namespace

const char* ExportName(uint32_t ordinal) {
  const uint32_t row = RowOfOrdinal(ordinal);
  return row == kExportCount ? "?" : kExports[row].name;
}

ExportAddresses ResolveExports(const MappedImage& image, const PeHeaders& headers) {
  const ExportTable table = RequireExportTable(image.View(), headers);
  ExportAddresses addresses;
  // In ordinal order; an export without an ordinal is libtarnelcpu.so's alone.
  for (uint32_t ordinal = 1; ordinal <= HighestOrdinal(); ++ordinal) {
    if (RowOfOrdinal(ordinal) == kExportCount) continue;
    const ExportRow& row = kExports[RowOfOrdinal(ordinal)];
    addresses.byName[row.ordinal] = ByName(image, headers, table, row.name);
    addresses.byOrdinal[row.ordinal] = ByOrdinal(image, headers, table, row.ordinal, row.name);
    if (addresses.byName[row.ordinal] != addresses.byOrdinal[row.ordinal]) {
      Refuse(image.imageName, ": ", row.name, " leads to ", Hex{addresses.byName[row.ordinal]}, " by name but to ",
             Hex{addresses.byOrdinal[row.ordinal]}, " by its ordinal ", row.ordinal);
    }
  }
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (!kExports[row].numbered() || !SharesEntry(row)) continue;
    const uint32_t shared = kExports[EntryRowOf(row)].ordinal;
    const uint32_t own = kExports[row].ordinal;
    if (addresses.byOrdinal[shared] != addresses.byOrdinal[own]) {
      Refuse(image.imageName, ": ordinals ", shared, " and ", own, " should be one function, but lead to ",
             Hex{addresses.byOrdinal[shared]}, " and ", Hex{addresses.byOrdinal[own]});
    }
  }
  return addresses;
}

uint32_t FindExportByName(const MappedImage& image, const PeHeaders& headers, const char* name) {
  ExportTable table;
  if (!ReadExportTable(image.View(), headers, &table)) return 0;
  return AddressAt(image, table, IndexOfName(image.View(), table, name), name);
}

uint32_t FindExportByOrdinal(const MappedImage& image, const PeHeaders& headers, uint32_t ordinal) {
  ExportTable table;
  if (!ReadExportTable(image.View(), headers, &table)) return 0;
  return AddressAt(image, table, IndexOfOrdinal(table, ordinal), "an export by ordinal");
}

}  // namespace tarnel::pe_loader
