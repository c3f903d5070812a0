// libFuzzer target: arbitrary bytes as a CPUID dump. The reader must accept
// or reject every input without reading past it and keep its promises about
// the table; every dump it accepts is then replayed through the detection
// pass, the eleven exports' functions and the tool's reports, so that no
// recorded processor, however odd, can crash the library or the tool or make
// them print invalid text, and the replay's note of what the dump lacked
// must name only leaves it lacks, each once. The replayed processor's own
// dump must then read back and give the same report.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "detect/detection_pass.h"
#include "replay/cpuid_raw_writer.h"
#include "replay/cpuid_dump.h"
#include "replay/replayed_machine.h"
#include "report/gather.h"
#include "report/json.h"
#include "report/text.h"

namespace {

// A rejected dump names a line and a problem; an accepted one holds leaf 0,
// its lines ascending by leaf and sub-leaf.
void CheckReaderResult(bool parsed, const tarnel::CpuidDump& dump, const tarnel::DumpError& error) {
  if (!parsed) {
    if (error.line == 0 || error.message.empty()) __builtin_trap();
    return;
  }
  const auto& entries = dump.entries;
  if (entries.Empty() || entries[0].leaf != 0 || entries[0].subLeaf != 0) __builtin_trap();
  for (size_t i = 1; i < entries.Size(); ++i) {
    if (tarnel::ComesBefore(entries[i].leaf, entries[i].subLeaf, entries[i - 1].leaf, entries[i - 1].subLeaf)) {
      __builtin_trap();
    }
  }
}

bool Holds(const tarnel::Array<tarnel::CpuidEntry>& entries, const tarnel::CpuidKey& key) {
  for (const tarnel::CpuidEntry& entry : entries) {
    if (entry.leaf == key.leaf && entry.subLeaf == key.subLeaf) return true;
  }
  return false;
}

void CheckAbsent(const tarnel::ReplayedCpuid& processor) {
  const auto& absent = processor.Absent();
  for (size_t i = 0; i < absent.Size(); ++i) {
    if (Holds(processor.Entries(), absent[i])) __builtin_trap();
    for (size_t j = 0; j < i; ++j) {
      if (absent[j].leaf == absent[i].leaf && absent[j].subLeaf == absent[i].subLeaf) __builtin_trap();
    }
  }
}

// The tool's report of a replay without --registry-mhz: the recorded
// processor, with no counter, no registry speed and nothing to schedule.
tarnel::tool::ReportValues ReportOfReplay(tarnel::ReplayedCpuid& processor) {
  tarnel::CounterlessClock clock;
  tarnel::GivenSpeedRegistry registry;
  tarnel::IdleScheduler scheduler;
  return tarnel::tool::ReportFromRecord(tarnel::Detect(processor), {processor, clock, registry, scheduler});
}

// The reports are plain ASCII lines whatever bytes the processor reported.
void CheckPrintable(tarnel::TextView text) {
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte != '\n' && (byte < 0x20 || byte > 0x7E)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tarnel::TextView text(reinterpret_cast<const char*>(data), size);
  tarnel::CpuidDump dump;
  tarnel::DumpError error;
  const bool parsed = tarnel::ParseCpuidDump(text, dump, error);
  CheckReaderResult(parsed, dump, error);
  if (!parsed) return 0;

  tarnel::CpuidDump copy;
  copy.entries = dump.entries.Copy();
  tarnel::ReplayedCpuid processor(std::move(copy));
  const tarnel::tool::ReportValues values = ReportOfReplay(processor);
  CheckAbsent(processor);
  tarnel::TextBuffer json, line, shown;
  tarnel::tool::AppendReportJson(json, values);
  tarnel::tool::AppendReportJsonLine(line, values, "fuzz input");
  tarnel::tool::AppendReportText(shown, values, "fuzz input", /*hasCpuid=*/true);  // a replayed dump has CPUID
  CheckPrintable(json);
  CheckPrintable(line);
  CheckPrintable(shown);

  // The recorded processor dumped again reads back as the same processor.
  tarnel::ReplayedCpuid fresh(std::move(dump));
  tarnel::TextBuffer again;
  if (!tarnel::AppendDump(again, fresh, 0)) __builtin_trap();
  tarnel::CpuidDump redumped;
  if (!tarnel::ParseCpuidDump(again, redumped, error)) __builtin_trap();
  tarnel::ReplayedCpuid second(std::move(redumped));
  const tarnel::tool::ReportValues secondReport = ReportOfReplay(second);
  tarnel::TextBuffer secondJson;
  tarnel::tool::AppendReportJson(secondJson, secondReport);
  if (!(secondJson.View() == json.View())) __builtin_trap();
  return 0;
}
