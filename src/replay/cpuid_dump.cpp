// The reader of a whole dump: what the text is (UTF-16, NUL bytes, a
// byte-order mark), which format it is in, where each processor begins and
// ends, and the table each makes. What a line of a format looks like is
// that format's business: this file walks the rows of dump_formats.h.
#include "replay/cpuid_dump.h"

#include <cstddef>
#include <utility>

#include "replay/dump_formats.h"
#include "replay/line_reader.h"
#include "text/bytes.h"

namespace tarnel {

namespace {

constexpr TextView kUtf8ByteOrderMark = TextView("\xEF\xBB\xBF", 3);
constexpr TextView kUtf32LittleEndianMark = TextView("\xFF\xFE\x00\x00", 4);
constexpr TextView kUtf32BigEndianMark = TextView("\x00\x00\xFE\xFF", 4);
constexpr TextView kUtf16LittleEndianMark = TextView("\xFF\xFE", 2);
constexpr TextView kUtf16BigEndianMark = TextView("\xFE\xFF", 2);

TextView WithoutByteOrderMark(TextView text) {
  if (text.StartsWith(kUtf8ByteOrderMark)) text.DropFront(kUtf8ByteOrderMark.size());
  return text;
}

// --- the formats ------------------------------------------------------------

// The format whose register line `line` is, other than `except`; null for
// any other line.
const DumpFormatReader* RecordFormatOf(TextView line, const DumpFormatReader* except = nullptr) {
  for (const DumpFormatReader* row : kDumpFormats) {
    if (row != except && row->isRecord(line)) return row;
  }
  return nullptr;
}

// The format of the first register line of `text`; null when there is none.
// The lines before that one are text (titles, headers); the first of them
// that holds a NUL byte goes into `nulLine`, when it is given, since it is
// then the dump's first wrong line.
const DumpFormatReader* DetectFormat(TextView text, uint32_t* nulLine) {
  LineSplitter lines(text);
  TextView line;
  while (lines.Next(line)) {
    if (const DumpFormatReader* format = RecordFormatOf(line)) return format;
    if (nulLine != nullptr && *nulLine == 0 && lines.HoldsNul()) *nulLine = lines.Number();
  }
  return nullptr;
}

// "a cpuid -r line in an InstLatx64 dump"
LineProblem ForeignLineMessage(const DumpFormatReader& line, const DumpFormatReader& dump) {
  LineProblem message;
  message.Append(line.article).Append(" ").Append(line.name).Append(" line in ");
  message.Append(dump.article).Append(" ").Append(dump.name).Append(" dump");
  return message;
}

// "no CPUID lines in any known format (cpuid -r, InstLatx64 or libcpuid)"
LineProblem NoKnownFormatMessage() {
  constexpr size_t kCount = sizeof kDumpFormats / sizeof kDumpFormats[0];
  LineProblem message("no CPUID lines in any known format (");
  for (size_t i = 0; i < kCount; ++i) {
    if (i > 0) message.Append(i + 1 == kCount ? " or " : ", ");
    message.Append(kDumpFormats[i]->name);
  }
  return message.Append(")");
}

// --- the text as a whole -----------------------------------------------------

// UTF-16 with a byte-order mark, or without one: ASCII text in UTF-16 has a
// zero byte in every other place, the high one of each character, and the
// low ones between them are not zero (a file of NUL bytes is no text at
// all). Looked at over the first line's worth of bytes, so that one stray
// NUL in a long ASCII dump is not taken for it.
bool IsUtf16(TextView text) {
  if (text.StartsWith(kUtf16LittleEndianMark) || text.StartsWith(kUtf16BigEndianMark)) return true;
  constexpr size_t kSample = 64;
  const TextView sample = text.Part(0, kSample);
  if (sample.size() < 4) return false;
  size_t zerosAtEven = 0, zerosAtOdd = 0;
  for (size_t i = 0; i < sample.size(); ++i) {
    if (sample[i] == '\0') ++(i % 2 == 0 ? zerosAtEven : zerosAtOdd);
  }
  const size_t pairs = sample.size() / 2;
  // Nearly every character of the sample is ASCII: its high byte is zero,
  // its low byte is not.
  const auto mostly = [pairs](size_t count) { return 4 * count >= 3 * pairs; };
  const auto seldom = [pairs](size_t count) { return 4 * count < pairs; };
  return (mostly(zerosAtOdd) && seldom(zerosAtEven)) || (mostly(zerosAtEven) && seldom(zerosAtOdd));
}

// UTF-32 with a byte-order mark, or without one: ASCII text in UTF-32 has
// three zero bytes of every four, the high ones of each character, and a
// low one that is not zero; looked at as UTF-16 is, over a line's worth.
bool IsUtf32(TextView text) {
  if (text.StartsWith(kUtf32LittleEndianMark) || text.StartsWith(kUtf32BigEndianMark)) return true;
  constexpr size_t kSample = 64;
  const TextView sample = text.Part(0, kSample);
  if (sample.size() < 8) return false;
  size_t zerosAt[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < sample.size(); ++i) {
    if (sample[i] == '\0') ++zerosAt[i % 4];
  }
  const size_t characters = sample.size() / 4;
  const auto mostly = [characters](size_t count) { return 4 * count >= 3 * characters; };
  const auto seldom = [characters](size_t count) { return 4 * count < characters; };
  const bool littleEndian = seldom(zerosAt[0]) && mostly(zerosAt[1]) && mostly(zerosAt[2]) && mostly(zerosAt[3]);
  const bool bigEndian = mostly(zerosAt[0]) && mostly(zerosAt[1]) && mostly(zerosAt[2]) && seldom(zerosAt[3]);
  return littleEndian || bigEndian;
}

// Of the lines of one leaf and sub-leaf, which stand next to each other once
// sorted, keeps the first.
void KeepFirstOfEachKey(Array<CpuidEntry>& entries) {
  size_t kept = 0;
  for (size_t i = 0; i < entries.Size(); ++i) {
    const bool repeat = kept > 0 && entries[kept - 1].leaf == entries[i].leaf &&
                        entries[kept - 1].subLeaf == entries[i].subLeaf;
    if (!repeat) entries[kept++] = entries[i];
  }
  entries.Truncate(kept);
}

bool InOrder(const Array<CpuidEntry>& entries) {
  for (size_t i = 1; i < entries.Size(); ++i) {
    if (ComesBefore(entries[i].leaf, entries[i].subLeaf, entries[i - 1].leaf, entries[i - 1].subLeaf)) return false;
  }
  return true;
}

// Puts a processor's lines in the table's order; the sort is stable, so the
// lines of one leaf and sub-leaf keep the order of their executions. Most
// dumps list their leaves in that order already, and are not sorted again.
void Order(const DumpFormatReader& format, Array<CpuidEntry>& entries) {
  if (!InOrder(entries)) {
    entries.SortStable([](const CpuidEntry& a, const CpuidEntry& b) {
      return ComesBefore(a.leaf, a.subLeaf, b.leaf, b.subLeaf);
    });
  }
  if (format.oneAnswerPerKey) KeepFirstOfEachKey(entries);
}

bool HasLeafZero(const Array<CpuidEntry>& entries) {
  return !entries.Empty() && entries[0].leaf == 0 && entries[0].subLeaf == 0;
}

// Leaves 0 and 2 take no sub-leaf: their lines one after another are
// executions, never sub-leaves.
constexpr uint32_t kDescriptorLeaf = 2;
bool TakesSubLeaves(uint32_t leaf) { return leaf != 0 && leaf != kDescriptorLeaf; }

// The sub-leaf of a line that names none: right after a line of the same
// leaf, the next one; otherwise 0. False when the line before is the last
// sub-leaf there is, 0xFFFFFFFF, after which none follows.
bool ImpliedSubLeaf(uint32_t leaf, const CpuidEntry* previous, uint32_t& subLeaf) {
  if (previous == nullptr || previous->leaf != leaf || !TakesSubLeaves(leaf)) {
    subLeaf = 0;
    return true;
  }
  if (previous->subLeaf == UINT32_MAX) return false;
  subLeaf = previous->subLeaf + 1;
  return true;
}

constexpr TextView kNoNextSubLeafMessage =
    "the line names no sub-leaf, and none follows the line before's, 0xFFFFFFFF: name it";

constexpr TextView kNulMessage = "the line holds a NUL byte; a dump is text";

// "the dump has no leaf 0" for the first processor, "processor 3 has no leaf 0" for another.
LineProblem NoLeafZeroMessage(uint32_t processor) {
  if (processor == 0) return LineProblem("the dump has no leaf 0");
  char digits[10];
  size_t count = 0;
  PutDecimalDigits(processor, [&](char digit) { digits[count++] = digit; });
  return LineProblem("processor ").Append(TextView(digits, count)).Append(" has no leaf 0");
}

}  // namespace

const char* DumpFormatName(const DumpFormatReader* format) { return format != nullptr ? format->name : "unknown"; }

const DumpFormatReader* DetectDumpFormat(TextView text) { return DetectFormat(WithoutByteOrderMark(text), nullptr); }

NextProcessor DumpReader::Fail(DumpError& error, uint32_t line, const LineProblem& message) {
  failed_ = true;
  failure_.line = line;
  failure_.message = message;
  error = failure_;
  return NextProcessor::kFailed;
}

// The text as a whole, before its first processor: UTF-16, and the format
// of its first register line.
bool DumpReader::Start(DumpError& error) {
  started_ = true;
  // UTF-32 first: its little-endian byte-order mark begins with UTF-16's.
  if (IsUtf32(text_)) {
    Fail(error, 1, LineProblem("the dump is UTF-32 text; save it as ASCII or UTF-8"));
    return false;
  }
  if (IsUtf16(text_)) {
    Fail(error, 1, LineProblem("the dump is UTF-16 text; save it as ASCII or UTF-8"));
    return false;
  }
  text_ = WithoutByteOrderMark(text_);
  uint32_t nulLine = 0;
  format_ = DetectFormat(text_, &nulLine);
  if (nulLine != 0) {
    Fail(error, nulLine, LineProblem(kNulMessage));
    return false;
  }
  if (format_ == nullptr) {
    Fail(error, 1, NoKnownFormatMessage());
    return false;
  }
  lines_ = LineSplitter(text_);
  return true;
}

NextProcessor DumpReader::Next(CpuidDump& processor, DumpError& error) {
  if (failed_) {
    error = failure_;
    return NextProcessor::kFailed;
  }
  if (!started_ && !Start(error)) return NextProcessor::kFailed;
  if (finished_ && !carried_) return NextProcessor::kNoMore;

  // The processors of one dump are mostly alike: room for as many lines as
  // the one before had, so that the table is not grown again and again.
  Array<CpuidEntry> entries;
  entries.Reserve(lastSize_);
  bool sawLeafZero = false;
  if (carried_) {
    entries.Append(carriedEntry_);
    sawLeafZero = true;
    carried_ = false;
  }
  TextView line;
  LineProblem problem;
  for (;;) {
    if (!lines_.Next(line)) {
      finished_ = true;
      break;
    }
    const uint32_t number = lines_.Number();
    if (lines_.HoldsNul()) return Fail(error, number, LineProblem(kNulMessage));
    if (format_->endsDump != nullptr && format_->endsDump(line)) {
      finished_ = true;
      break;
    }
    // The dump's own format first, read in one pass: no line is a register
    // line of two formats.
    RecordLine record;
    const LineKind kind = format_->readRecord(line, record, problem);
    if (kind == LineKind::kMalformed) return Fail(error, number, problem);
    if (kind == LineKind::kText) {
      if (const DumpFormatReader* lineFormat = RecordFormatOf(line, format_)) {
        return Fail(error, number, ForeignLineMessage(*lineFormat, *format_));
      }
      // Text: titles, notes, other sections; or a processor header, which
      // after register lines begins the next processor.
      if (format_->startsProcessor(line)) {
        headered_ = true;
        if (!entries.Empty()) break;
      }
      continue;
    }
    CpuidEntry& entry = record.entry;
    if (!record.namesSubLeaf && !ImpliedSubLeaf(entry.leaf, entries.Empty() ? nullptr : &entries.Back(), entry.subLeaf)) {
      return Fail(error, number, LineProblem(kNoNextSubLeafMessage));
    }
    const bool leafZero = entry.leaf == 0 && entry.subLeaf == 0;
    if (leafZero && sawLeafZero && !headered_) {
      // A dump without headers: leaf 0 again begins the next processor.
      carried_ = true;
      carriedEntry_ = entry;
      break;
    }
    sawLeafZero = sawLeafZero || leafZero;
    entries.Append(entry);
  }

  if (entries.Empty() && count_ > 0) return NextProcessor::kNoMore;
  Order(*format_, entries);
  if (!HasLeafZero(entries)) {
    const uint32_t ended = lines_.Number() > 0 ? lines_.Number() : 1;
    return Fail(error, ended, NoLeafZeroMessage(count_));
  }
  processor.format = format_;
  lastSize_ = entries.Size();
  processor.entries = std::move(entries);
  if (count_ < UINT32_MAX) ++count_;
  return NextProcessor::kRead;
}

bool ParseCpuidDump(TextView text, CpuidDump& dump, DumpError& error) {
  DumpReader reader(text);
  return reader.Next(dump, error) == NextProcessor::kRead;
}

}  // namespace tarnel
