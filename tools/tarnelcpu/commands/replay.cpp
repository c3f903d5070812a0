#include "commands/replay.h"

#include <utility>

#include "commands/dump_input.h"
#include "explain/notes.h"
#include "memory/boxed.h"
#include "identify/detection_pass.h"
#include "replay/cpuid_dump.h"
#include "replay/replayed_machine.h"
#include "report/json.h"
#include "report/text.h"
#include "system/system.h"

namespace tarnel::tool {

namespace {

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) { return a.volume == b.volume && a.file == b.file; }
bool IdentityBefore(const FileIdentity& a, const FileIdentity& b) {
  return a.volume != b.volume ? a.volume < b.volume : a.file < b.file;
}

// How deep a walk goes where the system cannot tell one directory from
// another (Windows 95 opens none to ask): a link back up would otherwise
// lead it round without end. Dump archives are a few directories deep.
constexpr uint32_t kDepthWithoutIdentity = 8;

class Replayer {
 public:
  Replayer(const Options& options, Output& out, bool oneOfMany) : options_(options), out_(out), oneOfMany_(oneOfMany) {}

  // One path the user named: a directory is walked, anything else read as it is.
  bool ReplayPath(TextView path) {
    if (path == kStandardInput) return ReplayFile(path, /*regularOnly=*/false);
    toldOfDepth_ = false;
    FileKind kind;
    FileIdentity identity;
    SystemError error;
    if (!InspectPath(path, kind, identity, error)) {
      ComplainAbout(path, "cannot open: ", error);
      return false;
    }
    if (kind == FileKind::kDirectory) return Walk(path, identity, 0);
    return ReplayFile(path, /*regularOnly=*/false);
  }

  bool Stopped() const { return out_.Failed(); }

 private:
  // Every regular file below `directory`, by name; each directory once, and
  // where directories cannot be told apart, down to kDepthWithoutIdentity.
  bool Walk(PathName directory, const FileIdentity& identity, uint32_t depth) {
    if (!FirstVisit(identity)) return true;  // seen already: a loop, or a second way in
    if (!identity.known && depth > kDepthWithoutIdentity) return TellOfDepth(directory);
    DirectoryListing listing;
    SystemError error;
    if (!ListDirectory(directory, listing, error)) {
      ComplainAbout(directory.text, "cannot read the directory: ", error);
      return false;
    }
    Array<size_t> order;
    for (size_t i = 0; i < listing.Size(); ++i) order.Append(i);
    order.SortStable([&listing](size_t a, size_t b) { return listing.NameAt(a) < listing.NameAt(b); });

    bool complete = true;
    TextBuffer entry;
    for (const size_t i : order) {
      if (Stopped()) return complete;
      entry.Clear();
      JoinPath(entry, directory.text, listing.NameAt(i));
      const PathName found(entry, directory.given);
      FileKind kind;
      FileIdentity entryIdentity;
      if (!InspectPath(found, kind, entryIdentity, error)) {
        // A link to nowhere or to itself, a name too long, a directory we may not enter.
        ComplainAbout(entry, "cannot open: ", error);
        complete = false;
        continue;
      }
      switch (kind) {
        case FileKind::kDirectory:
          complete = Walk(found, entryIdentity, depth + 1) && complete;
          break;
        case FileKind::kRegular:
          complete = ReplayFile(found, /*regularOnly=*/true) && complete;
          break;
        case FileKind::kOther:
          ComplainAbout(entry, "not a regular file (a FIFO, socket or device), so not read");
          complete = false;
          break;
      }
    }
    return complete;
  }

  // One error line for the walk of a named path, at the first directory it
  // does not enter for its depth.
  bool TellOfDepth(PathName directory) {
    if (!toldOfDepth_) {
      TextBuffer problem("not walked: deeper than ");
      problem.AppendUnsigned(kDepthWithoutIdentity).Append(" directories below ");
      AppendDumpName(problem, directory.text.Part(0, directory.given));
      problem.Append(", where this system cannot tell a directory met again through a link from another");
      ComplainAbout(directory.text, problem);
      toldOfDepth_ = true;
    }
    return false;
  }

  // True the first time a directory is met; where the system cannot tell
  // directories apart, always.
  bool FirstVisit(const FileIdentity& identity) {
    if (!identity.known) return true;
    size_t at = 0, end = visited_.Size();
    while (at < end) {  // by halving: an archive may hold many directories
      const size_t middle = at + (end - at) / 2;
      if (IdentityBefore(visited_[middle], identity)) {
        at = middle + 1;
      } else {
        end = middle;
      }
    }
    if (at < visited_.Size() && SameIdentity(visited_[at], identity)) return false;
    visited_.Append(identity);
    for (size_t i = visited_.Size() - 1; i > at; --i) visited_[i] = visited_[i - 1];
    visited_[at] = identity;
    return true;
  }

  // The reports of one dump, each written at once: of the processor the
  // options choose, or of each in turn; false after an error line.
  bool ReplayFile(PathName name, bool regularOnly) {
    const TextView path = name.text;
    if (!ReadDumpText(name, regularOnly, text_)) return false;
    ChosenProcessors chosen(path, text_, options_);
    uint32_t number = 0;
    CpuidDump dump;
    while (!Stopped() && chosen.Next(number, dump)) ReplayProcessor(path, number, std::move(dump));
    return !chosen.Failed();
  }

  void ReplayProcessor(TextView path, uint32_t number, CpuidDump&& dump) {
    const DumpFormat format = dump.format;

    // The recorded processor, with nothing else: no performance counter, and
    // a registry only when --registry-mhz fills it.
    ReplayedCpuid processor(std::move(dump));
    CounterlessClock clock;
    GivenSpeedRegistry registry;
    if (options_.registryGiven) registry.RecordSpeed(options_.registryMhz);
    IdleScheduler scheduler;
    const Machine machine{processor, clock, registry, scheduler};
    // The host is what the dump recorded.
    RecordedLeaves recorded(processor.Entries());
    const Host host = HostOf(recorded, /*hasCpuid=*/true);
    ExplainedProcessor& explained = *explained_;
    if (options_.explain) {
      explained.explanation = Explanation();
      ExplainProcessor(explained, processor, machine, recorded, "the dump",
                       options_.registryGiven ? "given by --registry-mhz"
                                              : "a dump records no registry; --registry-mhz N gives one");
    } else {
      explained.report = ReportFromRecord(Detect(processor), machine);
    }
    const ReportValues& report = explained.report;
    const HostAndReasons notes(host, options_.explain ? &explained.explanation : nullptr, report);
    WarnOfAbsentLeaves(path, options_, number, processor);

    report_.Clear();
    if (options_.json) {
      // A chosen processor's report says which it is, on a line of its own.
      if (options_.cpuChosen) {
        AppendReportJsonLine(report_, report, path, number, &notes);
      } else if (oneOfMany_) {
        AppendReportJsonLine(report_, report, path, &notes);
      } else {
        AppendReportJson(report_, report, &notes);
      }
    } else {
      if (!first_) report_.Append('\n');
      TextBuffer source;
      AppendDumpName(source, path);
      source.Append(" (").Append(DumpFormatName(format)).Append(" dump");
      if (options_.cpuChosen) source.Append(", processor ").AppendUnsigned(number);
      source.Append(')');
      // A recorded processor has CPUID, even one whose vendor registers are all NUL.
      AppendReportText(report_, report, source, /*hasCpuid=*/true, &notes);
    }
    first_ = false;
    out_.Write(report_);
  }

  const Options& options_;
  Output& out_;
  bool oneOfMany_;
  bool first_ = true;
  TextBuffer text_;    // the dump being replayed; its memory serves the next
  TextBuffer report_;  // likewise its report
  Boxed<ExplainedProcessor> explained_;  // the report's values, and with --explain why
  Array<FileIdentity> visited_;  // the directories walked, ascending
  bool toldOfDepth_ = false;     // of the walk of the path named now
};

// Several paths, or a directory: one report a line with --json.
bool NamesManyDumps(const Options& options) {
  if (options.replayPaths.Size() > 1) return true;
  const TextView path = options.replayPaths[0];
  if (path == kStandardInput) return false;
  FileKind kind;
  FileIdentity identity;
  SystemError error;
  return InspectPath(path, kind, identity, error) && kind == FileKind::kDirectory;
}

}  // namespace

int Replay(const Options& options, Output& out) {
  Replayer replayer(options, out, NamesManyDumps(options));
  bool complete = true;
  for (const TextView path : options.replayPaths) {
    if (replayer.Stopped()) break;
    complete = replayer.ReplayPath(path) && complete;
  }
  return complete ? kExitSuccess : kExitError;
}

}  // namespace tarnel::tool
