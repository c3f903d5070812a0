// libFuzzer target: arbitrary bytes as a CPUID dump. The reader must accept
// or reject every input without reading past it, the same way whether it
// parses or loads, and MissingLeaves must keep its promise; every dump it
// accepts is then replayed through the detection pass, the eleven exports
// and the tool's reports, so that no recorded processor, however odd, can
// crash the library or the tool or make them print invalid text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "detect/detection_pass.h"
#include "replay/cpuid_dump.h"
#include "report.h"
#include "simulated_test.h"

namespace {

// What the reader promises: a rejected dump names a line and a problem, an
// accepted one holds leaf 0.
void CheckReaderResult(bool loaded, const tarnel::SimulatedMachine& machine, const tarnel::DumpError& error) {
  if (!loaded && (error.line == 0 || error.message.empty())) __builtin_trap();
  if (loaded && machine.cpuid.count(0) == 0) __builtin_trap();
}

// MissingLeaves lists, in ascending order and once each, only leaves the
// detection pass can ask for, and only ones the dump lacks.
void CheckMissingLeaves(const tarnel::CpuidDump& dump) {
  constexpr uint32_t kReadable[] = {1, 2, 0x80000001, 0x80000002, 0x80000003, 0x80000004};
  uint32_t previous = 0;
  for (const uint32_t leaf : tarnel::MissingLeaves(dump)) {
    bool readable = false;
    for (const uint32_t candidate : kReadable) readable = readable || leaf == candidate;
    if (!readable || leaf <= previous || dump.leaves.count(leaf) != 0) __builtin_trap();
    previous = leaf;
  }
}

// The reports are plain ASCII lines whatever bytes the processor reported.
void CheckPrintable(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte != '\n' && (byte < 0x20 || byte > 0x7E)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tarnel::SimulatedMachine machine;
  tarnel::DumpError error;
  const bool loaded = tarnel::LoadCpuidDump(text, machine, error);
  CheckReaderResult(loaded, machine, error);
  tarnel::CpuidDump dump;
  tarnel::DumpError parseError;
  if (tarnel::ParseCpuidDump(text, dump, parseError) != loaded) __builtin_trap();
  if (!loaded) return 0;
  CheckMissingLeaves(dump);

  const tarnel::tool::ExportResults results = tarnel::tool::ResultsOf(tarnel::Detect(machine), machine);
  CheckPrintable(tarnel::tool::ExportsAsJson(results));
  CheckPrintable(tarnel::tool::ExportsAsJsonLine(results, "fuzz input"));
  CheckPrintable(tarnel::tool::ExportsAsText(results, "fuzz input", /*hasCpuid=*/true));  // a replayed dump has CPUID
  return 0;
}
