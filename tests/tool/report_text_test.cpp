// How the tool writes texts: JSON strings of processor bytes, paths in JSON
// without loss and on a terminal, and the hex and decimal numbers of its
// reports and dumps.
#include <gtest/gtest.h>

#include <string>

#include "report/escape.h"

namespace tarnel::tool {
namespace {

template <typename Append>
std::string Written(Append append) {
  TextBuffer out;
  append(out);
  return std::string(out.c_str(), out.size());
}

struct TextCase {
  const char* name;
  std::string text;
  std::string json;   // AppendJsonPath
  std::string shown;  // AppendShownPath
};

const TextCase kPaths[] = {
    // name                 path                 as JSON                          shown
    {"ASCII",               "dir/p5.txt",        "\"dir/p5.txt\"",                "dir/p5.txt"},
    {"UTF-8",               "\xC3\xA9.txt",      "\"\xC3\xA9.txt\"",              "\xC3\xA9.txt"},
    {"a tab and an escape", "a\tb\x1B",          "\"a\\u0009b\\u001b\"",          "a\\x09b\\x1B"},
    {"DEL",                 "a\x7F",             "\"a\\u007f\"",                  "a\\x7F"},
    {"a quote, a backslash", "a\"b\\c",          "\"a\\\"b\\\\c\"",               "a\"b\\c"},
    {"a byte of no UTF-8",  "\xE9.txt",          "\"\\udce9.txt\"",               "\\xE9.txt"},
    {"UTF-8 cut short",     "\xE2\x82.txt",      "\"\\udce2\\udc82.txt\"",        "\\xE2\\x82.txt"},
    // A backslash before an x is escaped, so that this name does not show as
    // "new\nline.txt" does; a Windows path's backslashes stand.
    {"a backslash, then x", "new\\x0Aline.txt",  "\"new\\\\x0Aline.txt\"",        "new\\x5Cx0Aline.txt"},
    {"a line feed",         "new\nline.txt",     "\"new\\u000aline.txt\"",        "new\\x0Aline.txt"},
    {"a Windows path",      "C:\\dumps\\X.txt",  "\"C:\\\\dumps\\\\X.txt\"",      "C:\\dumps\\x5CX.txt"},
};

TEST(ReportText, PathsInJsonWithoutLossAndOnATerminal) {
  for (const TextCase& c : kPaths) {
    EXPECT_EQ(Written([&](TextBuffer& out) { AppendJsonPath(out, c.text); }), c.json) << c.name;
    EXPECT_EQ(Written([&](TextBuffer& out) { AppendShownPath(out, c.text); }), c.shown) << c.name;
  }
}

TEST(ReportText, ProcessorBytesAreLatin1InJson) {
  EXPECT_EQ(Written([](TextBuffer& out) { AppendJsonString(out, "\xE9\"\\\x01"); }), "\"\\u00e9\\\"\\\\\\u0001\"");
}

TEST(ReportText, NumbersAsPrintfWritesThem) {
  const struct {
    const char* name;
    std::string written;
    std::string expected;
  } cases[] = {
      // name                               written                                                              expected
      {"unsigned, the largest",            Written([](TextBuffer& o) { o.AppendUnsigned(4294967295u); }),      "4294967295"},
      {"signed, the smallest",             Written([](TextBuffer& o) { o.AppendSigned(INT32_MIN); }),          "-2147483648"},
      {"zero",                             Written([](TextBuffer& o) { o.AppendUnsigned(0); }),                "0"},
      {"hex, padded to its width",         Written([](TextBuffer& o) { o.AppendHex(0x3F, 4); }),               "003f"},
      {"hex, wider than its width",        Written([](TextBuffer& o) { o.AppendHex(0x123, 2); }),              "123"},
      {"hex, eight digits in capitals",    Written([](TextBuffer& o) { AppendHexWord(o, 0xABC); }),            "0x00000ABC"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

}  // namespace
}  // namespace tarnel::tool
