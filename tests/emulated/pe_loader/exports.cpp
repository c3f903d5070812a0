#include "emulated/pe_loader/exports.h"

#include "emulated/pe_loader/diagnostic.h"
#include "tarnelcpu.h"
#include "tarnelcpu/report_keys.h"

namespace tarnel::pe_loader {

namespace {

using report::kExportNames;

bool SameText(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

struct ExportTable {
  uint32_t directoryRva, directorySize;
  uint32_t ordinalBase;
  uint32_t functionCount, nameCount;
  uint32_t functions, names, nameOrdinals;  // RVAs of the three arrays
};

ExportTable ReadExportTable(const ByteRange& view, const PeHeaders& headers) {
  const DataDirectory& directory = headers.directories[pe::kDirectoryExport];
  if (!directory.present()) Refuse(view.dllName(), " has no export table");
  const uint32_t at = directory.rva;
  ExportTable table = {directory.rva,
                       directory.size,
                       view.U32(at + pe::kExportOrdinalBase, "export directory"),
                       view.U32(at + pe::kExportNumberOfFunctions, "export directory"),
                       view.U32(at + pe::kExportNumberOfNames, "export directory"),
                       view.U32(at + pe::kExportAddressTable, "export directory"),
                       view.U32(at + pe::kExportNameTable, "export directory"),
                       view.U32(at + pe::kExportNameOrdinalTable, "export directory")};
  view.Require(table.functions, 4 * table.functionCount, "export address table");
  view.Require(table.names, 4 * table.nameCount, "export name table");
  view.Require(table.nameOrdinals, 2 * table.nameCount, "export name ordinal table");
  return table;
}

// The function's address for an index into the address table, checked to
// be code: not forwarded to another DLL, inside an executable section.
uint32_t FunctionAt(const MappedImage& image, const PeHeaders& headers, const ExportTable& table, uint32_t index,
                    const char* name) {
  const uint32_t rva = image.View().U32(table.functions + 4 * index, "export address");
  if (rva >= table.directoryRva && rva - table.directoryRva < table.directorySize) {
    Refuse(image.dllName, " forwards ", name, " to another DLL");
  }
  const Section* section = SectionAt(headers, rva);
  if (rva == 0 || section == nullptr || (section->characteristics & pe::kSectionExecute) == 0) {
    Refuse(image.dllName, " exports ", name, " at RVA ", Hex{rva}, ", outside its code");
  }
  return image.Address(rva);
}

uint32_t ByName(const MappedImage& image, const PeHeaders& headers, const ExportTable& table, const char* name) {
  const ByteRange view = image.View();
  for (uint32_t i = 0; i < table.nameCount; ++i) {
    if (SameText(view.Text(view.U32(table.names + 4 * i, "export name"), "export name"), name)) {
      const uint32_t index = view.U16(table.nameOrdinals + 2 * i, "export name ordinal");
      if (index >= table.functionCount) {
        Refuse(image.dllName, ": the name ", name, " leads past the export address table");
      }
      return FunctionAt(image, headers, table, index, name);
    }
  }
  Refuse(image.dllName, " does not export ", name, " by name");
}

uint32_t ByOrdinal(const MappedImage& image, const PeHeaders& headers, const ExportTable& table, uint32_t ordinal,
                   const char* name) {
  const uint32_t index = ordinal - table.ordinalBase;
  if (ordinal < table.ordinalBase || index >= table.functionCount) {
    Refuse(image.dllName, " has no ordinal ", ordinal, " (", name, ")");
  }
  return FunctionAt(image, headers, table, index, name);
}

}  // namespace

const char* ExportName(uint32_t ordinal) {
  for (const report::ExportName& row : kExportNames) {
    if (row.ordinal == ordinal) return row.name;
  }
  return "?";
}

ExportAddresses ResolveExports(const MappedImage& image, const PeHeaders& headers) {
  const ExportTable table = ReadExportTable(image.View(), headers);
  ExportAddresses addresses;
  for (const report::ExportName& row : kExportNames) {
    addresses.byName[row.ordinal] = ByName(image, headers, table, row.name);
    addresses.byOrdinal[row.ordinal] = ByOrdinal(image, headers, table, row.ordinal, row.name);
    if (addresses.byName[row.ordinal] != addresses.byOrdinal[row.ordinal]) {
      Refuse(image.dllName, ": ", row.name, " leads to ", Hex{addresses.byName[row.ordinal]}, " by name but to ",
             Hex{addresses.byOrdinal[row.ordinal]}, " by its ordinal ", row.ordinal);
    }
  }
  const uint32_t family = TARNELCPU_ORDINAL_GET_PROCESSOR_FAMILY;
  const uint32_t model = TARNELCPU_ORDINAL_GET_PROCESSOR_MODEL;
  if (addresses.byOrdinal[family] != addresses.byOrdinal[model]) {
    Refuse(image.dllName, ": ordinals ", family, " and ", model, " should be one function, but lead to ",
           Hex{addresses.byOrdinal[family]}, " and ", Hex{addresses.byOrdinal[model]});
  }
  return addresses;
}

}  // namespace tarnel::pe_loader
