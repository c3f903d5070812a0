#include "replay/cpuid_dump.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace tarnel {

namespace {

constexpr size_t kMaxHexDigits = 8;  // a 32-bit value
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

uint32_t HexDigitValue(char c) {
  if (IsDigit(c)) return static_cast<uint32_t>(c - '0');
  return static_cast<uint32_t>(LowerAscii(c) - 'a' + 10);
}

enum class Hex { kNone, kValue, kTooLong };

// One line of a dump, read from left to right. Every step looks at what is
// left of the line before it reads, so no input can make it read past the end.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : rest_(line) {}

  bool AtEnd() const { return rest_.empty(); }
  bool NextIs(char c) const { return !rest_.empty() && rest_.front() == c; }
  bool NextIsBlank() const { return !rest_.empty() && IsBlank(rest_.front()); }
  bool NextIsDigit() const { return !rest_.empty() && IsDigit(rest_.front()); }
  bool NextIsHexDigit() const { return !rest_.empty() && IsHexDigit(rest_.front()); }

  void SkipBlanks() {
    while (NextIsBlank()) rest_.remove_prefix(1);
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
    while (digits < rest_.size() && IsHexDigit(rest_[digits])) ++digits;
    if (digits == 0) return false;
    if (digits == rest_.size()) return true;
    const char after = rest_[digits];
    return IsBlank(after) || after == '-' || after == '[';
  }

  // Takes "0x" (or "0X") when a hex digit follows it.
  bool TakeHexPrefix() {
    if (rest_.size() < 3 || rest_[0] != '0' || LowerAscii(rest_[1]) != 'x' || !IsHexDigit(rest_[2])) return false;
    rest_.remove_prefix(2);
    return true;
  }

  // Takes the whole run of hex digits that follows. `value` is set only for
  // a run of 1 to 8 digits; a longer run is taken and reported as too long.
  Hex TakeHex(uint32_t& value) {
    size_t digits = 0;
    uint32_t accumulated = 0;
    while (digits < rest_.size() && IsHexDigit(rest_[digits])) {
      if (digits < kMaxHexDigits) accumulated = (accumulated << 4) | HexDigitValue(rest_[digits]);
      ++digits;
    }
    if (digits == 0) return Hex::kNone;
    rest_.remove_prefix(digits);
    if (digits > kMaxHexDigits) return Hex::kTooLong;
    value = accumulated;
    return Hex::kValue;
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

uint32_t LineCount(std::string_view text) {
  LineSplitter lines(text);
  std::string_view line;
  while (lines.Next(line)) {
  }
  return lines.Number();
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
  if (reader.TakeHex(leaf) == Hex::kNone) return false;
  return reader.AtEnd() || reader.NextIs(':') || reader.NextIsBlank();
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

// InstLatx64 and AIDA64 start each processor with a line that names it by
// number: "------[ Logical CPU #0 ]------", "CPUID Registers (CPU #1):",
// "CPU#000 AffMask: 0x00000001".
bool IsInstLatProcessorHeader(std::string_view line) {
  constexpr std::string_view kCpu = "CPU";
  for (size_t at = line.find(kCpu); at != std::string_view::npos; at = line.find(kCpu, at + 1)) {
    LineReader reader(line.substr(at + kCpu.size()));
    reader.SkipBlanks();
    if (reader.Take('#') && reader.NextIsDigit()) return true;
  }
  return false;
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
  if (reader.TakeHex(record.leaf) != Hex::kValue) return "the leaf number has more than 8 hex digits";
  reader.SkipBlanks();
  if (reader.TakeHexPrefix()) {
    if (reader.TakeHex(record.subLeaf) != Hex::kValue) return "the sub-leaf number has more than 8 hex digits";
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
      case Hex::kNone:
        return name + " has no hexadecimal value";
      case Hex::kTooLong:
        return name + " has more than 8 hex digits";
      case Hex::kValue:
        break;
    }
    if (!reader.AtEnd() && !reader.NextIsBlank()) return name + " is not a hexadecimal number";
  }
  reader.SkipBlanks();
  if (!reader.AtEnd()) return "unexpected text after edx";
  return {};
}

// A note after the registers: "[SL 01]" tells the sub-leaf; any other
// bracketed note ("[GenuineIntel]") is only a note.
std::string ReadNote(std::string_view note, Record& record) {
  LineReader reader(note);
  reader.SkipBlanks();
  if (!reader.TakeWord("SL") || !reader.NextIsBlank()) return {};
  reader.SkipBlanks();
  if (reader.TakeHex(record.subLeaf) != Hex::kValue) return "malformed sub-leaf tag";
  reader.SkipBlanks();
  if (!reader.AtEnd()) return "malformed sub-leaf tag";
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
  if (reader.TakeHex(record.leaf) != Hex::kValue) return "the leaf number has more than 8 hex digits";
  reader.SkipBlanks();
  reader.Take(':');

  for (size_t i = 0; i < std::size(kRegisterNames); ++i) {
    reader.SkipBlanks();
    if (i > 0 && reader.Take('-')) reader.SkipBlanks();
    switch (reader.TakeHex(*RegisterSlots(record.registers, i))) {
      case Hex::kNone:
        return "expected 4 registers";
      case Hex::kTooLong:
        return std::string(kRegisterNames[i]) + " has more than 8 hex digits";
      case Hex::kValue:
        break;
    }
    // A value ends at a separator, a note or the line's end: "0000063G" is no value.
    if (!reader.AtEnd() && !reader.NextIsBlank() && !reader.NextIs('-') && !reader.NextIs('[')) {
      return std::string(kRegisterNames[i]) + " is not a hexadecimal number";
    }
  }

  for (;;) {
    reader.SkipBlanks();
    if (reader.AtEnd()) return {};
    if (reader.NextIs('-') || reader.NextIsHexValue()) return "expected 4 registers, found more";
    std::string_view note;
    if (!reader.Take('[')) return "unexpected text after the registers";
    if (!reader.TakeThrough(']', note)) return "'[' without ']'";
    std::string problem = ReadNote(note, record);
    if (!problem.empty()) return problem;
  }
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

}  // namespace

const char* DumpFormatName(DumpFormat format) {
  switch (format) {
    case DumpFormat::kCpuidRaw:
      return "cpuid -r";
    case DumpFormat::kInstLat:
      return "InstLatx64";
    case DumpFormat::kUnknown:
      break;
  }
  return "unknown";
}

DumpFormat DetectDumpFormat(std::string_view text) {
  LineSplitter lines(WithoutByteOrderMark(text));
  std::string_view line;
  while (lines.Next(line)) {
    if (StartsRawRecord(line)) return DumpFormat::kCpuidRaw;
    if (StartsInstLatRecord(line)) return DumpFormat::kInstLat;
  }
  return DumpFormat::kUnknown;
}

bool ParseCpuidDump(std::string_view text, CpuidDump& dump, DumpError& error) {
  if (IsUtf16(text)) return Fail(error, 1, "the dump is UTF-16 text; save it as ASCII or UTF-8");
  text = WithoutByteOrderMark(text);
  const DumpFormat format = DetectDumpFormat(text);
  if (format == DumpFormat::kUnknown) {
    return Fail(error, std::max<uint32_t>(1, LineCount(text)), "no CPUID lines in the cpuid -r or InstLatx64 format");
  }
  const bool raw = format == DumpFormat::kCpuidRaw;

  CpuidTable leaves;
  // A processor header after register lines ends the first processor; the
  // lines after it are still checked, but not kept.
  bool inFirstProcessor = true;
  bool sawRecord = false;
  LineSplitter lines(text);
  std::string_view line;
  while (lines.Next(line)) {
    if (raw ? StartsInstLatRecord(line) : StartsRawRecord(line)) {
      return Fail(error, lines.Number(),
                  raw ? "an InstLatx64 line in a cpuid -r dump" : "a cpuid -r line in an InstLatx64 dump");
    }
    if (raw ? StartsRawRecord(line) : StartsInstLatRecord(line)) {
      Record record;
      std::string problem = raw ? ReadRawRecord(line, record) : ReadInstLatRecord(line, record);
      if (!problem.empty()) return Fail(error, lines.Number(), std::move(problem));
      sawRecord = true;
      if (inFirstProcessor && record.subLeaf == 0) leaves[record.leaf].push_back(record.registers);
      continue;
    }
    if (raw ? IsRawProcessorHeader(line) : IsInstLatProcessorHeader(line)) {
      if (sawRecord) inFirstProcessor = false;
    }
    // Anything else is text: titles, headers, notes, other sections.
  }

  if (leaves.find(0) == leaves.end()) return Fail(error, std::max<uint32_t>(1, lines.Number()), "the dump has no leaf 0");
  dump.format = format;
  dump.leaves = std::move(leaves);
  return true;
}

bool LoadCpuidDump(std::string_view text, SimulatedMachine& machine, DumpError& error) {
  CpuidDump dump;
  if (!ParseCpuidDump(text, dump, error)) return false;
  machine.idBitChangeable = true;  // a processor that was dumped has CPUID
  machine.cpuid = std::move(dump.leaves);
  return true;
}

}  // namespace tarnel
