#include "text/bounded_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guarded_buffer.h"

namespace tarnel {
namespace {

struct CopyCase {
  const char* text;
  uint32_t size;
  std::string expected;  // exactly `size` bytes
};

class BoundedCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(BoundedCopyTest, WritesExactlySizeBytes) {
  const CopyCase& c = GetParam();
  GuardedBuffer out(c.size);
  BoundedCopy(out.data(), c.text, c.size);
  EXPECT_EQ(out.Written(), c.expected);
  EXPECT_TRUE(out.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedCopyTest,
    ::testing::Values(CopyCase{"GenuineIntel", 16, std::string("GenuineIntel\0\0\0\0", 16)},
                      CopyCase{"GenuineIntel", 13, std::string("GenuineIntel\0", 13)},
                      CopyCase{"GenuineIntel", 12, "GenuineIntel"},  // fills: no NUL
                      CopyCase{"GenuineIntel", 5, "Genui"},
                      CopyCase{"GenuineIntel", 0, ""},
                      CopyCase{"", 4, std::string(4, '\0')}));

TEST(EqualsIgnoringCaseTest, FoldsOnlyAsciiCapitals) {
  EXPECT_TRUE(EqualsIgnoringCase("GenuineIntel", "genuineintel"));
  EXPECT_TRUE(EqualsIgnoringCase("authenticamd", "AUTHENTICAMD"));
  EXPECT_TRUE(EqualsIgnoringCase("", ""));
  EXPECT_FALSE(EqualsIgnoringCase("GenuineIntel", "GenuineIntel "));  // lengths differ
  EXPECT_FALSE(EqualsIgnoringCase("GenuineInte", "GenuineIntel"));
  EXPECT_FALSE(EqualsIgnoringCase("Genuine@ntel", "Genuine`ntel"));  // '@' and '`' sit beside A and a
  EXPECT_FALSE(EqualsIgnoringCase("Genuine[ntel", "Genuine{ntel"));  // '[' and '{' likewise
  EXPECT_FALSE(EqualsIgnoringCase("\xC9", "\xE9"));                   // Latin-1 letters are not folded
}

struct FormatCase {
  const char* format;
  int32_t a, b;
  uint32_t size;
  std::string expected;  // the bytes written, NUL included when there was room
};

class BoundedFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(BoundedFormatTest, WritesAtMostSizeBytes) {
  const FormatCase& c = GetParam();
  GuardedBuffer out(c.size);
  BoundedFormat(out.data(), c.size, c.format, c.a, c.b);
  EXPECT_EQ(out.bytes.substr(0, c.expected.size()), c.expected);
  // Nothing past what was expected, and nothing at or past `size`.
  EXPECT_EQ(out.bytes.substr(c.expected.size(), c.size - c.expected.size()),
            std::string(c.size - c.expected.size(), GuardedBuffer::kFill));
  EXPECT_TRUE(out.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedFormatTest,
    ::testing::Values(FormatCase{"Family %d Model %d", 15, 15, 64, std::string("Family 15 Model 15\0", 19)},
                      FormatCase{"Family %d Model %d", 0, 7, 64, std::string("Family 0 Model 7\0", 17)},
                      FormatCase{"%d", -2147483647 - 1, 0, 16, std::string("-2147483648\0", 12)},
                      FormatCase{"%d,%d", -5, 2147483647, 16, std::string("-5,2147483647\0", 14)},
                      FormatCase{"Family %d", 12, 0, 9, "Family 12"},  // text of exactly `size`: no NUL
                      FormatCase{"Family %d", 12, 0, 8, "Family 1"},   // cut inside the number
                      FormatCase{"Family %d", 12, 0, 0, ""}));

}  // namespace
}  // namespace tarnel
