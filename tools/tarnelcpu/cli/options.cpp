#include "cli/options.h"

#include "report/escape.h"

namespace tarnel::tool {

const char kUsage[] =
    "Usage: tarnelcpu [--json]\n"
    "       tarnelcpu [--json] --replay PATH... [--cpu N|all] [--registry-mhz N]\n"
    "       tarnelcpu --replay FILE --dump [--cpu N|all]\n"
    "       tarnelcpu [--json] --library PATH\n"
    "       tarnelcpu [--json] --measure\n"
    "       tarnelcpu --dump [--all-cpus]\n"
    "       tarnelcpu -h | --help | -V | --version [--json]\n"
    "\n"
    "Reports what the eleven TarnelCpu exports return for this processor.\n"
    "\n"
    "  --json             print one JSON object: each export's name and what it\n"
    "                     returned, \"SignatureModelField\", then \"schemaVersion\"\n"
    "  --replay PATH...   detect the processor recorded in a CPUID dump instead,\n"
    "                     in the cpuid -r, InstLatx64 or libcpuid format ('-'\n"
    "                     reads standard input); several files, or directories\n"
    "                     (every file below them, sorted), give one report per\n"
    "                     dump: with --json one JSON object a line, \"source\"\n"
    "                     first. A dump has no performance counter and no\n"
    "                     registry speed, so the speed is unknown unless...\n"
    "  --registry-mhz N   ...with --replay, the registry holds N as \"~MHz\"\n"
    "  --cpu N|all        with --replay, logical processor N of each dump (0 is\n"
    "                     the first), or every one in turn, instead of the first;\n"
    "                     with --json each report is a line with \"source\" and\n"
    "                     \"cpu\" first\n"
    "  --library PATH     report through the exports of the TarnelCpu library at\n"
    "                     PATH (a TarnelCpu.dll, or a libtarnelcpu.so), loaded\n"
    "                     now, instead of the exports built into this tool\n"
    "  --measure          measure this processor's clock once (MeasureFrequency,\n"
    "                     no registry, no vendor gate) and normalise it\n"
    "  --dump             write this processor's CPUID leaves and sub-leaves in\n"
    "                     the cpuid -r format, which --replay reads back; with\n"
    "                     --replay FILE, every entry the dump recorded for its\n"
    "                     processor (or those --cpu chooses), and nothing more\n"
    "  --all-cpus         ...with --dump, one block for each processor this\n"
    "                     process may run on, pinned to each in turn\n"
    "  -h, --help         this text\n"
    "  -V, --version      the version; with --json as {\"tarnelcpu\": \"VERSION\"}\n"
    "  --                 the end of the options: every later argument is a PATH\n"
    "\n"
    "Exit status: 0, or 2 for a usage error, a dump that cannot be read (the\n"
    "others are still reported) or made, or output that cannot be written.\n";

namespace {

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

// The flags: options that take no value.
struct Flag {
  const char* name;
  const char* shortName;
  bool Options::*field;
};
constexpr Flag kFlags[] = {
    // name         short  field
    {"--json",      "",    &Options::json},
    {"--measure",   "",    &Options::measure},
    {"--dump",      "",    &Options::dump},
    {"--all-cpus",  "",    &Options::allCpus},
    {"--help",      "-h",  &Options::help},
    {"--version",   "-V",  &Options::version},
};

// --cpu's value: "all", or a whole decimal number that fits in 32 bits.
bool ParseProcessorChoice(TextView text, Options& options) {
  if (text == "all") {
    options.everyCpu = true;
    return true;
  }
  if (text.empty() || text.size() > 10) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number > UINT32_MAX) return false;
  options.cpu = static_cast<uint32_t>(number);
  return true;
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

// The combinations that make no sense, once every argument is read.
bool CheckCombinations(const Options& options, TextBuffer& problem) {
  if (!options.replay && !options.replayPaths.Empty()) {
    return QuotedProblem(problem, "unexpected argument '", options.replayPaths[0], "'");
  }
  if (options.help || options.version) return true;
  if (options.replay && options.replayPaths.Empty()) {
    return Problem(problem, "--replay needs a FILE or a directory ('-': standard input)");
  }
  if (options.measure && options.replay) {
    return Problem(problem, "--measure runs on this processor and cannot be combined with --replay");
  }
  if (options.library && (options.replay || options.measure || options.dump)) {
    return Problem(problem, "--library reports this processor through a library's exports and cannot be combined "
                            "with --replay, --measure or --dump");
  }
  if (options.registryGiven && !options.replay) return Problem(problem, "--registry-mhz applies only to --replay");
  if (options.cpuChosen && !options.replay) {
    return Problem(problem, "--cpu chooses the processors of a replayed dump and applies only to --replay "
                            "(this machine's: --dump --all-cpus)");
  }
  if (options.allCpus && !options.dump) return Problem(problem, "--all-cpus applies only to --dump");
  if (options.dump && options.measure) {
    return Problem(problem, "--dump writes this processor's CPUID and cannot be combined with --measure");
  }
  if (options.dump && options.json) return Problem(problem, "--dump writes the cpuid -r text, not JSON");
  if (options.dump && options.replay) {
    if (options.allCpus) return Problem(problem, "--all-cpus dumps this machine's processors; a replayed dump's: --cpu all");
    if (options.replayPaths.Size() != 1) return Problem(problem, "--dump with --replay writes one dump: give one FILE");
    if (options.registryGiven) return Problem(problem, "--registry-mhz has no place in a CPUID dump");
  }
  return true;
}

}  // namespace

bool ParseArguments(int argc, char** argv, Options& options, TextBuffer& problem) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const TextView argument = argv[i];
    if (optionsEnded || argument == kStandardInput || argument.empty() || argument[0] != '-') {
      if (argument.empty()) return Problem(problem, "an empty argument is no FILE");
      options.replayPaths.Append(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" and "--name value" are the same.
    const size_t equals = argument.StartsWith("--") ? argument.Find('=') : TextView::kNotFound;
    const bool inlineValue = equals != TextView::kNotFound;
    const TextView option = inlineValue ? argument.Part(0, equals) : argument;
    auto takeValue = [&](TextView& value) {
      if (inlineValue) {
        value = argument.Part(equals + 1);
        return true;
      }
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };

    bool known = false;
    for (const Flag& flag : kFlags) {
      if (!inlineValue && (option == flag.name || (flag.shortName[0] != '\0' && option == flag.shortName))) {
        options.*flag.field = true;
        known = true;
      }
    }
    if (known) continue;
    if (option == "--replay") {
      if (options.replay) return Problem(problem, "--replay given twice");
      options.replay = true;
      // "--replay=PATH" names its first path; after a plain --replay the paths follow as arguments.
      if (inlineValue) {
        const TextView path = argument.Part(equals + 1);
        if (path.empty()) return Problem(problem, "--replay needs a FILE or a directory ('-': standard input)");
        options.replayPaths.Append(path);
      }
    } else if (option == "--registry-mhz") {
      if (options.registryGiven) return Problem(problem, "--registry-mhz given twice");
      TextView value;
      if (!takeValue(value) || !ParseMegahertz(value, options.registryMhz)) {
        return Problem(problem, "--registry-mhz needs a whole number of MHz (-2147483648 to 2147483647)");
      }
      options.registryGiven = true;
    } else if (option == "--cpu") {
      if (options.cpuChosen) return Problem(problem, "--cpu given twice");
      TextView value;
      if (!takeValue(value) || !ParseProcessorChoice(value, options)) {
        return Problem(problem, "--cpu needs a processor's number (0 is the first) or 'all'");
      }
      options.cpuChosen = true;
    } else if (option == "--library") {
      if (options.library) return Problem(problem, "--library given twice");
      if (!takeValue(options.libraryPath) || options.libraryPath.empty()) {
        return Problem(problem, "--library needs the PATH of a TarnelCpu library");
      }
      options.library = true;
    } else {
      return QuotedProblem(problem, "unknown option '", argument, "'");
    }
  }
  return CheckCombinations(options, problem);
}

}  // namespace tarnel::tool
