#include "commands/dump_input.h"

#include <utility>

#include "cli/options.h"
#include "identify/detection_pass.h"
#include "report/escape.h"
#include "report/say.h"
#include "system/system.h"
#include "system/unicode.h"
#include "text/bytes.h"

namespace tarnel::tool {

namespace {

// --- file names and --match's patterns ------------------------------------------

#if defined(_WIN32)
constexpr bool kNamesIgnoreCase = true;  // Windows' file systems compare names so
#else
constexpr bool kNamesIgnoreCase = false;
#endif

bool SameCharacter(char a, char b) { return kNamesIgnoreCase ? LowerAscii(a) == LowerAscii(b) : a == b; }

// The bytes of the character `name` starts with: a whole UTF-8 sequence, or
// one byte of anything else.
size_t CharacterLength(TextView name) {
  const size_t sequence = Utf8SequenceLength(name);
  return sequence > 0 ? sequence : 1;
}

// Where the set "[...]" at the start of `pattern` ends (just past its ']'),
// or 0 when no ']' closes it. A ']' right after "[", "[!" or "[^" is a
// member, not the end.
size_t SetLength(TextView pattern) {
  size_t at = 1;
  if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) ++at;
  if (at < pattern.size() && pattern[at] == ']') ++at;
  for (; at < pattern.size(); ++at) {
    if (pattern[at] == ']') return at + 1;
  }
  return 0;
}

// Whether the set `set` ("[...]", whole) takes the character `c`: members
// and ranges are single bytes, so that a character of several bytes is
// taken only by a negated set.
bool SetTakes(TextView set, TextView c) {
  TextView members = set.Part(1, set.size() - 2);
  const bool negated = !members.empty() && (members[0] == '!' || members[0] == '^');
  if (negated) members.DropFront(1);
  bool member = false;
  if (c.size() == 1) {
    for (size_t i = 0; i < members.size(); ++i) {
      if (i + 2 < members.size() && members[i + 1] == '-') {
        const auto low = static_cast<uint8_t>(members[i]), high = static_cast<uint8_t>(members[i + 2]);
        const auto byte = static_cast<uint8_t>(c[0]);
        const auto folded = static_cast<uint8_t>(LowerAscii(c[0]));
        const auto raised = static_cast<uint8_t>(folded >= 'a' && folded <= 'z' ? folded - 'a' + 'A' : folded);
        member = member || (byte >= low && byte <= high) ||
                 (kNamesIgnoreCase && ((folded >= low && folded <= high) || (raised >= low && raised <= high)));
        i += 2;
      } else {
        member = member || SameCharacter(members[i], c[0]);
      }
    }
  }
  return member != negated;
}

}  // namespace

bool NameMatches(TextView pattern, TextView name) {
  // The classic walk with one point to go back to: the last '*' and the
  // place in the name it has taken up to. Each later '*' replaces it, so the
  // walk is linear in the name for each '*', and never exponential.
  size_t p = 0, n = 0;
  size_t starAt = TextView::kNotFound, starTook = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char token = pattern[p];
      const size_t length = CharacterLength(name.Part(n));
      if (token == '*') {
        starAt = p++;
        starTook = n;
        continue;
      }
      if (token == '?') {
        ++p;
        n += length;
        continue;
      }
      const size_t set = token == '[' ? SetLength(pattern.Part(p)) : 0;
      if (set > 0) {
        if (SetTakes(pattern.Part(p, set), name.Part(n, length))) {
          p += set;
          n += length;
          continue;
        }
      } else if (SameCharacter(token, name[n])) {
        ++p;
        ++n;
        continue;
      }
    }
    // A mismatch: the last '*' takes one character more, or there is none.
    if (starAt == TextView::kNotFound) return false;
    p = starAt + 1;
    starTook += CharacterLength(name.Part(starTook));
    n = starTook;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool ReadDumpText(PathName name, bool regularOnly, TextBuffer& text) {
  SystemError error;
  const TextView path = name.text;
  const PathName file = path == kStandardInput ? PathName(TextView()) : name;
  switch (ReadWholeFile(file, regularOnly, kMaxDumpBytes, text, error)) {
    case ReadOutcome::kRead:
      return true;
    case ReadOutcome::kTooLarge:
      ComplainAbout(path, "larger than 128 MiB; not a CPUID dump");
      return false;
    case ReadOutcome::kNotRegular:
      ComplainAbout(path, "not a regular file (a FIFO, socket or device), so not read");
      return false;
    case ReadOutcome::kCannotOpen:
      ComplainAbout(path, "cannot open: ", error);
      return false;
    case ReadOutcome::kCannotRead:
      ComplainAbout(path, "cannot read: ", error);
      return false;
  }
  return false;
}

void AppendDumpName(TextBuffer& out, TextView path) {
  if (path == kStandardInput) {
    out.Append("<stdin>");
  } else {
    AppendShownPath(out, path);
  }
}

void ComplainAbout(TextView path, TextView problem) {
  TextBuffer line;
  AppendDumpName(line, path);
  line.Append(": ").Append(problem).Append('\n');
  WriteDiagnostic(line);
}

void ComplainAbout(TextView path, TextView what, SystemError error) {
  TextBuffer problem(what);
  AppendErrorText(problem, error);
  ComplainAbout(path, problem);
}

bool ChosenProcessors::Complain(const DumpError& error) {
  TextBuffer line;
  AppendDumpName(line, path_);
  Say(line, ":%u: %s\n", error.line, error.message.c_str());
  WriteDiagnostic(line);
  failed_ = true;
  done_ = true;
  return false;
}

// Asked for a processor past the last: "the dump has no processor 5 (it has
// 2 processors: 0 to 1)".
void ChosenProcessors::ComplainOfNoSuchProcessor(uint32_t wanted, uint32_t count) {
  TextBuffer problem;
  if (count == 1) {
    Say(problem, "the dump has no processor %u (it has 1 processor: 0)", wanted);
  } else {
    Say(problem, "the dump has no processor %u (it has %u processors: 0 to %u)", wanted, count, count - 1);
  }
  ComplainAbout(path_, problem);
  failed_ = true;
}

bool ChosenProcessors::Next(uint32_t& number, CpuidDump& processor) {
  if (done_) return false;
  DumpError error;
  // Without --cpu, and with --cpu N, one processor and no more.
  done_ = !options_.everyCpu;
  const uint32_t wanted = options_.cpuChosen && !options_.everyCpu ? options_.cpu : reader_.Count();
  for (;;) {
    const uint32_t next = reader_.Count();
    switch (reader_.Next(processor, error)) {
      case NextProcessor::kFailed:
        return Complain(error);
      case NextProcessor::kNoMore:
        done_ = true;
        if (options_.everyCpu) return false;
        ComplainOfNoSuchProcessor(wanted, next);
        return false;
      case NextProcessor::kRead:
        if (next < wanted) continue;  // one before the chosen: read past
        number = next;
        return true;
    }
  }
}

namespace {

// The pieces a recorded processor runs on: no performance counter, a
// registry that holds a speed only when --registry-mhz gives one, and
// nothing to schedule.
struct ReplayPieces {
  explicit ReplayPieces(const Options& options) {
    if (options.registryGiven) registry.RecordSpeed(options.registryMhz);
  }
  Machine With(ReplayedCpuid& processor) { return Machine{processor, clock, registry, scheduler}; }

  CounterlessClock clock;
  GivenSpeedRegistry registry;
  IdleScheduler scheduler;
};

}  // namespace

ReportValues ReportOfReplayed(ReplayedCpuid& processor, const Options& options) {
  ReplayPieces pieces(options);
  return ReportFromRecord(Detect(processor), pieces.With(processor));
}

void ExplainReplayed(ExplainedProcessor& explained, ReplayedCpuid& processor, const Options& options) {
  ReplayPieces pieces(options);
  RecordedLeaves recorded(processor.Entries());
  ExplainProcessor(explained, processor, pieces.With(processor), recorded, "the dump",
                   options.registryGiven ? "given by --registry-mhz"
                                         : "a dump records no registry; --registry-mhz N gives one");
}

// The leaves the replay was asked for that the dump lacks, as one warning
// line: at most the seven leaves the detection pass reads.
void WarnOfAbsentLeaves(const Options& options, const ReadProcessor& processor) {
  const Array<CpuidKey>& absent = processor.cpuid.Absent();
  if (absent.Empty()) return;
  TextBuffer line;
  AppendDumpName(line, processor.path);
  if (options.cpuChosen) {
    Say(line, ": warning: processor %u of the dump lacks leaves it announces (", processor.number);
  } else {
    Say(line, ": warning: the dump lacks leaves its processor announces (");
  }
  for (size_t i = 0; i < absent.Size(); ++i) {
    Say(line, i > 0 ? ", %x" : "%x", absent[i].leaf);
    if (absent[i].subLeaf != 0) Say(line, " sub-leaf %u", absent[i].subLeaf);
  }
  Say(line, "); they read as zeros\n");
  WriteDiagnostic(line);
}

// --- the paths named ------------------------------------------------------------

namespace {

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) { return a.volume == b.volume && a.file == b.file; }
bool IdentityBefore(const FileIdentity& a, const FileIdentity& b) {
  return a.volume != b.volume ? a.volume < b.volume : a.file < b.file;
}

// How deep a walk goes where the system cannot tell one directory from
// another (Windows 95 opens none to ask): a link back up would otherwise
// lead it round without end. Dump archives are a few directories deep.
constexpr uint32_t kDepthWithoutIdentity = 8;

class NamedDumps {
 public:
  NamedDumps(const Options& options, ProcessorSink& sink) : options_(options), sink_(sink) {}

  // One path the user named: a directory is walked (but not for --dump,
  // which reads one FILE), anything else read as it is.
  bool ReadPath(TextView path) {
    if (path == kStandardInput || options_.dump) return ReadFile(path, /*regularOnly=*/false);
    toldOfDepth_ = false;
    FileKind kind;
    FileIdentity identity;
    SystemError error;
    if (!InspectPath(path, kind, identity, error)) {
      ComplainAbout(path, "cannot open: ", error);
      return false;
    }
    if (kind != FileKind::kDirectory) return ReadFile(path, /*regularOnly=*/false);
    matched_ = 0;
    const bool complete = Walk(path, identity, 0);
    if (options_.match && matched_ == 0 && !Stopped()) {
      TellOfNoMatch(path);
      return false;
    }
    return complete;
  }

  bool Stopped() const { return sink_.Stopped(); }

 private:
  // Every regular file below `directory`, by name; each directory once, and
  // where directories cannot be told apart, down to kDepthWithoutIdentity.
  // With --match, a file whose name it does not take is neither opened nor
  // told of, whatever it is; directories are walked whatever their names.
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
      const TextView name = listing.NameAt(i);
      const bool chosen = !options_.match || NameMatches(options_.matchPattern, name);
      entry.Clear();
      JoinPath(entry, directory.text, name);
      const PathName found(entry, directory.given);
      FileKind kind;
      FileIdentity entryIdentity;
      if (!InspectPath(found, kind, entryIdentity, error)) {
        // A link to nowhere or to itself, a name too long, a directory we may not enter.
        if (chosen) {
          ComplainAbout(entry, "cannot open: ", error);
          complete = false;
        }
        continue;
      }
      switch (kind) {
        case FileKind::kDirectory:
          complete = Walk(found, entryIdentity, depth + 1) && complete;
          break;
        case FileKind::kRegular:
          if (!chosen) break;
          ++matched_;
          complete = ReadFile(found, /*regularOnly=*/true) && complete;
          break;
        case FileKind::kOther:
          if (!chosen) break;
          ++matched_;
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
      TextBuffer problem;
      Say(problem, "not walked: deeper than %u directories below ", kDepthWithoutIdentity);
      AppendDumpName(problem, directory.text.Part(0, directory.given));
      problem.Append(", where this system cannot tell a directory met again through a link from another");
      ComplainAbout(directory.text, problem);
      toldOfDepth_ = true;
    }
    return false;
  }

  // A directory of which --match takes no file at all: most likely a pattern
  // that names what the archive calls otherwise.
  void TellOfNoMatch(TextView directory) {
    TextBuffer problem("no file below it matches --match '");
    AppendPrintable(problem, options_.matchPattern);
    problem.Append(kNamesIgnoreCase ? "' (letters in either case)" : "' (upper and lower case differ)");
    ComplainAbout(directory, problem);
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

  // The processors the options choose of one dump, each given to the sink
  // as it is read; false after an error line.
  bool ReadFile(PathName name, bool regularOnly) {
    const TextView path = name.text;
    if (!ReadDumpText(name, regularOnly, text_)) return false;
    ChosenProcessors chosen(path, text_, options_);
    uint32_t number = 0;
    CpuidDump dump;
    while (!Stopped() && chosen.Next(number, dump)) {
      const DumpFormatReader* format = dump.format;
      ReplayedCpuid cpuid(std::move(dump));
      ReadProcessor processor{path, number, format, cpuid};
      sink_.Take(processor);
    }
    return !chosen.Failed();
  }

  const Options& options_;
  ProcessorSink& sink_;
  TextBuffer text_;              // the dump being read; its memory serves the next
  Array<FileIdentity> visited_;  // the directories walked, ascending
  bool toldOfDepth_ = false;     // of the walk of the path named now
  size_t matched_ = 0;           // the files --match took in the walk of the path named now
};

}  // namespace

bool ReadNamedDumps(const Options& options, ProcessorSink& sink) {
  NamedDumps dumps(options, sink);
  bool complete = true;
  for (const TextView path : options.replayPaths) {
    if (dumps.Stopped()) break;
    complete = dumps.ReadPath(path) && complete;
  }
  return complete;
}

bool NamesManyDumps(const Options& options) {
  if (options.replayPaths.Size() > 1) return true;
  const TextView path = options.replayPaths[0];
  if (path == kStandardInput) return false;
  FileKind kind;
  FileIdentity identity;
  SystemError error;
  return InspectPath(path, kind, identity, error) && kind == FileKind::kDirectory;
}

}  // namespace tarnel::tool
