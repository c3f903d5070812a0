#include "replay/cpuid_dump.h"

#include <cstddef>
#include <utility>

#include "text/bytes.h"

namespace tarnel {

namespace {

constexpr size_t kMaxHexDigits = 8;  // a 32-bit value
constexpr TextView kUtf8ByteOrderMark = TextView("\xEF\xBB\xBF", 3);
constexpr TextView kUtf16LittleEndianMark = TextView("\xFF\xFE", 2);
constexpr TextView kUtf16BigEndianMark = TextView("\xFE\xFF", 2);
constexpr TextView kUtf8NoBreakSpace = TextView("\xC2\xA0", 2);  // U+00A0
constexpr char kLatin1NoBreakSpace = '\xA0';

template <size_t N>
constexpr size_t CountOf(const auto (&)[N]) {
  return N;
}

// The length in bytes of the blank that `text` starts with: a space, a tab or
// a no-break space (two bytes in UTF-8, one in Latin-1); 0 when it starts
// with anything else.
size_t BlankLength(TextView text) {
  if (text.empty()) return 0;
  if (text[0] == ' ' || text[0] == '\t' || text[0] == kLatin1NoBreakSpace) return 1;
  if (text.StartsWith(kUtf8NoBreakSpace)) return kUtf8NoBreakSpace.size();
  return 0;
}

uint32_t HexDigitValue(char c) {
  if (IsAsciiDigit(c)) return static_cast<uint32_t>(c - '0');
  return static_cast<uint32_t>(LowerAscii(c) - 'a' + 10);
}

enum class Number { kNone, kValue, kTooLarge };

// One line of a dump, read from left to right. Every step looks at what is
// left of the line before it reads, so no input can make it read past the end.
class LineReader {
 public:
  explicit LineReader(TextView line) : rest_(line) {}

  bool AtEnd() const { return rest_.empty(); }
  bool NextIs(char c) const { return !rest_.empty() && rest_.front() == c; }
  bool NextIsBlank() const { return BlankLength(rest_) > 0; }
  bool NextIsDigit() const { return !rest_.empty() && IsAsciiDigit(rest_.front()); }

  void SkipBlanks() {
    for (size_t length = BlankLength(rest_); length > 0; length = BlankLength(rest_)) rest_.DropFront(length);
  }
  void SkipDigits() {
    while (NextIsDigit()) rest_.DropFront(1);
  }

  bool Take(char c) {
    if (!NextIs(c)) return false;
    rest_.DropFront(1);
    return true;
  }

  // Takes `word` when the line goes on with it, in any letter case.
  bool TakeWord(TextView word) {
    if (rest_.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (LowerAscii(rest_[i]) != LowerAscii(word[i])) return false;
    }
    rest_.DropFront(word.size());
    return true;
  }

  // A run of hex digits that ends where a register value ends: at a blank,
  // '-', '[' or the line's end.
  bool NextIsHexValue() const {
    size_t digits = 0;
    while (digits < rest_.size() && IsAsciiHexDigit(rest_[digits])) ++digits;
    if (digits == 0) return false;
    const TextView after = rest_.Part(digits);
    return after.empty() || BlankLength(after) > 0 || after[0] == '-' || after[0] == '[';
  }

  // Takes "0x" (or "0X") when a hex digit follows it.
  bool TakeHexPrefix() {
    if (rest_.size() < 3 || rest_[0] != '0' || LowerAscii(rest_[1]) != 'x' || !IsAsciiHexDigit(rest_[2])) return false;
    rest_.DropFront(2);
    return true;
  }

  // Takes the whole run of hex digits that follows. `value` is set only for
  // a run of 1 to 8 digits; a longer run is taken and reported as too large.
  Number TakeHex(uint32_t& value) {
    size_t digits = 0;
    uint32_t accumulated = 0;
    while (digits < rest_.size() && IsAsciiHexDigit(rest_[digits])) {
      if (digits < kMaxHexDigits) accumulated = (accumulated << 4) | HexDigitValue(rest_[digits]);
      ++digits;
    }
    if (digits == 0) return Number::kNone;
    rest_.DropFront(digits);
    if (digits > kMaxHexDigits) return Number::kTooLarge;
    value = accumulated;
    return Number::kValue;
  }

  // Takes the whole run of decimal digits that follows. `value` is set only
  // when the number fits in 32 bits.
  Number TakeDecimal(uint32_t& value) {
    size_t digits = 0;
    uint64_t accumulated = 0;
    while (digits < rest_.size() && IsAsciiDigit(rest_[digits])) {
      if (accumulated <= UINT32_MAX) accumulated = accumulated * 10 + static_cast<uint64_t>(rest_[digits] - '0');
      ++digits;
    }
    if (digits == 0) return Number::kNone;
    rest_.DropFront(digits);
    if (accumulated > UINT32_MAX) return Number::kTooLarge;
    value = static_cast<uint32_t>(accumulated);
    return Number::kValue;
  }

  // Takes the text up to the next `end` and `end` itself. False, taking
  // nothing, when no `end` follows.
  bool TakeThrough(char end, TextView& text) {
    const size_t at = rest_.Find(end);
    if (at == TextView::kNotFound) return false;
    text = rest_.Part(0, at);
    rest_.DropFront(at + 1);
    return true;
  }

  TextView Rest() const { return rest_; }

 private:
  TextView rest_;
};

// The lines of a dump, numbered from 1. A line ends at LF; the CRs right
// before it are part of the line end. A final LF does not start another line.
class LineSplitter {
 public:
  explicit LineSplitter(TextView text) : rest_(text) {}

  bool Next(TextView& line) {
    if (rest_.empty()) return false;
    const size_t end = rest_.Find('\n');
    line = rest_.Part(0, end);
    rest_.DropFront(end == TextView::kNotFound ? rest_.size() : end + 1);
    while (!line.empty() && line.back() == '\r') line.DropBack(1);
    if (number_ < UINT32_MAX) ++number_;
    return true;
  }

  // The number of the line Next gave last; 0 before the first.
  uint32_t Number() const { return number_; }

 private:
  TextView rest_;
  uint32_t number_ = 0;
};

// --- the formats ------------------------------------------------------------

struct FormatName {
  DumpFormat format;
  const char* name;     // as messages and reports show it
  const char* article;  // "a" or "an", for "a libcpuid line in an InstLatx64 dump"
};

constexpr FormatName kFormatNames[] = {
    // format                 name          article
    {DumpFormat::kCpuidRaw,   "cpuid -r",   "a"},
    {DumpFormat::kInstLat,    "InstLatx64", "an"},
    {DumpFormat::kLibcpuid,   "libcpuid",   "a"},
};

const FormatName* FindFormatName(DumpFormat format) {
  for (const FormatName& row : kFormatNames) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

using Problem = FixedText<120>;

// "a cpuid -r line in an InstLatx64 dump"
Problem ForeignLineMessage(DumpFormat line, DumpFormat dump) {
  const FormatName* lineName = FindFormatName(line);
  const FormatName* dumpName = FindFormatName(dump);
  Problem message;
  message.Append(lineName->article).Append(" ").Append(lineName->name).Append(" line in ");
  message.Append(dumpName->article).Append(" ").Append(dumpName->name).Append(" dump");
  return message;
}

// "no CPUID lines in any known format (cpuid -r, InstLatx64 or libcpuid)"
Problem NoKnownFormatMessage() {
  Problem message("no CPUID lines in any known format (");
  for (size_t i = 0; i < CountOf(kFormatNames); ++i) {
    if (i > 0) message.Append(i + 1 == CountOf(kFormatNames) ? " or " : ", ");
    message.Append(kFormatNames[i].name);
  }
  return message.Append(")");
}

// libcpuid's arrays of CPUID answers, by the name its dumps give them. The
// index of a leaf array counts leaves from the first; that of a sub-leaf
// array counts the sub-leaves of one leaf.
enum class IndexKind { kLeaf, kSubLeaf };

struct LibcpuidArray {
  const char* name;
  uint32_t leaf;  // the first leaf, or the leaf whose sub-leaves it holds
  IndexKind index;
};

constexpr LibcpuidArray kLibcpuidArrays[] = {
    // name               leaf         index counts
    {"basic_cpuid",       0x00000000,  IndexKind::kLeaf},
    {"ext_cpuid",         0x80000000,  IndexKind::kLeaf},
    {"via_cpuid",         0xC0000000,  IndexKind::kLeaf},
    {"intel_fn4",         0x00000004,  IndexKind::kSubLeaf},  // deterministic cache parameters
    {"intel_fn11",        0x0000000B,  IndexKind::kSubLeaf},  // extended topology
    {"intel_fn12h",       0x00000012,  IndexKind::kSubLeaf},  // SGX
    {"intel_fn14h",       0x00000014,  IndexKind::kSubLeaf},  // processor trace
    {"amd_fn8000001dh",   0x8000001D,  IndexKind::kSubLeaf},  // cache properties
    {"amd_fn80000026h",   0x80000026,  IndexKind::kSubLeaf},  // extended topology
};

// Takes the name of a libcpuid array and the '[' after it.
const LibcpuidArray* TakeLibcpuidArray(LineReader& reader) {
  for (const LibcpuidArray& array : kLibcpuidArrays) {
    LineReader attempt = reader;
    if (attempt.TakeWord(array.name) && attempt.Take('[')) {
      reader = attempt;
      return &array;
    }
  }
  return nullptr;
}

// --- recognising lines ------------------------------------------------------

// A `cpuid -r` register line begins, after blanks, with "0x" and a hex digit.
bool StartsRawRecord(TextView line) {
  LineReader reader(line);
  reader.SkipBlanks();
  return reader.TakeHexPrefix();
}

// An InstLatx64 register line begins, after blanks, with "CPUID", blanks and
// a word of hex digits (the leaf), ended by ':', a blank or the line's end.
// "CPUID Registers (CPU #1):" is a header, not a register line.
bool StartsInstLatRecord(TextView line) {
  LineReader reader(line);
  reader.SkipBlanks();
  if (!reader.TakeWord("CPUID") || !reader.NextIsBlank()) return false;
  reader.SkipBlanks();
  uint32_t leaf = 0;
  if (reader.TakeHex(leaf) == Number::kNone) return false;
  return reader.AtEnd() || reader.NextIs(':') || reader.NextIsBlank();
}

// A libcpuid register line begins, after blanks, with the name of one of its
// arrays and '['. Other "name[n]=" lines (another architecture's registers)
// are text.
bool StartsLibcpuidRecord(TextView line) {
  LineReader reader(line);
  reader.SkipBlanks();
  return TakeLibcpuidArray(reader) != nullptr;
}

// The format whose register line `line` is; kUnknown for any other line.
DumpFormat RecordFormatOf(TextView line) {
  if (StartsRawRecord(line)) return DumpFormat::kCpuidRaw;
  if (StartsInstLatRecord(line)) return DumpFormat::kInstLat;
  if (StartsLibcpuidRecord(line)) return DumpFormat::kLibcpuid;
  return DumpFormat::kUnknown;
}

// `cpuid -r` starts each processor with "CPU:" or "CPU 0:" on a line of its own.
bool IsRawProcessorHeader(TextView line) {
  LineReader reader(line);
  reader.SkipBlanks();
  if (!reader.TakeWord("CPU")) return false;
  reader.SkipBlanks();
  reader.SkipDigits();
  reader.SkipBlanks();
  if (!reader.Take(':')) return false;
  reader.SkipBlanks();
  return reader.AtEnd();
}

// InstLatx64, AIDA64 and libcpuid start each processor with a line that names
// it by number: "------[ Logical CPU #0 ]------", "CPUID Registers (CPU #1):",
// "CPU#000 AffMask: 0x00000001", "_________________ Logical CPU #1 _________________".
bool NamesAProcessor(TextView line) {
  constexpr TextView kCpu = "CPU";
  for (size_t at = line.Find(kCpu); at != TextView::kNotFound; at = line.Find(kCpu, at + 1)) {
    LineReader reader(line.Part(at + kCpu.size()));
    reader.SkipBlanks();
    if (reader.Take('#') && reader.NextIsDigit()) return true;
  }
  return false;
}

bool IsProcessorHeader(DumpFormat format, TextView line) {
  return format == DumpFormat::kCpuidRaw ? IsRawProcessorHeader(line) : NamesAProcessor(line);
}

// libcpuid's test files put a line of dashes (80 of them) between the dump
// and the results expected of it.
bool IsLibcpuidResultsSeparator(TextView line) {
  constexpr size_t kShortest = 3;
  LineReader reader(line);
  reader.SkipBlanks();
  size_t dashes = 0;
  while (reader.Take('-')) ++dashes;
  reader.SkipBlanks();
  return dashes >= kShortest && reader.AtEnd();
}

// --- reading register lines -------------------------------------------------
//
// A line is its leaf (and sub-leaf) in the format's own way, then the four
// registers, which every format writes in much the same way; RegisterSyntax
// says how they differ, and ReadRegisters reads them for all three.

constexpr const char* kRegisterNames[] = {"eax", "ebx", "ecx", "edx"};

uint32_t& RegisterSlot(CpuidRegisters& registers, size_t index) {
  uint32_t* slots[] = {&registers.eax, &registers.ebx, &registers.ecx, &registers.edx};
  return *slots[index];
}

enum class HexPrefix {
  kNone,          // values are bare hex digits
  kOptional,      // "0x" may stand before the digits, and is taken even when none follow
  kBeforeADigit,  // "0x" may stand before the digits, and counts only with a digit after it
};

struct RegisterSyntax {
  DumpFormat format;
  bool named;            // each value follows its name and '=': "eax=0x00000652"
  bool dashes;           // a '-' may stand between two values: "00000652-00000000"
  HexPrefix prefix;
  bool endsAtNote;       // a value may end at '-' or '[' as well as at a blank
  bool commentAfter;     // after the fourth value comes a comment (never a fifth value); else only blanks
  const char* noDigits;  // what a register without digits is told; null: "expected 4 registers"
};

constexpr RegisterSyntax kRegisterSyntaxes[] = {
    // format                named  dashes  prefix                     ends at note  comment after  no digits
    {DumpFormat::kCpuidRaw,  true,  false,  HexPrefix::kOptional,      false,        false,         "has no hexadecimal value"},
    {DumpFormat::kInstLat,   false, true,   HexPrefix::kNone,          true,         true,          nullptr},
    {DumpFormat::kLibcpuid,  false, false,  HexPrefix::kBeforeADigit,  false,        true,          "is not a hexadecimal number"},
};

const RegisterSyntax& SyntaxOf(DumpFormat format) {
  for (const RegisterSyntax& syntax : kRegisterSyntaxes) {
    if (syntax.format == format) return syntax;
  }
  return kRegisterSyntaxes[0];
}

// After the four registers: a fifth value, which makes the register list
// itself wrong, unlike any other text there, which is a comment.
bool FifthValueFollows(LineReader reader) {
  reader.SkipBlanks();
  if (reader.Take('-')) reader.SkipBlanks();
  reader.TakeHexPrefix();
  return reader.NextIsHexValue();
}

// The four registers, from where `reader` stands. Returns the problem, or an
// empty text when they are well formed; `reader` is then past them.
Problem ReadRegisters(LineReader& reader, DumpFormat format, CpuidRegisters& registers) {
  const RegisterSyntax& syntax = SyntaxOf(format);
  for (size_t i = 0; i < CountOf(kRegisterNames); ++i) {
    const TextView name = kRegisterNames[i];
    reader.SkipBlanks();
    if (syntax.dashes && i > 0 && reader.Take('-')) reader.SkipBlanks();
    if (reader.AtEnd()) return Problem("expected 4 registers");
    if (syntax.named && (!reader.TakeWord(name) || !reader.Take('='))) {
      return Problem("expected ").Append(name).Append("=");
    }
    if (syntax.prefix == HexPrefix::kOptional) reader.TakeWord("0x");
    if (syntax.prefix == HexPrefix::kBeforeADigit) reader.TakeHexPrefix();
    switch (reader.TakeHex(RegisterSlot(registers, i))) {
      case Number::kNone:
        if (syntax.noDigits == nullptr) return Problem("expected 4 registers");
        return Problem(name).Append(" ").Append(syntax.noDigits);
      case Number::kTooLarge:
        return Problem(name).Append(" has more than 8 hex digits");
      case Number::kValue:
        break;
    }
    // A value ends at a blank, the line's end, or where the format lets a
    // separator or a note follow: "0000063G" is no value.
    const bool endsHere = reader.AtEnd() || reader.NextIsBlank() ||
                          (syntax.endsAtNote && (reader.NextIs('-') || reader.NextIs('[')));
    if (!endsHere) return Problem(name).Append(" is not a hexadecimal number");
  }
  if (syntax.commentAfter) {
    if (FifthValueFollows(reader)) return Problem("expected 4 registers, found more");
    return {};
  }
  reader.SkipBlanks();
  if (!reader.AtEnd()) return Problem("unexpected text after edx");
  return {};
}

// "   0x00000001 0x00: eax=0x00000652 ebx=0x00000000 ecx=0x00000000 edx=0x0183fbfd"
// Older versions of the tool print no sub-leaf column.
Problem ReadRawRecord(TextView line, CpuidEntry& entry) {
  LineReader reader(line);
  reader.SkipBlanks();
  reader.TakeHexPrefix();
  if (reader.TakeHex(entry.leaf) != Number::kValue) return Problem("the leaf number has more than 8 hex digits");
  reader.SkipBlanks();
  if (reader.TakeHexPrefix()) {
    if (reader.TakeHex(entry.subLeaf) != Number::kValue) {
      return Problem("the sub-leaf number has more than 8 hex digits");
    }
    reader.SkipBlanks();
  }
  if (!reader.Take(':')) return Problem("expected ':' after the leaf number");
  return ReadRegisters(reader, DumpFormat::kCpuidRaw, entry.registers);
}

// The comment after an InstLatx64 line's registers. A bracketed "[SL 01]"
// in it tells the sub-leaf (the first such tag counts); everything else is
// only a note, however untidy: "[GenuineIntel]", "[L2: 256 KB] / L3: 0 KB]".
Problem ReadInstLatComment(TextView comment, CpuidEntry& entry) {
  for (size_t at = comment.Find('['); at != TextView::kNotFound; at = comment.Find('[', at + 1)) {
    LineReader reader(comment.Part(at + 1));
    reader.SkipBlanks();
    if (!reader.TakeWord("SL") || !reader.NextIsBlank()) continue;
    TextView tag;
    if (!reader.TakeThrough(']', tag)) return Problem("'[' without ']'");
    LineReader tagReader(tag);
    tagReader.SkipBlanks();
    if (tagReader.TakeHex(entry.subLeaf) != Number::kValue) return Problem("malformed sub-leaf tag");
    tagReader.SkipBlanks();
    if (!tagReader.AtEnd()) return Problem("malformed sub-leaf tag");
    return {};
  }
  return {};
}

// "CPUID 00000001: 00000652-00000000-00000000-0183FBFD [SL 00]"
// The colon may be missing, blanks may be tabs, and the registers may be
// separated by blanks instead of '-'.
Problem ReadInstLatRecord(TextView line, CpuidEntry& entry) {
  LineReader reader(line);
  reader.SkipBlanks();
  reader.TakeWord("CPUID");
  reader.SkipBlanks();
  if (reader.TakeHex(entry.leaf) != Number::kValue) return Problem("the leaf number has more than 8 hex digits");
  reader.SkipBlanks();
  reader.Take(':');
  Problem problem = ReadRegisters(reader, DumpFormat::kInstLat, entry.registers);
  if (!problem.empty()) return problem;
  return ReadInstLatComment(reader.Rest(), entry);
}

// "basic_cpuid[1]=00000652 00000000 00000000 0183fbfd"
// As libcpuid reads its own dumps, the registers may carry "0x", and text
// after them is a comment.
Problem ReadLibcpuidRecord(TextView line, CpuidEntry& entry) {
  LineReader reader(line);
  reader.SkipBlanks();
  const LibcpuidArray* array = TakeLibcpuidArray(reader);
  uint32_t index = 0;
  switch (reader.TakeDecimal(index)) {
    case Number::kNone:
      return Problem("expected a decimal index after '").Append(array->name).Append("['");
    case Number::kTooLarge:
      return Problem("the index does not fit in 32 bits");
    case Number::kValue:
      break;
  }
  if (!reader.Take(']')) return Problem("expected ']' after the index");
  if (!reader.Take('=')) return Problem("expected '=' after ']'");
  if (array->index == IndexKind::kLeaf) {
    if (index > UINT32_MAX - array->leaf) return Problem("the index takes the leaf past 0xFFFFFFFF");
    entry.leaf = array->leaf + index;
    entry.subLeaf = 0;
  } else {
    entry.leaf = array->leaf;
    entry.subLeaf = index;
  }
  return ReadRegisters(reader, DumpFormat::kLibcpuid, entry.registers);
}

Problem ReadRecord(DumpFormat format, TextView line, CpuidEntry& entry) {
  switch (format) {
    case DumpFormat::kCpuidRaw:
      return ReadRawRecord(line, entry);
    case DumpFormat::kInstLat:
      return ReadInstLatRecord(line, entry);
    case DumpFormat::kLibcpuid:
      return ReadLibcpuidRecord(line, entry);
    case DumpFormat::kUnknown:
      break;
  }
  return Problem("not a CPUID line");
}

// --- the text as a whole -----------------------------------------------------

TextView WithoutByteOrderMark(TextView text) {
  if (text.StartsWith(kUtf8ByteOrderMark)) text.DropFront(kUtf8ByteOrderMark.size());
  return text;
}

// UTF-16 with a byte-order mark, or without one: ASCII text in UTF-16 has a
// zero byte in every other place, the high one of each character. Looked at
// over the first line's worth of bytes, so that one stray NUL in a long
// ASCII dump is not taken for it.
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
  // Nearly every character of the sample is ASCII: its high byte is zero.
  return 4 * zerosAtOdd >= 3 * pairs || 4 * zerosAtEven >= 3 * pairs;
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

bool Fail(DumpError& error, uint32_t line, const Problem& message) {
  error.line = line;
  error.message = message;
  return false;
}

// Puts the first processor's lines in the table's order. libcpuid records one
// answer per leaf and sub-leaf, but a leaf can appear in two of its arrays
// (basic_cpuid[4] and intel_fn4[0] are both leaf 4 with ECX 0): there the
// first answer stands, and the later ones are dropped.
void Order(DumpFormat format, Array<CpuidEntry>& entries) {
  entries.SortStable([](const CpuidEntry& a, const CpuidEntry& b) {
    return ComesBefore(a.leaf, a.subLeaf, b.leaf, b.subLeaf);
  });
  if (format != DumpFormat::kLibcpuid) return;
  size_t kept = 0;
  for (size_t i = 0; i < entries.Size(); ++i) {
    const bool repeat = kept > 0 && entries[kept - 1].leaf == entries[i].leaf &&
                        entries[kept - 1].subLeaf == entries[i].subLeaf;
    if (!repeat) entries[kept++] = entries[i];
  }
  entries.Truncate(kept);
}

bool HasLeafZero(const Array<CpuidEntry>& entries) {
  return !entries.Empty() && entries[0].leaf == 0 && entries[0].subLeaf == 0;
}

}  // namespace

const char* DumpFormatName(DumpFormat format) {
  const FormatName* row = FindFormatName(format);
  return row != nullptr ? row->name : "unknown";
}

DumpFormat DetectDumpFormat(TextView text) {
  LineSplitter lines(WithoutByteOrderMark(text));
  TextView line;
  while (lines.Next(line)) {
    const DumpFormat format = RecordFormatOf(line);
    if (format != DumpFormat::kUnknown) return format;
  }
  return DumpFormat::kUnknown;
}

bool ParseCpuidDump(TextView text, CpuidDump& dump, DumpError& error) {
  if (IsUtf16(text)) return Fail(error, 1, Problem("the dump is UTF-16 text; save it as ASCII or UTF-8"));
  text = WithoutByteOrderMark(text);
  if (const uint32_t line = FirstLineWithNul(text); line != 0) {
    return Fail(error, line, Problem("the line holds a NUL byte; a dump is text"));
  }
  const DumpFormat format = DetectDumpFormat(text);
  if (format == DumpFormat::kUnknown) return Fail(error, 1, NoKnownFormatMessage());

  Array<CpuidEntry> entries;
  // A processor header after register lines ends the first processor; the
  // lines after it are still checked, but not kept.
  bool inFirstProcessor = true;
  bool sawRecord = false;
  LineSplitter lines(text);
  TextView line;
  while (lines.Next(line)) {
    if (format == DumpFormat::kLibcpuid && IsLibcpuidResultsSeparator(line)) break;
    const DumpFormat lineFormat = RecordFormatOf(line);
    if (lineFormat != DumpFormat::kUnknown) {
      if (lineFormat != format) return Fail(error, lines.Number(), ForeignLineMessage(lineFormat, format));
      CpuidEntry entry;
      const Problem problem = ReadRecord(format, line, entry);
      if (!problem.empty()) return Fail(error, lines.Number(), problem);
      sawRecord = true;
      if (inFirstProcessor) entries.Append(entry);
      continue;
    }
    if (sawRecord && IsProcessorHeader(format, line)) inFirstProcessor = false;
    // Anything else is text: titles, headers, notes, other sections.
  }

  Order(format, entries);
  if (!HasLeafZero(entries)) {
    const uint32_t last = lines.Number() > 0 ? lines.Number() : 1;
    return Fail(error, last, Problem("the dump has no leaf 0"));
  }
  dump.format = format;
  dump.entries = std::move(entries);
  return true;
}

}  // namespace tarnel
