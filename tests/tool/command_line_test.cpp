// tarnelcpu.exe's command line, split as the Microsoft C runtime splits it
// for main(): quotes, backslashes before quotes, and the program's name.
#include "system/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnel::tool {
namespace {

std::vector<std::string> Split(const std::string& line) {
  SplitArguments arguments;
  SplitCommandLine(line, arguments);
  std::vector<std::string> words;
  for (const size_t start : arguments.starts) words.emplace_back(arguments.text.c_str() + start);
  return words;
}

struct SplitCase {
  const char* name;
  std::string line;
  std::vector<std::string> words;
};

const SplitCase kCases[] = {
    // name                                   command line                              arguments
    {"blanks separate",                       "t.exe a  b\tc",                         {"t.exe", "a", "b", "c"}},
    {"quotes keep blanks",                    "t.exe \"a b\" c",                       {"t.exe", "a b", "c"}},
    {"a quoted part inside a word",           "t.exe a\"b c\"d",                       {"t.exe", "ab cd"}},
    {"backslashes alone are literal",         "t.exe C:\\dumps\\p5.txt",               {"t.exe", "C:\\dumps\\p5.txt"}},
    {"2n backslashes and a quote: n, quote",  "t.exe \"a\\\\\" b",                     {"t.exe", "a\\", "b"}},
    {"2n+1 backslashes and a quote",          "t.exe a\\\"b",                          {"t.exe", "a\"b"}},
    {"a trailing backslash in quotes",        "t.exe \"C:\\dir\\\\\"",                 {"t.exe", "C:\\dir\\"}},
    {"two quotes inside quotes",              "t.exe \"a\"\"b\"",                      {"t.exe", "a\"b"}},
    {"an empty quoted argument",              "t.exe \"\" x",                          {"t.exe", "", "x"}},
    {"the program's name quoted, blanks kept", "\"C:\\Program Files\\t.exe\" --json",  {"C:\\Program Files\\t.exe", "--json"}},
    {"the program's name keeps backslashes",  "C:\\t\\\"x\".exe a",                    {"C:\\t\\x.exe", "a"}},
    {"trailing blanks give nothing",          "t.exe a  ",                             {"t.exe", "a"}},
    {"the name alone",                        "t.exe",                                 {"t.exe"}},
    {"UTF-8 passes through",                  "t.exe \xC3\xA9.txt",                    {"t.exe", "\xC3\xA9.txt"}},
};

TEST(CommandLine, SplitsAsTheMicrosoftRuntimeDoes) {
  for (const SplitCase& c : kCases) EXPECT_EQ(Split(c.line), c.words) << c.name;
}

}  // namespace
}  // namespace tarnel::tool
