// --match's patterns against file names, on Linux, where case counts: each
// kind of token, sets and their edges, characters of several bytes, and a
// pattern of many stars that must not take exponential time.
#include <gtest/gtest.h>

#include <string>

#include "commands/dump_input.h"

namespace tarnel::tool {
namespace {

struct PatternCase {
  const char* pattern;
  std::string name;
  bool matches;
};

const PatternCase kCases[] = {
    // pattern               name                                    matches
    {"*CPUID*.txt",          "GenuineIntel0000543_P55C_CPUID.txt",   true},
    {"*CPUID*.txt",          "GenuineIntel0000543_P55C_LatX86.txt",  false},
    {"*CPUID*.txt",          "AuthenticAMD_cpuid.txt",               false},  // case counts on Linux
    {"*CPUID*.txt",          "CPUID.txt",                            true},   // '*' takes nothing too
    {"*.txt",                "a.txt.bak",                            false},
    {"*",                    "",                                     true},
    {"?",                    "",                                     false},
    {"a?c",                  "abc",                                  true},
    {"a?c",                  "ac",                                   false},
    {"a?c",                  "a\xC3\xA9" "c",                        true},   // one character of two bytes
    {"a??c",                 "a\xC3\xA9" "c",                        false},
    {"[abc]x",               "bx",                                   true},
    {"[a-c]x",               "dx",                                   false},
    {"[!a-c]x",              "dx",                                   true},
    {"[^a-c]x",              "ax",                                   false},
    {"[]]",                  "]",                                    true},   // ']' first is a member
    {"[!]]",                 "]",                                    false},
    {"[*]",                  "*",                                    true},
    {"[*]",                  "a",                                    false},
    {"[ab",                  "[ab",                                  true},   // no ']': the '[' is itself
    {"a*b*c",                "a-b-b-c",                              true},
    {"a*b*c",                "a-b-b-d",                              false},
    {"a*a*a*a*a*a*a*a*a*b",  std::string(64, 'a'),                   false},  // ends at once, not after 64^9 steps
};

TEST(NamePatternTest, MatchesAsTheManualPageSays) {
  for (const PatternCase& c : kCases) {
    EXPECT_EQ(NameMatches(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
  }
}

}  // namespace
}  // namespace tarnel::tool
