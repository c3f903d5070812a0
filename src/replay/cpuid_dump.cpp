#include "replay/cpuid_dump.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "vendors/vendor_table.h"
#include "text/bounded_text.h"
#include "text/bytes.h"

namespace tarnel {

namespace {

constexpr size_t kMaxHexDigits = 8;  // a 32-bit value
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
constexpr std::string_view kUtf8NoBreakSpace = "\xC2\xA0";  // U+00A0
constexpr char kLatin1NoBreakSpace = '\xA0';


// The length in bytes of the blank that `text` starts with: a space, a tab or
// a no-break space (two bytes in UTF-8, one in Latin-1); 0 when it starts
// with anything else.
size_t BlankLength(std::string_view text) {
  if (text.empty()) return 0;
  if (text[0] == ' ' || text[0] == '\t' || text[0] == kLatin1NoBreakSpace) return 1;
  if (text.substr(0, kUtf8NoBreakSpace.size()) == kUtf8NoBreakSpace) return kUtf8NoBreakSpace.size();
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
  explicit LineReader(std::string_view line) : rest_(line) {}

  bool AtEnd() const { return rest_.empty(); }
  bool NextIs(char c) const { return !rest_.empty() && rest_.front() == c; }
  bool NextIsBlank() const { return BlankLength(rest_) > 0; }
  bool NextIsDigit() const { return !rest_.empty() && IsAsciiDigit(rest_.front()); }

  void SkipBlanks() {
    for (size_t length = BlankLength(rest_); length > 0; length = BlankLength(rest_)) rest_.remove_prefix(length);
  }
  void SkipDigits() {
    while (NextIsDigit()) rest_.remove_prefix(1);
  }

  bool Take(char c) {
    if (!NextIs(c)) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // Takes `word` when the line goes on with it, in any letter case.
  bool TakeWord(std::string_view word) {
    if (rest_.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (LowerAscii(rest_[i]) != LowerAscii(word[i])) return false;
    }
    rest_.remove_prefix(word.size());
    return true;
  }

  // A run of hex digits that ends where a register value ends: at a blank,
  // '-', '[' or the line's end.
  bool NextIsHexValue() const {
    size_t digits = 0;
    while (digits < rest_.size() && IsAsciiHexDigit(rest_[digits])) ++digits;
    if (digits == 0) return false;
    const std::string_view after = rest_.substr(digits);
    return after.empty() || BlankLength(after) > 0 || after[0] == '-' || after[0] == '[';
  }

  // Takes "0x" (or "0X") when a hex digit follows it.
  bool TakeHexPrefix() {
    if (rest_.size() < 3 || rest_[0] != '0' || LowerAscii(rest_[1]) != 'x' || !IsAsciiHexDigit(rest_[2])) return false;
    rest_.remove_prefix(2);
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
    rest_.remove_prefix(digits);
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
    rest_.remove_prefix(digits);
    if (accumulated > UINT32_MAX) return Number::kTooLarge;
    value = static_cast<uint32_t>(accumulated);
    return Number::kValue;
  }

  // Takes the text up to the next `end` and `end` itself. False, taking
  // nothing, when no `end` follows.
  bool TakeThrough(char end, std::string_view& text) {
    const size_t at = rest_.find(end);
    if (at == std::string_view::npos) return false;
    text = rest_.substr(0, at);
    rest_.remove_prefix(at + 1);
    return true;
  }

  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The lines of a dump, numbered from 1. A line ends at "\n"; the "\r" of a
// "\r\n" ending is dropped. A final "\n" does not start another line.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text) : rest_(text) {}

  bool Next(std::string_view& line) {
    if (rest_.empty()) return false;
    const size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number_ < UINT32_MAX) ++number_;
    return true;
  }

  // The number of the line Next gave last; 0 before the first.
  uint32_t Number() const { return number_; }

 private:
  std::string_view rest_;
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

// "a cpuid -r line in an InstLatx64 dump"
std::string ForeignLineMessage(DumpFormat line, DumpFormat dump) {
  const FormatName* lineName = FindFormatName(line);
  const FormatName* dumpName = FindFormatName(dump);
  return std::string(lineName->article) + " " + lineName->name + " line in " + dumpName->article + " " +
         dumpName->name + " dump";
}

// "no CPUID lines in any known format (cpuid -r, InstLatx64 or libcpuid)"
std::string NoKnownFormatMessage() {
  std::string message = "no CPUID lines in any known format (";
  for (size_t i = 0; i < std::size(kFormatNames); ++i) {
    if (i > 0) message += i + 1 == std::size(kFormatNames) ? " or " : ", ";
    message += kFormatNames[i].name;
  }
  return message + ")";
}

// libcpuid's arrays of CPUID answers, by the name its dumps give them. The
// index of a leaf array counts leaves from the first; that of a sub-leaf
// array counts the sub-leaves of one leaf.
enum class IndexKind { kLeaf, kSubLeaf };

struct LibcpuidArray {
  std::string_view name;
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
bool StartsRawRecord(std::string_view line) {
  LineReader reader(line);
  reader.SkipBlanks();
  return reader.TakeHexPrefix();
}

// An InstLatx64 register line begins, after blanks, with "CPUID", blanks and
// a word of hex digits (the leaf), ended by ':', a blank or the line's end.
// "CPUID Registers (CPU #1):" is a header, not a register line.
bool StartsInstLatRecord(std::string_view line) {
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
bool StartsLibcpuidRecord(std::string_view line) {
  LineReader reader(line);
  reader.SkipBlanks();
  return TakeLibcpuidArray(reader) != nullptr;
}

// The format whose register line `line` is; kUnknown for any other line.
DumpFormat RecordFormatOf(std::string_view line) {
  if (StartsRawRecord(line)) return DumpFormat::kCpuidRaw;
  if (StartsInstLatRecord(line)) return DumpFormat::kInstLat;
  if (StartsLibcpuidRecord(line)) return DumpFormat::kLibcpuid;
  return DumpFormat::kUnknown;
}

// `cpuid -r` starts each processor with "CPU:" or "CPU 0:" on a line of its own.
bool IsRawProcessorHeader(std::string_view line) {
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
bool NamesAProcessor(std::string_view line) {
  constexpr std::string_view kCpu = "CPU";
  for (size_t at = line.find(kCpu); at != std::string_view::npos; at = line.find(kCpu, at + 1)) {
    LineReader reader(line.substr(at + kCpu.size()));
    reader.SkipBlanks();
    if (reader.Take('#') && reader.NextIsDigit()) return true;
  }
  return false;
}

bool IsProcessorHeader(DumpFormat format, std::string_view line) {
  return format == DumpFormat::kCpuidRaw ? IsRawProcessorHeader(line) : NamesAProcessor(line);
}

// libcpuid's test files put a line of dashes (80 of them) between the dump
// and the results expected of it.
bool IsLibcpuidResultsSeparator(std::string_view line) {
  constexpr size_t kShortest = 3;
  LineReader reader(line);
  reader.SkipBlanks();
  size_t dashes = 0;
  while (reader.Take('-')) ++dashes;
  reader.SkipBlanks();
  return dashes >= kShortest && reader.AtEnd();
}

// --- reading register lines -------------------------------------------------

struct Record {
  uint32_t leaf = 0;
  uint32_t subLeaf = 0;
  CpuidRegisters registers;
};

constexpr const char* kRegisterNames[] = {"eax", "ebx", "ecx", "edx"};

uint32_t* RegisterSlots(CpuidRegisters& registers, size_t index) {
  uint32_t* slots[] = {&registers.eax, &registers.ebx, &registers.ecx, &registers.edx};
  return slots[index];
}

// "   0x00000001 0x00: eax=0x00000652 ebx=0x00000000 ecx=0x00000000 edx=0x0183fbfd"
// Older versions of the tool print no sub-leaf column. Returns the problem,
// or an empty text when the line is well formed.
std::string ReadRawRecord(std::string_view line, Record& record) {
  LineReader reader(line);
  reader.SkipBlanks();
  reader.TakeHexPrefix();
  if (reader.TakeHex(record.leaf) != Number::kValue) return "the leaf number has more than 8 hex digits";
  reader.SkipBlanks();
  if (reader.TakeHexPrefix()) {
    if (reader.TakeHex(record.subLeaf) != Number::kValue) return "the sub-leaf number has more than 8 hex digits";
    reader.SkipBlanks();
  }
  if (!reader.Take(':')) return "expected ':' after the leaf number";

  for (size_t i = 0; i < std::size(kRegisterNames); ++i) {
    const std::string name = kRegisterNames[i];
    reader.SkipBlanks();
    if (reader.AtEnd()) return "expected 4 registers";
    if (!reader.TakeWord(name) || !reader.Take('=')) return "expected " + name + "=";
    reader.TakeWord("0x");
    switch (reader.TakeHex(*RegisterSlots(record.registers, i))) {
      case Number::kNone:
        return name + " has no hexadecimal value";
      case Number::kTooLarge:
        return name + " has more than 8 hex digits";
      case Number::kValue:
        break;
    }
    if (!reader.AtEnd() && !reader.NextIsBlank()) return name + " is not a hexadecimal number";
  }
  reader.SkipBlanks();
  if (!reader.AtEnd()) return "unexpected text after edx";
  return {};
}

// After the four registers: a fifth value, which makes the register list
// itself wrong, unlike any other text there, which is a comment.
bool FifthValueFollows(LineReader reader) {
  reader.SkipBlanks();
  if (reader.Take('-')) reader.SkipBlanks();
  reader.TakeHexPrefix();
  return reader.NextIsHexValue();
}

// The comment after an InstLatx64 line's registers. A bracketed "[SL 01]"
// in it tells the sub-leaf (the first such tag counts); everything else is
// only a note, however untidy: "[GenuineIntel]", "[L2: 256 KB] / L3: 0 KB]".
std::string ReadInstLatComment(std::string_view comment, Record& record) {
  for (size_t at = comment.find('['); at != std::string_view::npos; at = comment.find('[', at + 1)) {
    LineReader reader(comment.substr(at + 1));
    reader.SkipBlanks();
    if (!reader.TakeWord("SL") || !reader.NextIsBlank()) continue;
    std::string_view tag;
    if (!reader.TakeThrough(']', tag)) return "'[' without ']'";
    LineReader tagReader(tag);
    tagReader.SkipBlanks();
    if (tagReader.TakeHex(record.subLeaf) != Number::kValue) return "malformed sub-leaf tag";
    tagReader.SkipBlanks();
    if (!tagReader.AtEnd()) return "malformed sub-leaf tag";
    return {};
  }
  return {};
}

// "CPUID 00000001: 00000652-00000000-00000000-0183FBFD [SL 00]"
// The colon may be missing, blanks may be tabs, and the registers may be
// separated by blanks instead of '-'.
std::string ReadInstLatRecord(std::string_view line, Record& record) {
  LineReader reader(line);
  reader.SkipBlanks();
  reader.TakeWord("CPUID");
  reader.SkipBlanks();
  if (reader.TakeHex(record.leaf) != Number::kValue) return "the leaf number has more than 8 hex digits";
  reader.SkipBlanks();
  reader.Take(':');

  for (size_t i = 0; i < std::size(kRegisterNames); ++i) {
    reader.SkipBlanks();
    if (i > 0 && reader.Take('-')) reader.SkipBlanks();
    switch (reader.TakeHex(*RegisterSlots(record.registers, i))) {
      case Number::kNone:
        return "expected 4 registers";
      case Number::kTooLarge:
        return std::string(kRegisterNames[i]) + " has more than 8 hex digits";
      case Number::kValue:
        break;
    }
    // A value ends at a separator, a note or the line's end: "0000063G" is no value.
    if (!reader.AtEnd() && !reader.NextIsBlank() && !reader.NextIs('-') && !reader.NextIs('[')) {
      return std::string(kRegisterNames[i]) + " is not a hexadecimal number";
    }
  }

  if (FifthValueFollows(reader)) return "expected 4 registers, found more";
  return ReadInstLatComment(reader.Rest(), record);
}

// "basic_cpuid[1]=00000652 00000000 00000000 0183fbfd"
// As libcpuid reads its own dumps, the registers may carry "0x", and text
// after them is a comment.
std::string ReadLibcpuidRecord(std::string_view line, Record& record) {
  LineReader reader(line);
  reader.SkipBlanks();
  const LibcpuidArray* array = TakeLibcpuidArray(reader);
  uint32_t index = 0;
  switch (reader.TakeDecimal(index)) {
    case Number::kNone:
      return "expected a decimal index after '" + std::string(array->name) + "['";
    case Number::kTooLarge:
      return "the index does not fit in 32 bits";
    case Number::kValue:
      break;
  }
  if (!reader.Take(']')) return "expected ']' after the index";
  if (!reader.Take('=')) return "expected '=' after ']'";
  if (array->index == IndexKind::kLeaf) {
    if (index > UINT32_MAX - array->leaf) return "the index takes the leaf past 0xFFFFFFFF";
    record.leaf = array->leaf + index;
    record.subLeaf = 0;
  } else {
    record.leaf = array->leaf;
    record.subLeaf = index;
  }

  for (size_t i = 0; i < std::size(kRegisterNames); ++i) {
    const std::string name = kRegisterNames[i];
    reader.SkipBlanks();
    if (reader.AtEnd()) return "expected 4 registers";
    reader.TakeHexPrefix();
    switch (reader.TakeHex(*RegisterSlots(record.registers, i))) {
      case Number::kNone:
        return name + " is not a hexadecimal number";
      case Number::kTooLarge:
        return name + " has more than 8 hex digits";
      case Number::kValue:
        break;
    }
    if (!reader.AtEnd() && !reader.NextIsBlank()) return name + " is not a hexadecimal number";
  }
  if (FifthValueFollows(reader)) return "expected 4 registers, found more";
  return {};
}

std::string ReadRecord(DumpFormat format, std::string_view line, Record& record) {
  switch (format) {
    case DumpFormat::kCpuidRaw:
      return ReadRawRecord(line, record);
    case DumpFormat::kInstLat:
      return ReadInstLatRecord(line, record);
    case DumpFormat::kLibcpuid:
      return ReadLibcpuidRecord(line, record);
    case DumpFormat::kUnknown:
      break;
  }
  return "not a CPUID line";
}

// Adds a sub-leaf 0 answer to the table. In `cpuid -r` and InstLatx64 dumps a
// repeated leaf is its next execution. libcpuid records each leaf once, but
// a leaf can appear in two of its arrays (basic_cpuid[4] and intel_fn4[0] are
// both leaf 4 with ECX 0), so there the first answer stands.
void Keep(DumpFormat format, const Record& record, CpuidTable& leaves) {
  std::vector<CpuidRegisters>& executions = leaves[record.leaf];
  if (format == DumpFormat::kLibcpuid && !executions.empty()) return;
  executions.push_back(record.registers);
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) text.remove_prefix(kUtf8ByteOrderMark.size());
  return text;
}

bool IsUtf16(std::string_view text) {
  return text.substr(0, 2) == kUtf16LittleEndianMark || text.substr(0, 2) == kUtf16BigEndianMark;
}

bool Fail(DumpError& error, uint32_t line, std::string message) {
  error.line = line;
  error.message = std::move(message);
  return false;
}

// --- what the detection pass reads -------------------------------------------

constexpr uint32_t kBasicLeavesRead[] = {1, 2};
constexpr uint32_t kExtendedBase = 0x80000000;
constexpr uint32_t kExtendedFeaturesLeaf = 0x80000001;
constexpr uint32_t kBrandLeaves[] = {0x80000002, 0x80000003, 0x80000004};

// Whether the detection pass asks this processor for its extended leaves:
// a question of its vendor string (the vendor table), EBX, EDX and ECX of
// leaf 0, ended by a NUL as the detection pass ends it.
bool ReadsExtendedLeaves(const CpuidRegisters& leaf0) {
  uint8_t vendor[13] = {};
  StoreLittleEndian32(vendor + 0, leaf0.ebx);
  StoreLittleEndian32(vendor + 4, leaf0.edx);
  StoreLittleEndian32(vendor + 8, leaf0.ecx);
  const VendorRow* row = FindVendor(reinterpret_cast<const char*>(vendor));
  return row != nullptr && row->readsExtendedLeaves;
}

}  // namespace

const char* DumpFormatName(DumpFormat format) {
  const FormatName* row = FindFormatName(format);
  return row != nullptr ? row->name : "unknown";
}

DumpFormat DetectDumpFormat(std::string_view text) {
  LineSplitter lines(WithoutByteOrderMark(text));
  std::string_view line;
  while (lines.Next(line)) {
    const DumpFormat format = RecordFormatOf(line);
    if (format != DumpFormat::kUnknown) return format;
  }
  return DumpFormat::kUnknown;
}

bool ParseCpuidDump(std::string_view text, CpuidDump& dump, DumpError& error) {
  if (IsUtf16(text)) return Fail(error, 1, "the dump is UTF-16 text; save it as ASCII or UTF-8");
  text = WithoutByteOrderMark(text);
  const DumpFormat format = DetectDumpFormat(text);
  if (format == DumpFormat::kUnknown) return Fail(error, 1, NoKnownFormatMessage());

  CpuidTable leaves;
  // A processor header after register lines ends the first processor; the
  // lines after it are still checked, but not kept.
  bool inFirstProcessor = true;
  bool sawRecord = false;
  LineSplitter lines(text);
  std::string_view line;
  while (lines.Next(line)) {
    if (format == DumpFormat::kLibcpuid && IsLibcpuidResultsSeparator(line)) break;
    const DumpFormat lineFormat = RecordFormatOf(line);
    if (lineFormat != DumpFormat::kUnknown) {
      if (lineFormat != format) return Fail(error, lines.Number(), ForeignLineMessage(lineFormat, format));
      Record record;
      std::string problem = ReadRecord(format, line, record);
      if (!problem.empty()) return Fail(error, lines.Number(), std::move(problem));
      sawRecord = true;
      if (inFirstProcessor && record.subLeaf == 0) Keep(format, record, leaves);
      continue;
    }
    if (sawRecord && IsProcessorHeader(format, line)) inFirstProcessor = false;
    // Anything else is text: titles, headers, notes, other sections.
  }

  if (leaves.find(0) == leaves.end()) return Fail(error, std::max<uint32_t>(1, lines.Number()), "the dump has no leaf 0");
  dump.format = format;
  dump.leaves = std::move(leaves);
  return true;
}

std::vector<uint32_t> MissingLeaves(const CpuidDump& dump) {
  std::vector<uint32_t> missing;
  auto answerOf = [&dump](uint32_t leaf) {
    const auto found = dump.leaves.find(leaf);
    return found == dump.leaves.end() || found->second.empty() ? CpuidRegisters{} : found->second.front();
  };
  auto noteIfAbsent = [&dump, &missing](uint32_t leaf) {
    if (dump.leaves.find(leaf) == dump.leaves.end()) missing.push_back(leaf);
  };

  const CpuidRegisters leaf0 = answerOf(0);
  // The detection pass takes leaf 0's EAX as a signed maximum: above
  // 0x7FFFFFFF it reads no basic leaf.
  const auto maxLevel = static_cast<int32_t>(leaf0.eax);
  for (const uint32_t leaf : kBasicLeavesRead) {
    if (maxLevel >= static_cast<int32_t>(leaf)) noteIfAbsent(leaf);
  }

  if (ReadsExtendedLeaves(leaf0)) {
    const uint32_t maxExtLevel = answerOf(kExtendedBase).eax;
    if (maxExtLevel >= kExtendedFeaturesLeaf) noteIfAbsent(kExtendedFeaturesLeaf);
    // The brand string is read whole or not at all.
    if (maxExtLevel >= kBrandLeaves[std::size(kBrandLeaves) - 1]) {
      for (const uint32_t leaf : kBrandLeaves) noteIfAbsent(leaf);
    }
  }
  return missing;
}

bool LoadCpuidDump(std::string_view text, SimulatedMachine& machine, DumpError& error) {
  CpuidDump dump;
  if (!ParseCpuidDump(text, dump, error)) return false;
  machine.idBitChangeable = true;  // a processor that was dumped has CPUID
  machine.cpuid = std::move(dump.leaves);
  return true;
}

}  // namespace tarnel
