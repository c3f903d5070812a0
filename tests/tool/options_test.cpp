// The option table as the parser and the usage text use it: every row reads
// as what it says it takes, and every row is listed in --help with its whole
// description, wrapped to the usage text's width. A row added to the table is
// checked here without a line of its own. (The tool's answers to real
// command lines are tested in tests/replay/tool_cli_test.py.)
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/options.h"

namespace tarnel::tool {
namespace {

constexpr size_t kUsageWidth = 75;  // room for a terminal of 80 columns and a margin
constexpr size_t kHelpColumn = 21;  // where every description starts

// The command line "tarnelcpu WORDS...", parsed. It keeps the words, which
// the options' paths are views of.
class CommandLine {
 public:
  explicit CommandLine(std::vector<std::string> words) : words_(std::move(words)) {
    std::vector<char*> argv{program_.data()};
    for (std::string& word : words_) argv.push_back(word.data());
    TextBuffer problem;
    ok_ = ParseArguments(static_cast<int>(argv.size()), argv.data(), options_, problem);
    problem_ = problem.c_str();
  }
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  bool ok() const { return ok_; }
  const std::string& problem() const { return problem_; }
  const Options& options() const { return options_; }

 private:
  std::string program_ = "tarnelcpu";
  std::vector<std::string> words_;
  Options options_;
  bool ok_ = false;
  std::string problem_;
};

std::string Joined(std::initializer_list<std::string> pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

std::string Label(const OptionRow& row) {
  std::string label;
  if (row.shortName[0] != '\0') label = Joined({row.shortName, ", "});
  label += row.name;
  if (row.value[0] != '\0') label += Joined({" ", row.value});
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

std::string Needs(const OptionRow& row) { return Joined({row.name, " needs ", row.rule->needs}); }

// A flag has its field; an option with a value its field and its rule; the
// end of the options neither.
TEST(OptionTable, EveryRowHasWhatItsKindNeeds) {
  for (const OptionRow& row : kOptions) {
    SCOPED_TRACE(row.name);
    const bool takesValue = row.takes == Takes::kValue || row.takes == Takes::kPaths;
    EXPECT_EQ(row.given != nullptr, row.takes != Takes::kEndOfOptions);
    EXPECT_EQ(row.rule != nullptr, takesValue);
    EXPECT_EQ(row.value[0] != '\0', takesValue) << "the usage text names the value of an option that takes one";
  }
}

TEST(OptionTable, EveryFlagIsSetByEachOfItsNamesAndTakesNoValue) {
  for (const OptionRow& row : kOptions) {
    if (row.takes != Takes::kNothing) continue;
    SCOPED_TRACE(row.name);
    for (const char* name : {row.name, row.shortName}) {
      if (name[0] == '\0') continue;
      const CommandLine twice({name, name});  // given twice is still given
      EXPECT_TRUE(twice.options().*row.given) << name;
    }
    const CommandLine withValue({Joined({row.name, "=1"})});
    EXPECT_FALSE(withValue.ok());
    EXPECT_EQ(withValue.problem(), Joined({"unknown option '", row.name, "=1'"}));
  }
}

TEST(OptionTable, EveryOptionWithAValueNeedsOneAndIsGivenOnce) {
  for (const OptionRow& row : kOptions) {
    if (row.takes != Takes::kValue && row.takes != Takes::kPaths) continue;
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CommandLine({Joined({row.name, "="})}).problem(), Needs(row)) << "an empty value";
    if (row.takes == Takes::kValue) {
      EXPECT_EQ(CommandLine({row.name}).problem(), Needs(row)) << "no value at the end";
    }
    EXPECT_EQ(CommandLine({row.name, "1", row.name, "1"}).problem(), Joined({row.name, " given twice"}));
  }
}

TEST(OptionTable, AfterTheEndOfTheOptionsEveryArgumentIsAPath) {
  for (const OptionRow& row : kOptions) {
    if (row.takes != Takes::kEndOfOptions) continue;
    const CommandLine line({"--replay", row.name, "--json", "-"});
    EXPECT_TRUE(line.ok()) << line.problem();
    EXPECT_FALSE(line.options().json);
    ASSERT_EQ(line.options().replayPaths.Size(), 2u);
    const TextView first = line.options().replayPaths[0];
    EXPECT_EQ(std::string(first.data(), first.size()), "--json");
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
    const std::string start = Joined({"  ", Label(row), " "});
    size_t at = 0;
    while (at < lines.size() && lines[at].rfind(start, 0) != 0) ++at;
    ASSERT_LT(at, lines.size()) << "no line begins with '" << start << "'";
    ASSERT_GE(lines[at].size(), kHelpColumn);
    std::string description = lines[at].substr(kHelpColumn);
    const std::string indent(kHelpColumn, ' ');
    for (++at; at < lines.size() && lines[at].rfind(indent, 0) == 0; ++at) {
      description += Joined({" ", lines[at].substr(kHelpColumn)});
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
  for (std::string word : Words(forms)) {
    // "[--json]" names --json; "PATH..." and "|" name no option.
    while (!word.empty() && word.front() == '[') word.erase(0, 1);
    while (!word.empty() && word.back() == ']') word.pop_back();
    if (word.size() < 2 || word[0] != '-') continue;
    EXPECT_EQ(known.count(word), 1u) << word;
  }
}

}  // namespace
}  // namespace tarnel::tool
