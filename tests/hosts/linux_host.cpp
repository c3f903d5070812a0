// A Linux program that uses libtarnelcpu.so the way hosts do: opens it with
// dlopen, finds every function of the export table with dlsym, calls each through a C
// function pointer and checks the answers against the processor and the
// kernel's record of the clock speed as this program reads them itself.
//
//   tarnel_linux_host PATH-TO-libtarnelcpu.so [--json]
//
// Prints one line per check and exits 1 when any failed. With --json the
// check lines go to stderr and stdout holds one JSON object of the results.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "host_checks.h"

using namespace tarnel::hosts;
using tarnel::kExportCount;
using tarnel::kExports;

namespace {

// Where the library on Linux finds the speed it treats as the registry's,
// in this order: two cpufreq files in kHz, then /proc/cpuinfo in MHz.
constexpr const char* kKilohertzFiles[] = {
    "/sys/devices/system/cpu/cpu0/cpufreq/base_frequency",
    "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq",
};
constexpr const char* kCpuinfo = "/proc/cpuinfo";
constexpr double kKilohertzPerMegahertz = 1000.0;
constexpr double kLargestMhz = 2147483647.0;

// A number at the start of `text` (after blanks), or false.
bool LeadingNumber(const std::string& text, double* value) {
  const char* start = text.c_str();
  char* end = nullptr;
  *value = std::strtod(start, &end);
  return end != start && *value >= 0;
}

// A source below 1 MHz records no speed: the library goes on to the next.
bool RoundedMhz(double mhz, int32_t* rounded) {
  const double whole = std::floor(mhz + 0.5);
  if (mhz < 1.0 || whole > kLargestMhz) return false;
  *rounded = static_cast<int32_t>(whole);
  return true;
}

bool ReadKilohertzFile(const char* path, int32_t* mhz) {
  std::ifstream file(path);
  std::string text;
  double khz;
  return std::getline(file, text) && LeadingNumber(text, &khz) && RoundedMhz(khz / kKilohertzPerMegahertz, mhz);
}

// The "cpu MHz" line of the first processor's block.
bool ReadCpuinfoMhz(int32_t* mhz) {
  std::ifstream file(kCpuinfo);
  std::string line;
  int processorLines = 0;
  while (std::getline(file, line)) {
    if (line.rfind("processor", 0) == 0 && ++processorLines > 1) return false;
    if (line.rfind("cpu MHz", 0) != 0) continue;
    const size_t colon = line.find(':');
    double value;
    return colon != std::string::npos && LeadingNumber(line.substr(colon + 1), &value) && RoundedMhz(value, mhz);
  }
  return false;
}

RecordedSpeed ReadKernelSpeed() {
  RecordedSpeed recorded;
  for (const char* path : kKilohertzFiles) {
    if (ReadKilohertzFile(path, &recorded.mhz)) {
      recorded.found = true;
      recorded.source = path;
      return recorded;
    }
  }
  if (ReadCpuinfoMhz(&recorded.mhz)) {
    recorded.found = true;
    recorded.source = std::string(kCpuinfo) + ", processor 0's \"cpu MHz\"";
  }
  return recorded;
}

ResolvedExports ResolveExports(void* library, Report& report) {
  ResolvedExports exports;
  for (uint32_t row = 0; row < kExportCount; ++row) {
    const char* name = kExports[row].name;
    exports.byRow[row] = dlsym(library, name);
    const char* error = exports.byRow[row] == nullptr ? dlerror() : nullptr;
    report.Check(exports.byRow[row] != nullptr, Format("dlsym(\"%s\")", name), error ? error : "");
  }
  return exports;
}

}  // namespace

int main(int argc, char** argv) {
  const bool json = argc == 3 && std::strcmp(argv[2], "--json") == 0;
  if (argc < 2 || argc > 3 || (argc == 3 && !json)) {
    std::fprintf(stderr, "usage: tarnel_linux_host PATH-TO-libtarnelcpu.so [--json]\n");
    return 2;
  }
  Report report(json ? stderr : stdout);

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!report.Check(library != nullptr, Format("dlopen(\"%s\")", argv[1]), library ? "" : dlerror())) return 1;

  const ResolvedExports exports = ResolveExports(library, report);
  // Calling through a missing address would crash: only when all were found.
  const bool callable = CheckEntryPoints(exports, report);
  ExportResults results;
  if (callable) {
    ExportCalls calls(exports);
    results = CheckExports(calls, ReadHostProcessor(), ReadKernelSpeed, report);
  }
  report.Check(dlclose(library) == 0, "dlclose");

  if (json && callable) PrintJson(stdout, results);
  report.Note(Format("%d checks, %d failed", report.checks(), report.failures()));
  return report.failures() == 0 ? 0 : 1;
}
