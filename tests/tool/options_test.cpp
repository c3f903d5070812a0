// The option table as the parser and the usage text use it: every row reads
// as what it says it takes, and every row is listed in --help with its whole
// description, wrapped to the usage text's width. A row added to the table is
// checked here without a line of its own. (The tool's answers to real
// command lines are tested in tests/replay/tool_cli_test.py.)
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"

namespace tarnel::tool {
namespace {

constexpr size_t kUsageWidth = 75;  // room for a terminal of 80 columns and a margin
constexpr size_t kHelpColumn = 21;  // where every description starts

struct Parsed {
  bool ok;
  std::string problem;
};

Parsed Parse(std::vector<std::string> words, Options& options) {
  words.insert(words.begin(), "tarnelcpu");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  TextBuffer problem;
  const bool ok = ParseArguments(static_cast<int>(argv.size()), argv.data(), options, problem);
  return {ok, std::string(problem.c_str())};
}

std::string Label(const OptionRow& row) {
  std::string label = row.shortName[0] != '\0' ? std::string(row.shortName) + ", " : "";
  label += row.name;
  if (row.value[0] != '\0') label += std::string(" ") + row.value;
  return label;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Needs(const OptionRow& row) { return std::string(row.name) + " needs " + row.rule->needs; }

TEST(OptionTable, EveryFlagIsSetByEachOfItsNamesAndTakesNoValue) {
  for (const OptionRow& row : kOptions) {
    if (row.takes != Takes::kNothing) continue;
    SCOPED_TRACE(row.name);
    for (const char* name : {row.name, row.shortName}) {
      if (name[0] == '\0') continue;
      Options options;
      Parse({name, name}, options);  // given twice is still given
      EXPECT_TRUE(options.*row.given) << name;
    }
    Options options;
    const Parsed parsed = Parse({std::string(row.name) + "=1"}, options);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.problem, "unknown option '" + std::string(row.name) + "=1'");
  }
}

TEST(OptionTable, EveryOptionWithAValueNeedsOneAndIsGivenOnce) {
  for (const OptionRow& row : kOptions) {
    if (row.takes != Takes::kValue && row.takes != Takes::kPaths) continue;
    SCOPED_TRACE(row.name);
    Options empty;
    EXPECT_EQ(Parse({std::string(row.name) + "="}, empty).problem, Needs(row)) << "an empty value";
    if (row.takes == Takes::kValue) {
      Options missing;
      EXPECT_EQ(Parse({row.name}, missing).problem, Needs(row)) << "no value at the end";
    }
    Options twice;
    EXPECT_EQ(Parse({row.name, "1", row.name, "1"}, twice).problem, std::string(row.name) + " given twice");
  }
}

TEST(OptionTable, AfterTheEndOfTheOptionsEveryArgumentIsAPath) {
  for (const OptionRow& row : kOptions) {
    if (row.takes != Takes::kEndOfOptions) continue;
    Options options;
    const Parsed parsed = Parse({"--replay", row.name, "--json", "-"}, options);
    EXPECT_TRUE(parsed.ok) << parsed.problem;
    EXPECT_FALSE(options.json);
    ASSERT_EQ(options.replayPaths.Size(), 2u);
    EXPECT_EQ(std::string(options.replayPaths[0].data(), options.replayPaths[0].size()), "--json");
  }
}

TEST(OptionTable, NoTwoOptionsShareAName) {
  std::set<std::string> names;
  for (const OptionRow& row : kOptions) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    if (row.shortName[0] != '\0') {
      EXPECT_TRUE(names.insert(row.shortName).second) << row.shortName;
    }
  }
}

// Each option's line begins with its label; the lines after it that begin
// at kHelpColumn go on with its description, which holds the row's words in
// order and none but them.
TEST(UsageText, ListsEveryOptionWithItsWholeDescription) {
  const std::vector<std::string> lines = Lines(UsageText().c_str());
  for (const OptionRow& row : kOptions) {
    SCOPED_TRACE(row.name);
    const std::string start = "  " + Label(row) + " ";
    size_t at = 0;
    while (at < lines.size() && lines[at].rfind(start, 0) != 0) ++at;
    ASSERT_LT(at, lines.size()) << "no line begins with '" << start << "'";
    ASSERT_GE(lines[at].size(), kHelpColumn);
    std::string description = lines[at].substr(kHelpColumn);
    const std::string indent(kHelpColumn, ' ');
    for (++at; at < lines.size() && lines[at].rfind(indent, 0) == 0; ++at) {
      description += " " + lines[at].substr(kHelpColumn);
    }
    EXPECT_EQ(Words(description), Words(row.help));
  }
}

// A line may run past the width only when it is one word after the label.
TEST(UsageText, FitsTheWidth) {
  for (const std::string& line : Lines(UsageText().c_str())) {
    if (line.size() <= kUsageWidth) continue;
    EXPECT_EQ(Words(line.substr(kHelpColumn)).size(), 1u) << line;
  }
}

// The forms of the command line above the options are written by hand: they
// may name only options of the table.
TEST(UsageText, FormsNameOnlyOptionsOfTheTable) {
  std::set<std::string> known;
  for (const OptionRow& row : kOptions) {
    known.insert(row.name);
    if (row.shortName[0] != '\0') known.insert(row.shortName);
  }
  const std::string usage = UsageText().c_str();
  const std::string forms = usage.substr(0, usage.find("\n\n"));
  const std::regex option(R"((^|[\s\[|])(--?[A-Za-z][\w-]*))");
  for (auto it = std::sregex_iterator(forms.begin(), forms.end(), option); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(known.count((*it)[2].str()), 1u) << (*it)[2].str();
  }
}

}  // namespace
}  // namespace tarnel::tool
