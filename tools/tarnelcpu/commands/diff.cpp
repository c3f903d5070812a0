#include "commands/diff.h"

#include <utility>

#include "commands/dump_input.h"
#include "replay/cpuid_dump.h"
#include "replay/replayed_machine.h"
#include "report/escape.h"
#include "report/json.h"
#include "report/say.h"
#include "report/text.h"

namespace tarnel::tool {

namespace {

// The version of the JSON layout of a comparison that doc/diff.schema.json
// describes: any key added, taken away or changed in meaning or type gives
// a new one.
constexpr uint32_t kDiffSchemaVersion = 1;

constexpr uint32_t kRegisterCount = 4;
constexpr const char* kRegisterNames[kRegisterCount] = {"eax", "ebx", "ecx", "edx"};
const char* RegisterName(uint32_t which) { return kRegisterNames[which]; }

uint32_t RegisterOf(const CpuidRegisters& registers, uint32_t which) {
  const uint32_t values[kRegisterCount] = {registers.eax, registers.ebx, registers.ecx, registers.edx};
  return values[which];
}

// The two processors compared are sides 0 and 1, A and B.
constexpr uint32_t kSides = 2;
constexpr const char* kSideLetters[kSides] = {"A", "B"};
constexpr const char* kSideKeys[kSides] = {"a", "b"};  // in the JSON

// One of the two processors compared, as its dump recorded it and as the
// exports report it.
struct Side {
  TextView path;
  uint32_t cpu = 0;
  const DumpFormatReader* format = nullptr;
  Array<CpuidEntry> entries;
  // One report, on the heap: the Windows tool links no stack probe, so that
  // no frame may pass a page, and two reports on the stack would.
  Array<ReportValues> report;
  const ReportValue& Value(uint32_t key) const { return report[0].values[key]; }
};

// Reads the processor of dump `side` that the options choose, with the
// replay's warning of absent leaves; false after its error line.
bool ReadSide(const Options& options, uint32_t side, TextBuffer& text, Side& read) {
  Options choice;
  choice.cpuChosen = options.cpuChosen;
  choice.cpu = side == 1 && options.cpuPair ? options.secondCpu : options.cpu;
  read.path = options.replayPaths[side];
  if (!ReadDumpText(read.path, /*regularOnly=*/false, text)) return false;
  ChosenProcessors chosen(read.path, text, choice);
  CpuidDump dump;
  if (!chosen.Next(read.cpu, dump)) return false;
  read.format = dump.format;
  ReplayedCpuid cpuid(std::move(dump));
  read.report.Append(ReportOfReplayed(cpuid, choice));
  WarnOfAbsentLeaves(choice, ReadProcessor{read.path, read.cpu, read.format, cpuid});
  read.entries = cpuid.Entries().Copy();
  return true;
}

// An entry of the comparison that is not alike: a leaf and sub-leaf's n-th
// entry in both dumps, its registers different, or in one of them alone
// (the other's null).
struct EntryPair {
  uint32_t leaf;
  uint32_t subLeaf;
  uint32_t execution;  // 1 for the first entry of its leaf and sub-leaf
  bool repeated;       // either dump holds the leaf and sub-leaf more than once
  const CpuidRegisters* of[kSides];

  bool InBoth() const { return of[0] != nullptr && of[1] != nullptr; }
  uint32_t Bits(uint32_t which) const { return RegisterOf(*of[0], which) ^ RegisterOf(*of[1], which); }
};

// The entries of `entries` from `at` on with the leaf and sub-leaf of `key`.
size_t RunAt(const Array<CpuidEntry>& entries, size_t at, const CpuidEntry& key) {
  size_t end = at;
  while (end < entries.Size() && entries[end].leaf == key.leaf && entries[end].subLeaf == key.subLeaf) ++end;
  return end - at;
}

// Both processors' entries walked together in their order, ascending by leaf
// and sub-leaf: the n-th entry of a leaf and sub-leaf in A paired with the
// n-th in B, those past the other's last alone. The pairs that are not alike.
Array<EntryPair> UnlikeEntries(const Array<CpuidEntry>& a, const Array<CpuidEntry>& b) {
  Array<EntryPair> unlike;
  size_t i = 0, j = 0;
  while (i < a.Size() || j < b.Size()) {
    const bool fromA =
        j == b.Size() || (i < a.Size() && !ComesBefore(b[j].leaf, b[j].subLeaf, a[i].leaf, a[i].subLeaf));
    const CpuidEntry& key = fromA ? a[i] : b[j];
    const size_t inA = RunAt(a, i, key), inB = RunAt(b, j, key);
    const size_t most = inA > inB ? inA : inB;
    for (size_t n = 0; n < most; ++n) {
      EntryPair pair{key.leaf, key.subLeaf, static_cast<uint32_t>(n + 1), most > 1,
                     {n < inA ? &a[i + n].registers : nullptr, n < inB ? &b[j + n].registers : nullptr}};
      uint32_t bits = 0;
      for (uint32_t which = 0; pair.InBoth() && which < kRegisterCount; ++which) bits |= pair.Bits(which);
      if (!pair.InBoth() || bits != 0) unlike.Append(pair);
    }
    i += inA;
    j += inB;
  }
  return unlike;
}

// The keys of the exports whose values differ, in the export table's order.
Array<uint32_t> UnlikeExports(const Side& a, const Side& b) {
  Array<uint32_t> unlike;
  for (uint32_t key = 0; key < kExportKeyCount; ++key) {
    if (a.Value(key).number != b.Value(key).number || !(a.Value(key).text.View() == b.Value(key).text.View())) {
      unlike.Append(key);
    }
  }
  return unlike;
}

// --- the text -------------------------------------------------------------------

// The bits set in `mask`, from the highest, runs of them as ranges: "bit 30",
// "bits 31-27, 14, 3-0".
void AppendBits(TextBuffer& out, uint32_t mask) {
  out.Append((mask & (mask - 1)) != 0 ? "bits" : "bit");
  const char* separator = " ";
  for (int32_t bit = 31; bit >= 0; --bit) {
    if ((mask >> bit & 1) == 0) continue;
    int32_t low = bit;
    while (low > 0 && (mask >> (low - 1) & 1) != 0) --low;
    Say(out, low != bit ? "%s%d-%d" : "%s%d", separator, bit, low);
    separator = ", ";
    bit = low;
  }
}

// A line for each register that differs: "   0x00000004 0x01  ecx 0x0000003F
// -> 0x0000007F  bit 6", the execution after the sub-leaf where the leaf and
// sub-leaf repeats; or one for an entry of one dump alone: "...  only in A:
// eax=0x00000000 ebx=...".
void AppendEntryLines(TextBuffer& out, const EntryPair& pair) {
  for (uint32_t which = 0; which < kRegisterCount; ++which) {
    if (pair.InBoth() ? pair.Bits(which) == 0 : which > 0) continue;
    Say(out, "   %x %b", pair.leaf, pair.subLeaf);
    if (pair.repeated) Say(out, " execution %u", pair.execution);
    if (pair.InBoth()) {
      Say(out, "  %s %x -> %x  ", RegisterName(which), RegisterOf(*pair.of[0], which), RegisterOf(*pair.of[1], which));
      AppendBits(out, pair.Bits(which));
    } else {
      const uint32_t side = pair.of[0] != nullptr ? 0 : 1;
      Say(out, "  only in %s:", kSideLetters[side]);
      for (uint32_t each = 0; each < kRegisterCount; ++each) {
        Say(out, " %s=%x", RegisterName(each), RegisterOf(*pair.of[side], each));
      }
    }
    out.Append('\n');
  }
}

// "alike: 69 in each", or "differ in 11 leaves", which the lines after it show.
void AppendEntrySummary(TextBuffer& out, const Array<EntryPair>& unlike, size_t entries) {
  if (unlike.Empty()) {
    Say(out, "alike: %u in each\n", static_cast<uint32_t>(entries));
    return;
  }
  uint32_t leaves = 0;
  for (size_t i = 0; i < unlike.Size(); ++i) leaves += i == 0 || unlike[i].leaf != unlike[i - 1].leaf ? 1 : 0;
  Say(out, leaves == 1 ? "differ in %u leaf\n" : "differ in %u leaves\n", leaves);
}

// An export's value as the text report shows values: a register's bits as
// eight hex digits, the speed in decimal, a text quoted.
void AppendExportValue(TextBuffer& out, const ExportKey& key, const ReportValue& value) {
  switch (kExports[key.row].kind) {
    case ExportKind::kUnsigned:
      AppendHexWord(out, value.number);
      break;
    case ExportKind::kSigned:
      out.AppendSigned(static_cast<int32_t>(value.number));
      break;
    case ExportKind::kText:
    case ExportKind::kTextWithSuffixes:
      AppendPrintable(out.Append('"'), value.text.View());
      out.Append('"');
      break;
  }
}

constexpr size_t kExportValueColumn = 37;  // past the longest key, CPU_GetProcessorNameWithSuffixes

void AppendDiffText(TextBuffer& out, const Side (&sides)[kSides], const Array<EntryPair>& unlikeEntries,
                    const Array<uint32_t>& unlikeExports) {
  for (uint32_t side = 0; side < kSides; ++side) {
    AppendDumpName(Label(out, kSideLetters[side]), sides[side].path);
    Say(out, " (%s dump, processor %u)\n", DumpFormatName(sides[side].format), sides[side].cpu);
  }
  AppendEntrySummary(Label(out, "Entries"), unlikeEntries, sides[0].entries.Size());
  for (const EntryPair& pair : unlikeEntries) AppendEntryLines(out, pair);
  TextBuffer& exports = Label(out, "Exports");
  if (unlikeExports.Empty()) {
    exports.Append("none reports differently\n");
  } else {
    Say(exports, unlikeExports.Size() > 1 ? "%u report differently\n" : "%u reports differently\n",
        static_cast<uint32_t>(unlikeExports.Size()));
  }
  for (const uint32_t key : unlikeExports) {
    const ExportKey& exportKey = kExportKeys.keys[key];
    out.Append("   ").Append(ExportKeyName(exportKey)).PadTo(kExportValueColumn);
    AppendExportValue(out, exportKey, sides[0].Value(key));
    AppendExportValue(out.Append(" -> "), exportKey, sides[1].Value(key));
    out.Append('\n');
  }
}

// --- the JSON ---------------------------------------------------------------------

// {"eax": 1, "ebx": 2, "ecx": 3, "edx": 4}, or null; or, with `bits`, each
// register whose bits differ and its bits from the lowest: {"ebx": [26, 27]}.
void AppendRegistersJson(TextBuffer& out, const EntryPair& pair, uint32_t side, bool bits) {
  if (!bits && pair.of[side] == nullptr) {
    out.Append("null");
    return;
  }
  JsonObject json(out, /*oneLine=*/true);
  for (uint32_t which = 0; which < kRegisterCount; ++which) {
    if (!bits) {
      json.AddUnsigned(RegisterName(which), RegisterOf(*pair.of[side], which));
      continue;
    }
    const uint32_t differ = pair.Bits(which);
    if (differ == 0) continue;
    TextBuffer& list = json.AddMember(RegisterName(which));
    TextView separator = "[";
    for (uint32_t bit = 0; bit < 32; ++bit) {
      if ((differ >> bit & 1) == 0) continue;
      list.Append(separator).AppendUnsigned(bit);
      separator = ", ";
    }
    list.Append(']');
  }
  json.FinishInner();
}

// Before the i-th item of an array or member of an object, one a line.
void StartLine(TextBuffer& out, size_t i) { out.Append(i == 0 ? "\n    " : ",\n    "); }
// After the `count` items, the array's or object's end.
void EndLines(TextBuffer& out, size_t count, char end) {
  if (count > 0) out.Append("\n  ");
  out.Append(end);
}

void AppendDiffJson(TextBuffer& out, const Side (&sides)[kSides], const Array<EntryPair>& unlikeEntries,
                    const Array<uint32_t>& unlikeExports) {
  JsonObject json(out, /*oneLine=*/false);
  for (uint32_t side = 0; side < kSides; ++side) {
    JsonObject about(json.AddMember(kSideKeys[side]), /*oneLine=*/true);
    about.AddPath("source", sides[side].path);
    about.AddUnsigned("cpu", sides[side].cpu);
    about.AddString("format", DumpFormatName(sides[side].format));
    about.FinishInner();
  }
  json.AddMember("entries").Append('[');
  for (size_t i = 0; i < unlikeEntries.Size(); ++i) {
    const EntryPair& pair = unlikeEntries[i];
    StartLine(out, i);
    JsonObject entry(out, /*oneLine=*/true);
    entry.AddUnsigned("leaf", pair.leaf);
    entry.AddUnsigned("subLeaf", pair.subLeaf);
    entry.AddUnsigned("execution", pair.execution);
    for (uint32_t side = 0; side < kSides; ++side) {
      AppendRegistersJson(entry.AddMember(kSideKeys[side]), pair, side, /*bits=*/false);
    }
    if (pair.InBoth()) AppendRegistersJson(entry.AddMember("bits"), pair, 0, /*bits=*/true);
    entry.FinishInner();
  }
  EndLines(out, unlikeEntries.Size(), ']');
  json.AddMember("exports").Append('{');
  for (size_t i = 0; i < unlikeExports.Size(); ++i) {
    const uint32_t key = unlikeExports[i];
    const ExportKey& exportKey = kExportKeys.keys[key];
    StartLine(out, i);
    AppendJsonString(out, ExportKeyName(exportKey));
    JsonObject values(out.Append(": "), /*oneLine=*/true);
    for (uint32_t side = 0; side < kSides; ++side) {
      AppendExportValueJson(values.AddMember(kSideKeys[side]), exportKey, sides[side].Value(key));
    }
    values.FinishInner();
  }
  EndLines(out, unlikeExports.Size(), '}');
  json.AddMember("exportsAgree").Append(unlikeExports.Empty() ? "true" : "false");
  json.AddUnsigned("schemaVersion", kDiffSchemaVersion);
  json.Finish();
}

}  // namespace

int Diff(const Options& options, Output& out) {
  TextBuffer text;
  Side sides[kSides];
  bool read = true;
  for (uint32_t side = 0; side < kSides; ++side) read = ReadSide(options, side, text, sides[side]) && read;
  if (!read) return kExitError;

  const Array<EntryPair> unlikeEntries = UnlikeEntries(sides[0].entries, sides[1].entries);
  const Array<uint32_t> unlikeExports = UnlikeExports(sides[0], sides[1]);
  text.Clear();
  (options.json ? AppendDiffJson : AppendDiffText)(text, sides, unlikeEntries, unlikeExports);
  out.Write(text);
  return unlikeExports.Empty() ? kExitSuccess : kExitDiffer;
}

}  // namespace tarnel::tool
