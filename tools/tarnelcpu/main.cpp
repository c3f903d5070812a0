// tarnelcpu: what the eleven TarnelCpu exports report, for this processor or
// for a recorded CPUID dump replayed through the simulated machine, one
// frequency measurement on request, and this processor's raw CPUID dump. It
// calls the same core the libraries use.
//
// Exit status: 0, or 2 for a usage error, a dump that cannot be read or
// made, or output that cannot be written; every error is one line on
// standard error.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "detect/detection_pass.h"
#include "dump.h"
#include "platform/x86/instructions.h"
#include "replay/cpuid_dump.h"
#include "replay/replayed_machine.h"
#include "report.h"

namespace {

using tarnel::tool::Printable;

constexpr int kExitSuccess = 0;
constexpr int kExitError = 2;

// Real dumps are a few kilobytes, a full multi-processor AIDA64 dump about a
// megabyte; anything far larger is not a dump.
constexpr size_t kMaxDumpBytes = size_t{64} << 20;
constexpr const char* kStandardInput = "-";

constexpr const char* kUsage =
    "Usage: tarnelcpu [--json]\n"
    "       tarnelcpu [--json] --replay PATH... [--registry-mhz N]\n"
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
    "                     registry speed, so the speed is unknown unless...\n"    "  --registry-mhz N   ...with --replay, the registry holds N as \"~MHz\"\n"
    "  --measure          measure this processor's clock once (MeasureFrequency,\n"
    "                     no registry, no vendor gate) and normalise it\n"
    "  --dump             write this processor's CPUID leaves and sub-leaves in\n"
    "                     the cpuid -r format, which --replay reads back\n"
    "  --all-cpus         ...with --dump, one block for each processor this\n"
    "                     process may run on, pinned to each in turn\n"
    "  -h, --help         this text\n"
    "  -V, --version      the version; with --json as {\"tarnelcpu\": \"VERSION\"}\n"
    "\n"
    "Exit status: 0, or 2 for a usage error, a dump that cannot be read (the\n"
    "others are still reported) or made, or output that cannot be written.\n";

struct Options {
  bool json = false;
  bool measure = false;
  bool dump = false;
  bool allCpus = false;
  bool help = false;
  bool version = false;
  bool replay = false;
  std::vector<std::string> replayPaths;
  bool registryGiven = false;
  int32_t registryMhz = 0;
};

// A whole decimal number that fits in 32 signed bits, and nothing else.
bool ParseMegahertz(const std::string& text, int32_t& mhz) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() || value < INT32_MIN || value > INT32_MAX) return false;
  // strtoll also takes leading blanks and a '+'; a number is all we want.
  if (text[0] != '-' && (text[0] < '0' || text[0] > '9')) return false;
  mhz = static_cast<int32_t>(value);
  return true;
}

// Reads argv into `options`. Returns the usage problem, or an empty text.
std::string ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // "--name=value" and "--name value" are the same.
    const size_t equals = argument.find('=');
    const bool inlineValue = equals != std::string::npos && argument.rfind("--", 0) == 0;
    const std::string option = inlineValue ? argument.substr(0, equals) : argument;
    auto takeValue = [&](std::string& value) {
      if (inlineValue) {
        value = argument.substr(equals + 1);
        return true;
      }
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };

    if (option == "--json" && !inlineValue) {
      options.json = true;
    } else if (option == "--measure" && !inlineValue) {
      options.measure = true;
    } else if (option == "--dump" && !inlineValue) {
      options.dump = true;
    } else if (option == "--all-cpus" && !inlineValue) {
      options.allCpus = true;
    } else if ((option == "--help" || option == "-h") && !inlineValue) {
      options.help = true;
    } else if ((option == "--version" || option == "-V") && !inlineValue) {
      options.version = true;
    } else if (option == "--replay") {
      if (options.replay) return "--replay given twice";
      std::string path;
      if (!takeValue(path) || path.empty()) return "--replay needs a FILE or a directory ('-': standard input)";
      options.replayPaths.push_back(path);
      options.replay = true;
    } else if (option == "--registry-mhz") {
      if (options.registryGiven) return "--registry-mhz given twice";
      std::string value;
      if (!takeValue(value) || !ParseMegahertz(value, options.registryMhz)) {
        return "--registry-mhz needs a whole number of MHz (-2147483648 to 2147483647)";
      }
      options.registryGiven = true;
    } else if (argument == kStandardInput || argument.empty() || argument[0] != '-') {
      // Further dumps to replay; without --replay no argument is expected.
      if (argument.empty()) return "an empty argument is no FILE";
      options.replayPaths.push_back(argument);
    } else {
      return "unknown option '" + Printable(argument) + "'";
    }
  }
  if (!options.replay && !options.replayPaths.empty()) {
    return "unexpected argument '" + Printable(options.replayPaths.front()) + "'";
  }
  if (options.help || options.version) return {};
  if (options.measure && options.replay) return "--measure runs on this processor and cannot be combined with --replay";
  if (options.registryGiven && !options.replay) return "--registry-mhz applies only to --replay";
  if (options.allCpus && !options.dump) return "--all-cpus applies only to --dump";
  if (options.dump && (options.replay || options.measure)) {
    return "--dump writes this processor's CPUID and cannot be combined with --replay or --measure";
  }
  if (options.dump && options.json) return "--dump writes the cpuid -r text, not JSON";
  return {};
}

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "tarnelcpu: %s (see tarnelcpu --help)\n", problem.c_str());
  return kExitError;
}

// Reads all of `file` ('-': standard input) into `text`. Returns the
// problem, or an empty text.
std::string ReadDump(const std::string& path, std::string& text) {
  const bool standardInput = path == kStandardInput;
#if defined(_WIN32)
  // Text mode would end the input at a Ctrl-Z byte.
  if (standardInput) _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::string("cannot open: ") + std::strerror(errno);
  std::string problem;
  char chunk[65536];
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file);
    if (text.size() + got > kMaxDumpBytes) {
      problem = "larger than 64 MiB; not a CPUID dump";
      break;
    }
    text.append(chunk, got);
    if (got < sizeof chunk) {
      if (std::ferror(file)) problem = std::string("cannot read: ") + std::strerror(errno);
      break;
    }
  }
  if (!standardInput) std::fclose(file);
  return problem;
}

// Standard output, written as the reports are made (an archive's reports
// are not kept in memory), with every failure to write seen: a full disk, a
// closed descriptor, the last buffer's flush and the close included.
class Output {
 public:
  void Write(std::string_view text) {
    if (failed_ || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) Fail();
  }

  // Flushes and closes standard output. Returns `status`, or the error status
  // after one line on standard error when the output did not get through.
  int Finish(int status) {
    if (!failed_ && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) Fail();
    if (std::fclose(stdout) != 0 && !failed_) Fail();
    if (!failed_) return status;
    std::fprintf(stderr, "tarnelcpu: cannot write the output: %s\n", std::strerror(error_ != 0 ? error_ : EIO));
    return kExitError;
  }

 private:
  void Fail() {
    failed_ = true;
    error_ = errno;
  }

  bool failed_ = false;
  int error_ = 0;
};

// A file name as the user gave it (backslashes and all, as Windows paths
// have them), but with control bytes made visible so that an error stays one line.
std::string ShownPath(const std::string& path) {
  constexpr uint8_t kFirstPrintable = 0x20;
  constexpr uint8_t kDelete = 0x7F;
  std::string shown = path;
  for (char& c : shown) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < kFirstPrintable || byte == kDelete) c = '?';
  }
  return shown;
}

void ReportExports(const Options& options, const std::string& source, bool hasCpuid, Output& out) {
  const tarnel::tool::ExportResults results = tarnel::tool::CallExports();
  out.Write(options.json ? tarnel::tool::ExportsAsJson(results) : tarnel::tool::ExportsAsText(results, source, hasCpuid));
}

// Calls `replay` for each dump a path names, in order: the path itself, or
// for a directory every file below it, each directory's entries sorted by
// name, and each directory once however symbolic links lead back to it. The
// files are replayed as they are found, so nothing but the directories being
// walked is held. Problems (a path that does not exist, a directory that
// cannot be read) are error lines; returns false when there was one.
bool ForEachDump(const std::filesystem::path& path, std::set<std::filesystem::path>& visited,
                 const std::function<bool(const std::string&)>& replay) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (path == kStandardInput || !fs::is_directory(path, error)) {
    if (path != kStandardInput && !fs::exists(path, error)) {
      std::fprintf(stderr, "%s: cannot open: %s\n", ShownPath(path.string()).c_str(), std::strerror(ENOENT));
      return false;
    }
    return replay(path.string());
  }
  const fs::path canonical = fs::canonical(path, error);
  if (error || !visited.insert(canonical).second) return !error;  // seen already: a loop, or a second way in
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error) {
    std::fprintf(stderr, "%s: cannot read the directory: %s\n", ShownPath(path.string()).c_str(),
                 error.message().c_str());
    return false;
  }
  std::sort(entries.begin(), entries.end());
  bool complete = true;
  for (const fs::path& entry : entries) complete = ForEachDump(entry, visited, replay) && complete;
  return complete;
}

// The report of one dump; false, after its one error line on standard
// error, when it cannot be read. Leaves that the dump lacks but its
// processor announces give a warning line; they are replayed as zeros.
bool ReplayOne(const Options& options, const std::string& path, bool oneOfMany, std::string& report) {
  const std::string shownName = path == kStandardInput ? "<stdin>" : ShownPath(path);
  std::string text;
  const std::string problem = ReadDump(path, text);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", shownName.c_str(), problem.c_str());
    return false;
  }
  tarnel::CpuidDump dump;
  tarnel::DumpError error;
  if (!tarnel::ParseCpuidDump(text, dump, error)) {
    std::fprintf(stderr, "%s:%u: %s\n", shownName.c_str(), static_cast<unsigned>(error.line), error.message.c_str());
    return false;
  }
  const tarnel::DumpFormat format = dump.format;

  // The recorded processor, with nothing else: no performance counter, and a
  // registry only when --registry-mhz fills it.
  tarnel::ReplayedMachine machine(std::move(dump));
  if (options.registryGiven) machine.RecordRegistrySpeed(options.registryMhz);
  const tarnel::tool::ExportResults results = tarnel::tool::ResultsOf(tarnel::Detect(machine), machine);

  // Leaves the detection asked for that the dump lacks were replayed as zeros.
  if (!machine.Absent().Empty()) {
    std::string leaves;
    for (const tarnel::CpuidKey& key : machine.Absent()) {
      leaves += (leaves.empty() ? "" : ", ") + tarnel::tool::HexWord(key.leaf);
      if (key.subLeaf != 0) leaves += " sub-leaf " + std::to_string(key.subLeaf);
    }
    std::fprintf(stderr, "%s: warning: the dump lacks leaves its processor announces (%s); they read as zeros\n",
                 shownName.c_str(), leaves.c_str());
  }

  const std::string source = shownName + " (" + tarnel::DumpFormatName(format) + " dump)";
  if (options.json) {
    report = oneOfMany ? tarnel::tool::ExportsAsJsonLine(results, shownName) : tarnel::tool::ExportsAsJson(results);
  } else {
    // A recorded processor has CPUID, even one whose vendor registers are all NUL.
    report = tarnel::tool::ExportsAsText(results, source, true);
  }
  return true;
}

// Every dump the paths name, one report each (a blank line between text
// reports). A dump that cannot be read does not stop the others.
int Replay(const Options& options, Output& out) {
  bool oneOfMany = options.replayPaths.size() > 1;
  for (const std::string& path : options.replayPaths) {
    std::error_code error;
    oneOfMany = oneOfMany || (path != kStandardInput && std::filesystem::is_directory(path, error));
  }
  std::set<std::filesystem::path> visited;
  bool first = true;
  std::string report;
  const auto replay = [&](const std::string& file) {
    if (!ReplayOne(options, file, oneOfMany, report)) return false;
    if (!options.json && !first) out.Write("\n");
    out.Write(report);
    first = false;
    return true;
  };
  bool complete = true;
  for (const std::string& path : options.replayPaths) complete = ForEachDump(path, visited, replay) && complete;
  return complete ? kExitSuccess : kExitError;
}

int Measure(const Options& options, Output& out) {
  const tarnel::tool::Measurement measurement = tarnel::tool::MeasureThisProcessor();
  out.Write(options.json ? tarnel::tool::MeasurementAsJson(measurement) : tarnel::tool::MeasurementAsText(measurement));
  return kExitSuccess;
}

int Dump(const Options& options, Output& out) {
  tarnel::tool::ThisProcessor processor;
  std::string text;
  const std::string problem = options.allCpus ? tarnel::tool::DumpEveryProcessor(processor, text)
                                              : tarnel::tool::DumpCurrentProcessor(processor, text);
  out.Write(text);
  if (problem.empty()) return kExitSuccess;
  std::fprintf(stderr, "tarnelcpu: %s\n", problem.c_str());
  return kExitError;
}

// What the options ask for, written to `out`; returns the exit status.
int Run(const Options& options, Output& out) {
  if (options.help) {
    out.Write(kUsage);
    return kExitSuccess;
  }
  if (options.version) {
    out.Write(options.json ? tarnel::tool::VersionAsJson(TARNELCPU_VERSION) : "tarnelcpu " TARNELCPU_VERSION "\n");
    return kExitSuccess;
  }
  if (options.replay) return Replay(options, out);
  if (options.measure) return Measure(options, out);
  if (options.dump) return Dump(options, out);
  ReportExports(options, "this processor", tarnel::x86::IdBitChangeable(), out);
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const std::string problem = ParseArguments(argc, argv, options);
  if (!problem.empty()) return UsageError(problem);
  Output out;
  const int status = Run(options, out);
  return out.Finish(status);
}
