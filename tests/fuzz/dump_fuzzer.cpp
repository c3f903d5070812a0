// libFuzzer target: arbitrary bytes as a CPUID dump. The reader must accept
// or reject every input without reading past it and keep its promises about
// the table; every dump it accepts is then replayed through the detection
// pass, the eleven exports' functions and the tool's reports, so that no
// recorded processor, however odd, can crash the library or the tool or make
// them print invalid text, and the replay's note of what the dump lacked
// must name only leaves it lacks, each once. Each processor of the dump in
// turn: its conversion (the recorded entries written as cpuid -r writes
// them) must read back as the same entries and give the same report, and
// the walk of its CPUID that --dump makes of a processor must end and read
// back.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "capture/live_dump.h"
#include "identify/detection_pass.h"
#include "replay/cpuid_dump.h"
#include "replay/cpuid_raw_writer.h"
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

// The processor's conversion, its recorded entries written as cpuid -r
// writes them, reads back as those very entries and so as the same processor.
void CheckConversion(uint32_t number, const tarnel::CpuidDump& processor, tarnel::TextView json) {
  tarnel::TextBuffer written;
  tarnel::AppendBlock(written, number, processor.entries);
  tarnel::CpuidDump reread;
  tarnel::DumpError error;
  if (!tarnel::ParseCpuidDump(written, reread, error)) __builtin_trap();
  if (reread.entries.Size() != processor.entries.Size()) __builtin_trap();
  for (size_t i = 0; i < reread.entries.Size(); ++i) {
    const tarnel::CpuidEntry& a = reread.entries[i];
    const tarnel::CpuidEntry& b = processor.entries[i];
    if (a.leaf != b.leaf || a.subLeaf != b.subLeaf || a.registers.eax != b.registers.eax ||
        a.registers.ebx != b.registers.ebx || a.registers.ecx != b.registers.ecx || a.registers.edx != b.registers.edx) {
      __builtin_trap();
    }
  }
  tarnel::ReplayedCpuid again(std::move(reread));
  tarnel::TextBuffer againJson;
  tarnel::tool::AppendReportJson(againJson, ReportOfReplay(again));
  if (!(againJson.View() == json)) __builtin_trap();
}

// The dump this processor's CPUID walk writes over the replayed processor:
// finite, whatever the recorded answers, and readable.
void CheckWalk(tarnel::CpuidDump&& processor) {
  tarnel::ReplayedCpuid replayed(std::move(processor));
  tarnel::TextBuffer walked;
  if (!tarnel::AppendDump(walked, replayed, 0)) __builtin_trap();
  tarnel::CpuidDump reread;
  tarnel::DumpError error;
  if (!tarnel::ParseCpuidDump(walked, reread, error)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tarnel::TextView text(reinterpret_cast<const char*>(data), size);
  // Every processor of the dump in turn, until the dump ends or a processor
  // cannot be read; the first one as ParseCpuidDump gives it.
  tarnel::DumpReader reader(text);
  for (uint32_t number = 0;; ++number) {
    tarnel::CpuidDump dump;
    tarnel::DumpError error;
    const tarnel::NextProcessor next = reader.Next(dump, error);
    if (next == tarnel::NextProcessor::kNoMore) {
      if (number == 0) __builtin_trap();  // the first processor is read, or it is an error
      return 0;
    }
    CheckReaderResult(next == tarnel::NextProcessor::kRead, dump, error);
    if (next == tarnel::NextProcessor::kFailed) return 0;
    if (reader.Count() != number + 1) __builtin_trap();

    tarnel::CpuidDump copy;
    copy.entries = dump.entries.Copy();
    tarnel::ReplayedCpuid processor(std::move(copy));
    const tarnel::tool::ReportValues values = ReportOfReplay(processor);
    CheckAbsent(processor);
    tarnel::TextBuffer json, line, shown;
    tarnel::tool::AppendReportJson(json, values);
    tarnel::tool::AppendReportJsonLine(line, values, "fuzz input", number);
    tarnel::tool::AppendReportText(shown, values, "fuzz input", /*hasCpuid=*/true);  // a replayed dump has CPUID
    CheckPrintable(json);
    CheckPrintable(line);
    CheckPrintable(shown);

    CheckConversion(number, dump, json);
    CheckWalk(std::move(dump));
  }
}
