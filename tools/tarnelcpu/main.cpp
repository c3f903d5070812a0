// tarnelcpu: what the eleven TarnelCpu exports report, for this processor or
// for a recorded CPUID dump replayed through the simulated machine, one
// frequency measurement on request, and this processor's raw CPUID dump. It
// calls the same core the libraries use.
//
// Exit status: 0, or 2 for a usage error, a dump that cannot be read or
// made, or output that cannot be written; every error is one line on
// standard error.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "dump.h"
#include "platform/selectable.h"
#include "platform/simulated/simulated_machine.h"
#include "platform/x86/instructions.h"
#include "replay/cpuid_dump.h"
#include "report.h"

namespace {

using tarnel::tool::Printable;

constexpr int kExitSuccess = 0;
constexpr int kExitError = 2;

// Real dumps are a few kilobytes, a full multi-processor AIDA64 dump about a
// megabyte; anything far larger is not a dump.
constexpr size_t kMaxDumpBytes = size_t{64} << 20;
constexpr const char* kStandardInput = "-";
constexpr const char* kRegistrySpeedValue = "~MHz";

constexpr const char* kUsage =
    "Usage: tarnelcpu [--json]\n"
    "       tarnelcpu [--json] --replay FILE [--registry-mhz N]\n"
    "       tarnelcpu [--json] --measure\n"
    "       tarnelcpu --dump [--all-cpus]\n"
    "       tarnelcpu -h | --help | -V | --version [--json]\n"
    "\n"
    "Reports what the eleven TarnelCpu exports return for this processor.\n"
    "\n"
    "  --json             print one JSON object: each export's name and what it\n"
    "                     returned, \"SignatureModelField\", then \"schemaVersion\"\n"
    "  --replay FILE      detect the processor recorded in a CPUID dump instead,\n"
    "                     in the cpuid -r or the InstLatx64 format ('-' reads\n"
    "                     standard input); it has no performance counter and no\n"
    "                     registry speed, so the speed is unknown unless...\n"
    "  --registry-mhz N   ...with --replay, the registry holds N as \"~MHz\"\n"
    "  --measure          measure this processor's clock once (MeasureFrequency,\n"
    "                     no registry, no vendor gate) and normalise it\n"
    "  --dump             write this processor's CPUID leaves and sub-leaves in\n"
    "                     the cpuid -r format, which --replay reads back\n"
    "  --all-cpus         ...with --dump, one block for each processor this\n"
    "                     process may run on, pinned to each in turn\n"
    "  -h, --help         this text\n"
    "  -V, --version      the version; with --json as {\"tarnelcpu\": \"VERSION\"}\n"
    "\n"
    "Exit status: 0, or 2 for a usage error, a dump that cannot be read or\n"
    "made, or output that cannot be written.\n";

struct Options {
  bool json = false;
  bool measure = false;
  bool dump = false;
  bool allCpus = false;
  bool help = false;
  bool version = false;
  bool replay = false;
  std::string replayPath;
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
      if (!takeValue(options.replayPath) || options.replayPath.empty()) return "--replay needs a FILE ('-': standard input)";
      options.replay = true;
    } else if (option == "--registry-mhz") {
      if (options.registryGiven) return "--registry-mhz given twice";
      std::string value;
      if (!takeValue(value) || !ParseMegahertz(value, options.registryMhz)) {
        return "--registry-mhz needs a whole number of MHz (-2147483648 to 2147483647)";
      }
      options.registryGiven = true;
    } else if (!argument.empty() && argument[0] == '-') {
      return "unknown option '" + Printable(argument) + "'";
    } else {
      return "unexpected argument '" + Printable(argument) + "'";
    }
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

// Writes the whole report to standard output and closes it, so that every
// failure to write, the last buffer's included, is seen: a full disk, a
// closed descriptor. Returns `status`, or the error status after one line on
// standard error when the output did not get through.
int WriteOutput(const std::string& text, int status) {
  if (text.empty()) return status;
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 &&
                 std::ferror(stdout) == 0;
  int error = written ? 0 : errno;
  if (std::fclose(stdout) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written) return status;
  std::fprintf(stderr, "tarnelcpu: cannot write the output: %s\n", std::strerror(error != 0 ? error : EIO));
  return kExitError;
}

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

// Four bytes, little-endian, as Windows keeps a REG_DWORD.
std::vector<uint8_t> LittleEndianBytes(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
          static_cast<uint8_t>(bits >> 24)};
}

void ReportExports(const Options& options, const std::string& source, bool hasCpuid, std::string& out) {
  const tarnel::tool::ExportResults results = tarnel::tool::CallExports();
  out += options.json ? tarnel::tool::ExportsAsJson(results) : tarnel::tool::ExportsAsText(results, source, hasCpuid);
}

int Replay(const Options& options, std::string& out) {
  const std::string shownName = options.replayPath == kStandardInput ? "<stdin>" : ShownPath(options.replayPath);
  std::string text;
  const std::string problem = ReadDump(options.replayPath, text);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", shownName.c_str(), problem.c_str());
    return kExitError;
  }

  // The recorded processor, with nothing else: no performance counter, and a
  // registry only when --registry-mhz fills it.
  tarnel::SimulatedMachine machine;
  tarnel::DumpError error;
  if (!tarnel::LoadCpuidDump(text, machine, error)) {
    std::fprintf(stderr, "%s:%u: %s\n", shownName.c_str(), static_cast<unsigned>(error.line), error.message.c_str());
    return kExitError;
  }
  machine.counterFrequency.reset();
  machine.registryKeyPresent = options.registryGiven;
  if (options.registryGiven) machine.registryValues[kRegistrySpeedValue] = LittleEndianBytes(options.registryMhz);

  tarnel::UseMachine(machine);
  // A recorded processor has CPUID, even one whose vendor registers are all NUL.
  ReportExports(options, shownName + " (" + tarnel::DumpFormatName(tarnel::DetectDumpFormat(text)) + " dump)",
                true, out);
  tarnel::UseRealMachine();
  return kExitSuccess;
}

int Measure(const Options& options, std::string& out) {
  const tarnel::tool::Measurement measurement = tarnel::tool::MeasureThisProcessor();
  out += options.json ? tarnel::tool::MeasurementAsJson(measurement) : tarnel::tool::MeasurementAsText(measurement);
  return kExitSuccess;
}

int Dump(const Options& options, std::string& out) {
  tarnel::tool::ThisProcessor processor;
  const std::string problem = options.allCpus ? tarnel::tool::DumpEveryProcessor(processor, out)
                                              : tarnel::tool::DumpCurrentProcessor(processor, out);
  if (problem.empty()) return kExitSuccess;
  std::fprintf(stderr, "tarnelcpu: %s\n", problem.c_str());
  return kExitError;
}

// What the options ask for, appended to `out`; returns the exit status.
int Run(const Options& options, std::string& out) {
  if (options.help) {
    out += kUsage;
    return kExitSuccess;
  }
  if (options.version) {
    out += options.json ? tarnel::tool::VersionAsJson(TARNELCPU_VERSION) : "tarnelcpu " TARNELCPU_VERSION "\n";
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
  std::string out;
  const int status = Run(options, out);
  return WriteOutput(out, status);
}
