// The reader of a whole dump: what the text is (UTF-16, NUL bytes, a
// byte-order mark), which format it is in, which lines belong to the first
// processor, and the table they make. What a line of a format looks like is
// that format's business: this file walks the rows of dump_formats.h.
#include "replay/cpuid_dump.h"

#include <cstddef>
#include <utility>

#include "replay/dump_formats.h"
#include "replay/line_reader.h"

namespace tarnel {

namespace {

constexpr TextView kUtf8ByteOrderMark = TextView("\xEF\xBB\xBF", 3);
constexpr TextView kUtf16LittleEndianMark = TextView("\xFF\xFE", 2);
constexpr TextView kUtf16BigEndianMark = TextView("\xFE\xFF", 2);

TextView WithoutByteOrderMark(TextView text) {
  if (text.StartsWith(kUtf8ByteOrderMark)) text.DropFront(kUtf8ByteOrderMark.size());
  return text;
}

// --- the formats ------------------------------------------------------------

const DumpFormatReader* FindFormat(DumpFormat format) {
  for (const DumpFormatReader* row : kDumpFormats) {
    if (row->format == format) return row;
  }
  return nullptr;
}

// The format whose register line `line` is; null for any other line.
const DumpFormatReader* RecordFormatOf(TextView line) {
  for (const DumpFormatReader* row : kDumpFormats) {
    if (row->isRecord(line)) return row;
  }
  return nullptr;
}

// The format of the first register line of `text` (after a byte-order mark);
// null when there is none.
const DumpFormatReader* DetectFormat(TextView text) {
  LineSplitter lines(WithoutByteOrderMark(text));
  TextView line;
  while (lines.Next(line)) {
    if (const DumpFormatReader* format = RecordFormatOf(line)) return format;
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

// The number of the first line that holds a NUL byte, or 0.
uint32_t FirstLineWithNul(TextView text) {
  LineSplitter lines(text);
  TextView line;
  while (lines.Next(line)) {
    if (line.Find('\0') != TextView::kNotFound) return lines.Number();
  }
  return 0;
}

bool Fail(DumpError& error, uint32_t line, const LineProblem& message) {
  error.line = line;
  error.message = message;
  return false;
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

// Puts the first processor's lines in the table's order; the sort is stable,
// so the lines of one leaf and sub-leaf keep the order of their executions.
void Order(const DumpFormatReader& format, Array<CpuidEntry>& entries) {
  entries.SortStable([](const CpuidEntry& a, const CpuidEntry& b) {
    return ComesBefore(a.leaf, a.subLeaf, b.leaf, b.subLeaf);
  });
  if (format.oneAnswerPerKey) KeepFirstOfEachKey(entries);
}

bool HasLeafZero(const Array<CpuidEntry>& entries) {
  return !entries.Empty() && entries[0].leaf == 0 && entries[0].subLeaf == 0;
}

}  // namespace

const char* DumpFormatName(DumpFormat format) {
  const DumpFormatReader* row = FindFormat(format);
  return row != nullptr ? row->name : "unknown";
}

DumpFormat DetectDumpFormat(TextView text) {
  const DumpFormatReader* format = DetectFormat(text);
  return format != nullptr ? format->format : DumpFormat::kUnknown;
}

bool ParseCpuidDump(TextView text, CpuidDump& dump, DumpError& error) {
  if (IsUtf16(text)) return Fail(error, 1, LineProblem("the dump is UTF-16 text; save it as ASCII or UTF-8"));
  text = WithoutByteOrderMark(text);
  if (const uint32_t line = FirstLineWithNul(text); line != 0) {
    return Fail(error, line, LineProblem("the line holds a NUL byte; a dump is text"));
  }
  const DumpFormatReader* format = DetectFormat(text);
  if (format == nullptr) return Fail(error, 1, NoKnownFormatMessage());

  Array<CpuidEntry> entries;
  // A processor header after register lines ends the first processor; the
  // lines after it are still checked, but not kept.
  bool inFirstProcessor = true;
  bool sawRecord = false;
  LineSplitter lines(text);
  TextView line;
  LineProblem problem;
  while (lines.Next(line)) {
    if (format->endsDump != nullptr && format->endsDump(line)) break;
    if (const DumpFormatReader* lineFormat = RecordFormatOf(line)) {
      if (lineFormat != format) return Fail(error, lines.Number(), ForeignLineMessage(*lineFormat, *format));
      CpuidEntry entry;
      if (!format->readRecord(line, entry, problem)) return Fail(error, lines.Number(), problem);
      sawRecord = true;
      if (inFirstProcessor) entries.Append(entry);
      continue;
    }
    if (sawRecord && format->startsProcessor(line)) inFirstProcessor = false;
    // Anything else is text: titles, headers, notes, other sections.
  }

  Order(*format, entries);
  if (!HasLeafZero(entries)) {
    const uint32_t last = lines.Number() > 0 ? lines.Number() : 1;
    return Fail(error, last, LineProblem("the dump has no leaf 0"));
  }
  dump.format = format->format;
  dump.entries = std::move(entries);
  return true;
}

}  // namespace tarnel
