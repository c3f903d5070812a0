// The name lookup: the vendor's generic name first, then the first row of
// its table (or of the family-only table of every other vendor) that covers
// the family and model.
#include "identify/name_lookup.h"

#include "identify/decoding.h"
#include "identify/vendors/vendor_table.h"
#include "text/bounded_text.h"

namespace tarnel {

namespace {

const NameRow* FindRow(NameTable table, uint32_t family, uint32_t model) {
  for (size_t i = 0; i < table.rowCount; ++i) {
    const NameRow& row = table.rows[i];
    if (family >= row.firstFamily && family <= row.lastFamily && model >= row.firstModel &&
        model <= row.lastModel) {
      return &row;
    }
  }
  return nullptr;
}

// The vendor's descriptor rows for this family and model, tried in order.
void WriteNameByDescriptor(const ProcessorRecord& record, DescriptorTable table, uint32_t family, uint32_t model,
                           char* destination, uint32_t size) {
  for (size_t i = 0; i < table.rowCount; ++i) {
    const DescriptorName& choice = table.rows[i];
    if (choice.family != family || choice.model != model) continue;
    if (choice.descriptor == kOtherwise || HasDescriptor(record, choice.descriptor) == 1) {
      BoundedCopy(destination, choice.text, size);
      return;
    }
  }
}

}  // namespace

int32_t LookupProcessorName(const ProcessorRecord& record, char* destination, uint32_t size) {
  if (size > 0) destination[0] = '\0';
  const uint32_t family = GetProcessorFamily(record);
  const uint32_t model = GetProcessorModel(record);
  const int32_t familyArg = static_cast<int32_t>(family);
  const int32_t modelArg = static_cast<int32_t>(model);

  const VendorRow* vendor = FindVendor(record.vendor);
  if (vendor != nullptr) BoundedFormat(destination, size, vendor->genericName, familyArg, modelArg);
  const NameRow* row = FindRow(vendor != nullptr ? vendor->names : kOtherVendorTable, family, model);
  if (row == nullptr) return vendor != nullptr ? 1 : 0;

  switch (row->kind) {
    case NameKind::kText:
      BoundedCopy(destination, row->text, size);
      break;
    case NameKind::kModelFormat:
      BoundedFormat(destination, size, row->text, modelArg);
      break;
    case NameKind::kFamilyModelFormat:
      BoundedFormat(destination, size, row->text, familyArg, modelArg);
      break;
    case NameKind::kByDescriptor:
      // Only a vendor row can have descriptor-named rows.
      if (vendor != nullptr) WriteNameByDescriptor(record, vendor->descriptorNames, family, model, destination, size);
      break;
  }
  return 1;
}

}  // namespace tarnel
