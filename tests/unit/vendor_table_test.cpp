// The vendor table as a whole: what a row must bring with it. A vendor added
// with another's names, or with none, would still pass every naming test of
// the vendors that were there before it; these cases fail instead.
#include <gtest/gtest.h>

#include <string>

#include "identify/vendors/vendor_table.h"

namespace tarnel {
namespace {

constexpr size_t kVendorLength = 12;  // EBX, EDX and ECX of CPUID leaf 0

// How many "%d" a text holds, and whether it holds any other '%'.
struct Formats {
  int decimals = 0;
  bool others = false;
};

Formats FormatsIn(const char* text) {
  Formats found;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != '%') continue;
    if (c[1] == 'd') {
      ++found.decimals;
      ++c;
    } else {
      found.others = true;
    }
  }
  return found;
}

int DecimalsOf(NameKind kind) {
  switch (kind) {
    case NameKind::kModelFormat: return 1;
    case NameKind::kFamilyModelFormat: return 2;
    default: return 0;
  }
}

// Every row's text says as many numbers as its kind gives it.
void ExpectFormatsMatchKinds(const NameTable& table, const std::string& whose) {
  for (size_t i = 0; i < table.rowCount; ++i) {
    const NameRow& row = table.rows[i];
    SCOPED_TRACE(whose + " name row " + std::to_string(i));
    if (row.kind == NameKind::kByDescriptor) continue;  // its texts are the descriptor names'
    ASSERT_NE(row.text, nullptr);
    const Formats formats = FormatsIn(row.text);
    EXPECT_EQ(formats.decimals, DecimalsOf(row.kind)) << row.text;
    EXPECT_FALSE(formats.others) << row.text;
  }
}

bool HasDescriptorRow(const NameTable& table) {
  for (size_t i = 0; i < table.rowCount; ++i) {
    if (table.rows[i].kind == NameKind::kByDescriptor) return true;
  }
  return false;
}

TEST(VendorTable, EveryVendorHasNameRowsOfItsOwn) {
  for (const VendorRow& row : kVendors) {
    SCOPED_TRACE(row.vendor);
    EXPECT_GT(row.names.rowCount, 0u) << "a vendor's row needs its names (a file of them in src/identify/vendors)";
    EXPECT_NE(row.names.rows, kOtherVendorTable.rows) << "named as the other vendors are";
    for (const VendorRow& other : kVendors) {
      if (&other == &row) continue;
      EXPECT_NE(row.names.rows, other.names.rows) << "shares its names with " << other.vendor;
    }
  }
}

TEST(VendorTable, EveryVendorStringIsTwelveCharactersAndMatchesOneRow) {
  for (const VendorRow& row : kVendors) {
    SCOPED_TRACE(row.vendor);
    EXPECT_EQ(std::string(row.vendor).size(), kVendorLength);
    EXPECT_EQ(FindVendor(row.vendor), &row) << "an earlier row takes this vendor string";
  }
}

TEST(VendorTable, EveryGenericNameGivesTheFamilyThenTheModel) {
  for (const VendorRow& row : kVendors) {
    SCOPED_TRACE(row.vendor);
    ASSERT_NE(row.genericName, nullptr);
    const Formats formats = FormatsIn(row.genericName);
    EXPECT_EQ(formats.decimals, 2) << row.genericName;
    EXPECT_FALSE(formats.others) << row.genericName;
  }
}

TEST(VendorTable, EveryNameTextSaysWhatItsKindGivesIt) {
  for (const VendorRow& row : kVendors) ExpectFormatsMatchKinds(row.names, row.vendor);
  ExpectFormatsMatchKinds(kOtherVendorTable, "the other vendors'");
}

// A row chosen by descriptor needs descriptor names to choose from, and
// descriptor names without such a row are never read.
TEST(VendorTable, DescriptorNamesGoWithRowsChosenByDescriptor) {
  for (const VendorRow& row : kVendors) {
    SCOPED_TRACE(row.vendor);
    EXPECT_EQ(HasDescriptorRow(row.names), row.descriptorNames.rowCount > 0);
  }
  EXPECT_FALSE(HasDescriptorRow(kOtherVendorTable));
}

}  // namespace
}  // namespace tarnel
