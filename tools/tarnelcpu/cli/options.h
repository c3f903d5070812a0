// The tool's command line. Options may stand anywhere among the paths, in
// either form "--name value" or "--name=value"; "--" ends the options, so
// that a path may begin with '-'. Paths are what --replay replays, or the
// two dumps --diff compares.
//
// Every option is one row of kOptions below: the parser reads the command
// line by it and the --help text lists it from it. The manual page, the bash
// completion and the READMEs describe the options in their own words, and a
// test holds each of them to this table.
#pragma once

#include <cstdint>

#include "memory/array.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

struct Options {
  bool json = false;
  bool explain = false;
  bool measure = false;
  bool dump = false;
  bool allCpus = false;
  bool help = false;
  bool version = false;
  bool replay = false;
  Array<TextView> replayPaths;  // views of the arguments themselves
  bool registryGiven = false;
  int32_t registryMhz = 0;
  // --cpu N or --cpu all: which processors of each replayed dump; without
  // it, the first. --cpu N,M (for --diff): N of the first dump, M of the
  // second.
  bool cpuChosen = false;
  bool everyCpu = false;
  bool cpuPair = false;
  uint32_t cpu = 0;
  uint32_t secondCpu = 0;
  // --match PATTERN: of the files a directory replay walks, only those whose
  // names the pattern takes (commands/dump_input.h says how it reads).
  bool match = false;
  TextView matchPattern;
  // --diff A B: the two dumps are the paths.
  bool diff = false;
  bool library = false;
  TextView libraryPath;
};

// The path that stands for standard input among the paths.
constexpr TextView kStandardInput = "-";

// What an option takes after its name.
enum class Takes {
  kNothing,       // a flag: given or not; "--json=1" is no option
  kValue,         // one value, the next argument or after an '=': "--library PATH", "--library=PATH"
  kPaths,         // the paths, which are every argument that is no option; "--replay=PATH" names the first
  kEndOfOptions,  // nothing; every later argument is a path
};

// Where an option's value goes. `take` returns false for a value the option
// cannot take; then, as when the value is missing, the problem is the
// option's name, " needs " and `needs`.
struct ValueRule {
  bool (*take)(TextView value, Options& options);
  const char* needs;
};

bool TakeReplayPath(TextView path, Options& options);  // --replay's and --diff's
bool TakeRegistryMhz(TextView number, Options& options);
bool TakeProcessorChoice(TextView choice, Options& options);
bool TakeLibraryPath(TextView path, Options& options);
bool TakeMatchPattern(TextView pattern, Options& options);

inline constexpr ValueRule kReplayPath{TakeReplayPath, "a FILE or a directory ('-': standard input)"};
inline constexpr ValueRule kRegistryMhz{TakeRegistryMhz, "a whole number of MHz (-2147483648 to 2147483647)"};
inline constexpr ValueRule kDiffPaths{TakeReplayPath, "two FILEs to compare ('-': standard input)"};
inline constexpr ValueRule kProcessorChoice{TakeProcessorChoice, "a processor's number (0 is the first) or 'all', or for --diff two numbers N,M"};
inline constexpr ValueRule kLibraryPath{TakeLibraryPath, "the PATH of a TarnelCpu library"};
inline constexpr ValueRule kMatchPattern{TakeMatchPattern, "a PATTERN of file names, without '/' or '\\' (* ? [...])"};

struct OptionRow {
  const char* name;       // "--replay"
  const char* shortName;  // "-h", or "" for none
  const char* value;      // the value as the usage text names it, or "" for none
  Takes takes;
  bool Options::*given;   // set when the option is given; null for "--"
  const ValueRule* rule;  // for kValue and kPaths; null for the others
  const char* help;       // the usage text's description, one line of words that it wraps
};

// In the order the usage text lists them.
inline constexpr OptionRow kOptions[] = {
    // name            short  value      takes                 given                    rule               help
    {"--json",         "",    "",        Takes::kNothing,      &Options::json,          nullptr,           "print one JSON object: each export's name and what it returned, \"SignatureModelField\", then \"schemaVersion\""},
    {"--explain",      "",    "",        Takes::kNothing,      &Options::explain,       nullptr,           "with the report, why each value is what it is: the leaf, register and bits it came from, the rule or table row that chose it, what was not read and why, the family and model as today's software computes them, and where the speed came from (with --library: that the library is a closed box)"},
    {"--replay",       "",    "PATH...", Takes::kPaths,        &Options::replay,        &kReplayPath,      "detect the processor recorded in a CPUID dump instead, in the cpuid -r, InstLatx64 or libcpuid format ('-' reads standard input); several files, or directories (every file below them, sorted), give one report per dump: with --json one JSON object a line, \"source\" first. A dump has no performance counter and no registry speed, so the speed is unknown unless..."},
    {"--registry-mhz", "",    "N",       Takes::kValue,        &Options::registryGiven, &kRegistryMhz,     "...with --replay, the registry holds N as \"~MHz\""},
    {"--cpu",          "",    "N|all",   Takes::kValue,        &Options::cpuChosen,     &kProcessorChoice, "with --replay, logical processor N of each dump (0 is the first), or every one in turn, instead of the first; with --json each report is a line with \"source\" and \"cpu\" first"},
    {"--match",        "",    "PATTERN", Takes::kValue,        &Options::match,         &kMatchPattern,    "with --replay, of the files below the directories named only those whose names match PATTERN, a file name in which * is any run of characters, ? any one and [...] one of those listed (on Windows in either case); the others are not opened. Files named themselves are read whatever their names"},
    {"--diff",         "",    "A B",     Takes::kPaths,        &Options::diff,          &kDiffPaths,       "compare two dumps, the first processor of each (--cpu N: processor N of each; --cpu N,M: N of A and M of B, which may be one FILE twice): the entries that differ, bit by bit, those only one has, and the exports that report differently; exit status 0 when the exports report alike, 1 when not"},
    {"--library",      "",    "PATH",    Takes::kValue,        &Options::library,       &kLibraryPath,     "report through the exports of the TarnelCpu library at PATH (a TarnelCpu.dll, or a libtarnelcpu.so), loaded now, instead of the exports built into this tool"},
    {"--measure",      "",    "",        Takes::kNothing,      &Options::measure,       nullptr,           "measure this processor's clock once (MeasureFrequency, no registry, no vendor gate) and normalise it"},
    {"--dump",         "",    "",        Takes::kNothing,      &Options::dump,          nullptr,           "write this processor's CPUID leaves and sub-leaves in the cpuid -r format, which --replay reads back; with --replay FILE, every entry the dump recorded for its processor (or those --cpu chooses), and nothing more"},
    {"--all-cpus",     "",    "",        Takes::kNothing,      &Options::allCpus,       nullptr,           "...with --dump, one block for each processor this process may run on, pinned to each in turn"},
    {"--help",         "-h",  "",        Takes::kNothing,      &Options::help,          nullptr,           "this text"},
    {"--version",      "-V",  "",        Takes::kNothing,      &Options::version,       nullptr,           "the version; with --json as {\"tarnelcpu\": \"VERSION\"}"},
    {"--",             "",    "",        Takes::kEndOfOptions, nullptr,                 nullptr,           "the end of the options: every later argument is a PATH"},
};

// Reads the arguments after the program's name into `options`. Returns
// false with the usage problem in `problem` ("--replay given twice").
bool ParseArguments(int argc, char** argv, Options& options, TextBuffer& problem);

// The --help text: the forms of the command line, then every option of
// kOptions with its description wrapped to the usage text's width.
TextBuffer UsageText();

}  // namespace tarnel::tool
