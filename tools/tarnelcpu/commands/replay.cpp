#include "commands/replay.h"

#include "commands/dump_input.h"
#include "explain/notes.h"
#include "memory/boxed.h"
#include "replay/cpuid_dump.h"
#include "replay/replayed_machine.h"
#include "report/json.h"
#include "report/say.h"
#include "report/text.h"

namespace tarnel::tool {

namespace {

// The report of each processor read, written at once.
class Reports final : public ProcessorSink {
 public:
  Reports(const Options& options, Output& out, bool oneOfMany) : options_(options), out_(out), oneOfMany_(oneOfMany) {}

  bool Stopped() const override { return out_.Failed(); }

  void Take(ReadProcessor& processor) override {
    ExplainedProcessor& explained = *explained_;
    if (options_.explain) {
      ExplainReplayed(explained, processor.cpuid, options_);
    } else {
      explained.report = ReportOfReplayed(processor.cpuid, options_);
    }
    const ReportValues& report = explained.report;
    // The host is what the dump recorded.
    RecordedLeaves recorded(processor.cpuid.Entries());
    const Host host = HostOf(recorded, /*hasCpuid=*/true);
    const HostAndReasons notes(host, options_.explain ? &explained.explanation : nullptr, report);
    WarnOfAbsentLeaves(options_, processor);

    report_.Clear();
    if (options_.json) {
      // A chosen processor's report says which it is, on a line of its own.
      if (options_.cpuChosen) {
        AppendReportJsonLine(report_, report, processor.path, processor.number, &notes);
      } else if (oneOfMany_) {
        AppendReportJsonLine(report_, report, processor.path, &notes);
      } else {
        AppendReportJson(report_, report, &notes);
      }
    } else {
      if (!first_) report_.Append('\n');
      TextBuffer source;
      AppendDumpName(source, processor.path);
      Say(source, options_.cpuChosen ? " (%s dump, processor %u)" : " (%s dump)", DumpFormatName(processor.format),
          processor.number);
      // A recorded processor has CPUID, even one whose vendor registers are all NUL.
      AppendReportText(report_, report, source, /*hasCpuid=*/true, &notes);
    }
    first_ = false;
    out_.Write(report_);
  }

 private:
  const Options& options_;
  Output& out_;
  bool oneOfMany_;
  bool first_ = true;
  TextBuffer report_;  // the report being written; its memory serves the next
  Boxed<ExplainedProcessor> explained_;  // the report's values, and with --explain why; reused
};

}  // namespace

int Replay(const Options& options, Output& out) {
  Reports reports(options, out, NamesManyDumps(options));
  return ReadNamedDumps(options, reports) ? kExitSuccess : kExitError;
}

}  // namespace tarnel::tool
