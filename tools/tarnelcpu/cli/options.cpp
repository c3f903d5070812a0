#include "cli/options.h"

#include "report/escape.h"

namespace tarnel::tool {

namespace {

// The forms of the command line, before the options.
constexpr TextView kUsageForms =
    "Usage: tarnelcpu [--json] [--explain]\n"
    "       tarnelcpu [--json] [--explain] --replay PATH... [--cpu N|all]\n"
    "                 [--registry-mhz N] [--match PATTERN]\n"
    "       tarnelcpu --replay FILE --dump [--cpu N|all]\n"
    "       tarnelcpu [--json] --diff A B [--cpu N|N,M]\n"
    "       tarnelcpu [--json] [--explain] --library PATH\n"
    "       tarnelcpu [--json] --measure\n"
    "       tarnelcpu --dump [--all-cpus]\n"
    "       tarnelcpu -h | --help | -V | --version [--json]\n"
    "\n"
    "Reports what the eleven TarnelCpu exports return for this processor.\n"
    "\n";

// After the options.
constexpr TextView kUsageEnd =
    "\n"
    "Exit status: 0, or 2 for a usage error, a dump that cannot be read (the\n"
    "others are still reported) or made, or output that cannot be written;\n"
    "--diff: 0 when the exports report alike, 1 when not, 2 for an error.\n";

// Each option's line: its names and value from the third column on, its
// description from kHelpColumn, wrapped so that no line runs past kUsageWidth.
constexpr size_t kNameColumn = 2;
constexpr size_t kHelpColumn = 21;
constexpr size_t kUsageWidth = 75;

// A whole decimal number that fits in 32 signed bits, and nothing else: no
// blanks, no '+'.
bool ParseMegahertz(TextView text, int32_t& mhz) {
  if (text.empty()) return false;
  const bool negative = text[0] == '-';
  if (negative) text.DropFront(1);
  if (text.empty()) return false;
  uint32_t magnitude = 0;
  const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint32_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  mhz = negative ? static_cast<int32_t>(0u - magnitude) : static_cast<int32_t>(magnitude);
  return true;
}

constexpr bool TakesValue(Takes takes) { return takes == Takes::kValue || takes == Takes::kPaths; }

// The row of the option named `name`, long or short; null for none.
const OptionRow* FindOption(TextView name) {
  for (const OptionRow& row : kOptions) {
    if (name == row.name || (row.shortName[0] != '\0' && name == row.shortName)) return &row;
  }
  return nullptr;
}

bool Problem(TextBuffer& problem, TextView text) {
  problem.Append(text);
  return false;
}

bool QuotedProblem(TextBuffer& problem, TextView before, TextView argument, TextView after) {
  problem.Append(before);
  AppendPrintable(problem, argument);
  problem.Append(after);
  return false;
}

bool Needs(TextBuffer& problem, TextView name, const ValueRule& rule) {
  problem.Append(name).Append(" needs ").Append(rule.needs);
  return false;
}

bool NamesStandardInputTwice(const Options& options) {
  size_t named = 0;
  for (const TextView path : options.replayPaths) named += path == kStandardInput ? 1 : 0;
  return named > 1;
}

// What --diff takes: two dumps, one processor of each, and no other command.
bool CheckDiff(const Options& options, TextBuffer& problem) {
  if (options.replay || options.library || options.measure || options.dump) {
    return Problem(problem, "--diff cannot be combined with --replay, --library, --measure or --dump");
  }
  if (options.replayPaths.Size() != 2) {
    return Problem(problem, "--diff compares two dumps: give two FILEs");
  }
  if (options.everyCpu) {
    return Problem(problem, "--diff compares one processor of each dump: --cpu N or N,M");
  }
  return true;
}

// The combinations that make no sense, once every argument is read.
bool CheckCombinations(const Options& options, TextBuffer& problem) {
  if (!options.replay && !options.diff && !options.replayPaths.Empty()) {
    return QuotedProblem(problem, "unexpected argument '", options.replayPaths[0], "'");
  }
  if (options.help || options.version) return true;
  if (options.replay && options.replayPaths.Empty()) {
    return Needs(problem, "--replay", kReplayPath);
  }
  if (options.diff && !CheckDiff(options, problem)) return false;
  // Standard input reads once; a second '-' would only find it at its end.
  if (NamesStandardInputTwice(options)) return Problem(problem, "'-' (standard input) given twice");
  if (options.measure && options.replay) {
    return Problem(problem, "--measure runs on this processor and cannot be combined with --replay");
  }
  if (options.library && (options.replay || options.measure || options.dump)) {
    return Problem(problem, "--library reports this processor through a library's exports and cannot be combined "
                            "with --replay, --measure or --dump");
  }
  if (options.registryGiven && !options.replay) return Problem(problem, "--registry-mhz applies only to --replay");
  if (options.cpuChosen && !options.replay && !options.diff) {
    return Problem(problem, "--cpu chooses the processors of a replayed dump and applies only to --replay "
                            "and --diff (this machine's: --dump --all-cpus)");
  }
  if (options.cpuPair && !options.diff) {
    return Problem(problem, "--cpu N,M applies only to --diff");
  }
  if (options.match && !options.replay) return Problem(problem, "--match applies only to --replay");
  if (options.allCpus && !options.dump) return Problem(problem, "--all-cpus applies only to --dump");
  if (options.dump && options.measure) {
    return Problem(problem, "--dump writes this processor's CPUID and cannot be combined with --measure");
  }
  if (options.dump && options.json) return Problem(problem, "--dump writes the cpuid -r text, not JSON");
  if (options.explain && (options.dump || options.measure)) {
    return Problem(problem, "--explain explains a report and cannot be combined with --dump or --measure");
  }
  if (options.dump && options.replay) {
    if (options.allCpus) return Problem(problem, "--all-cpus dumps this machine's processors; a replayed dump's: --cpu all");
    if (options.replayPaths.Size() != 1) return Problem(problem, "--dump with --replay writes one dump: give one FILE");
    if (options.registryGiven) return Problem(problem, "--registry-mhz has no place in a CPUID dump");
    if (options.match) return Problem(problem, "--match chooses the files of the directories --replay walks; --dump reads one FILE");
  }
  return true;
}

// One option's lines: its names and value, then its description from
// kHelpColumn on, a word at a time, a new line for a word that would run
// past kUsageWidth.
void AppendOptionHelp(TextBuffer& usage, const OptionRow& row) {
  size_t lineStart = usage.size();
  usage.PadTo(kNameColumn);
  if (row.shortName[0] != '\0') usage.Append(row.shortName).Append(", ");
  usage.Append(row.name);
  if (row.value[0] != '\0') usage.Append(' ').Append(row.value);
  usage.PadTo(kHelpColumn);
  bool lineHasWord = false;
  TextView words = row.help;
  while (!words.empty()) {
    const size_t blank = words.Find(' ');
    const TextView word = words.Part(0, blank);
    words.DropFront(blank == TextView::kNotFound ? words.size() : blank + 1);
    if (lineHasWord && usage.size() - lineStart + 1 + word.size() > kUsageWidth) {
      usage.Append('\n');
      lineStart = usage.size();
      usage.PadTo(kHelpColumn);
      lineHasWord = false;
    }
    if (lineHasWord) usage.Append(' ');
    usage.Append(word);
    lineHasWord = true;
  }
  usage.Append('\n');
}

}  // namespace

bool TakeReplayPath(TextView path, Options& options) {
  if (path.empty()) return false;
  options.replayPaths.Append(path);
  return true;
}

bool TakeRegistryMhz(TextView number, Options& options) { return ParseMegahertz(number, options.registryMhz); }

namespace {

// A whole decimal number that fits in 32 bits, and nothing else.
bool ParseProcessorNumber(TextView text, uint32_t& processor) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number > UINT32_MAX) return false;
  processor = static_cast<uint32_t>(number);
  return true;
}

}  // namespace

// "all", a processor's number, or two of them: "N,M".
bool TakeProcessorChoice(TextView choice, Options& options) {
  if (choice == "all") {
    options.everyCpu = true;
    return true;
  }
  const size_t comma = choice.Find(',');
  if (comma == TextView::kNotFound) return ParseProcessorNumber(choice, options.cpu);
  options.cpuPair = true;
  return ParseProcessorNumber(choice.Part(0, comma), options.cpu) &&
         ParseProcessorNumber(choice.Part(comma + 1), options.secondCpu);
}

bool TakeLibraryPath(TextView path, Options& options) {
  options.libraryPath = path;
  return !path.empty();
}

// A file name's pattern: no separator of paths, which no name holds.
bool TakeMatchPattern(TextView pattern, Options& options) {
  options.matchPattern = pattern;
  return !pattern.empty() && pattern.Find('/') == TextView::kNotFound && pattern.Find('\\') == TextView::kNotFound;
}

TextBuffer UsageText() {
  TextBuffer usage(kUsageForms);
  for (const OptionRow& row : kOptions) AppendOptionHelp(usage, row);
  usage.Append(kUsageEnd);
  return usage;
}

bool ParseArguments(int argc, char** argv, Options& options, TextBuffer& problem) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const TextView argument = argv[i];
    if (optionsEnded || argument == kStandardInput || argument.empty() || argument[0] != '-') {
      if (argument.empty()) return Problem(problem, "an empty argument is no FILE");
      options.replayPaths.Append(argument);
      continue;
    }
    // "--name=value" and "--name value" are the same; only an option that
    // takes a value takes it after an '='.
    const size_t equals = argument.StartsWith("--") ? argument.Find('=') : TextView::kNotFound;
    const bool inlineValue = equals != TextView::kNotFound;
    const OptionRow* row = FindOption(inlineValue ? argument.Part(0, equals) : argument);
    if (row == nullptr || (inlineValue && !TakesValue(row->takes))) {
      return QuotedProblem(problem, "unknown option '", argument, "'");
    }
    if (row->takes == Takes::kEndOfOptions) {
      optionsEnded = true;
      continue;
    }
    if (row->takes == Takes::kNothing) {
      options.*row->given = true;  // a flag may be given again
      continue;
    }
    if (options.*row->given) {
      problem.Append(row->name).Append(" given twice");
      return false;
    }
    options.*row->given = true;
    // After a plain --replay its paths follow as arguments; "--replay=PATH" names the first.
    if (row->takes == Takes::kPaths && !inlineValue) continue;
    TextView value;
    if (inlineValue) {
      value = argument.Part(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return Needs(problem, row->name, *row->rule);
    }
    if (!row->rule->take(value, options)) return Needs(problem, row->name, *row->rule);
  }
  return CheckCombinations(options, problem);
}

}  // namespace tarnel::tool
