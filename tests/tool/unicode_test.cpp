// UTF-8 and UTF-16 for the tool's paths: well-formed sequences, the bytes
// that are none, and names that go from Windows and back unchanged.
#include "system/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnel::tool {
namespace {

struct SequenceCase {
  const char* name;
  std::string text;
  size_t length;  // of the sequence at its start; 0: none
};

const SequenceCase kSequences[] = {
    // name                                text                    length
    {"ASCII",                              "a",                    1},
    {"two bytes",                          "\xC3\xA9",             2},
    {"three bytes",                        "\xE5\x90\x8D",         3},
    {"four bytes",                         "\xF0\x9F\x98\x80",     4},
    {"a continuation byte",                "\x80",                 0},
    {"Latin-1 e acute",                    "\xE9",                 0},
    {"cut short",                          "\xE2\x82",             0},
    {"overlong two bytes",                 "\xC0\xAF",             0},
    {"overlong three bytes",               "\xE0\x80\xAF",         0},
    {"a surrogate",                        "\xED\xA0\x80",         0},
    {"above U+10FFFF",                     "\xF4\x90\x80\x80",     0},
    {"a lead byte, then ASCII",            "\xC3" "a",             0},
    {"empty",                              "",                     0},
};

TEST(Unicode, Utf8SequenceLengths) {
  for (const SequenceCase& c : kSequences) EXPECT_EQ(Utf8SequenceLength(c.text), c.length) << c.name;
}

std::vector<uint16_t> Utf16Of(const std::string& utf8) {
  Array<uint16_t> units;
  AppendUtf16(units, utf8);
  return std::vector<uint16_t>(units.begin(), units.end());
}

std::string Utf8Of(std::vector<uint16_t> units) {
  units.push_back(0);
  TextBuffer text;
  AppendUtf8(text, units.data());
  return std::string(text.c_str(), text.size());
}

struct ConversionCase {
  const char* name;
  std::vector<uint16_t> utf16;
  std::string utf8;
};

const ConversionCase kConversions[] = {
    // name                              UTF-16                   UTF-8
    {"ASCII",                            {'a', '.', 't'},         "a.t"},
    {"e acute",                          {0x00E9},                "\xC3\xA9"},
    {"a CJK character",                  {0x540D},                "\xE5\x90\x8D"},
    {"a surrogate pair",                 {0xD83D, 0xDE00},        "\xF0\x9F\x98\x80"},
    {"a lone high surrogate",            {0xD83D, 'x'},           "\xED\xA0\xBD" "x"},
    {"a lone low surrogate",             {0xDC80},                "\xED\xB2\x80"},
};

TEST(Unicode, WindowsNamesGoToUtf8AndBackUnchanged) {
  for (const ConversionCase& c : kConversions) {
    EXPECT_EQ(Utf8Of(c.utf16), c.utf8) << c.name;
    EXPECT_EQ(Utf16Of(c.utf8), c.utf16) << c.name;
  }
}

TEST(Unicode, ABytePartOfNoSequenceBecomesTheReplacementCharacter) {
  EXPECT_EQ(Utf16Of("a\xFF" "b"), (std::vector<uint16_t>{'a', 0xFFFD, 'b'}));
}

}  // namespace
}  // namespace tarnel::tool
