#include "replay/line_reader.h"

#include <cstddef>

#include "text/bytes.h"

namespace tarnel {

namespace {

constexpr size_t kMaxHexDigits = 8;  // a 32-bit value
constexpr TextView kUtf8NoBreakSpace = TextView("\xC2\xA0", 2);  // U+00A0
constexpr char kLatin1NoBreakSpace = '\xA0';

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

}  // namespace

bool Reject(LineProblem& problem, TextView message) {
  problem = LineProblem(message);
  return false;
}

bool Reject(LineProblem& problem, const LineProblem& message) {
  problem = message;
  return false;
}

// --- lines ----------------------------------------------------------------------

bool LineSplitter::Next(TextView& line) {
  if (rest_.empty()) return false;
  const size_t end = rest_.Find('\n');
  line = rest_.Part(0, end);
  rest_.DropFront(end == TextView::kNotFound ? rest_.size() : end + 1);
  while (!line.empty() && line.back() == '\r') line.DropBack(1);
  if (number_ < UINT32_MAX) ++number_;
  return true;
}

// --- within a line --------------------------------------------------------------

bool LineReader::NextIsBlank() const { return BlankLength(rest_) > 0; }

bool LineReader::NextIsDigit() const { return !rest_.empty() && IsAsciiDigit(rest_.front()); }

bool LineReader::NextIsHexValue() const {
  size_t digits = 0;
  while (digits < rest_.size() && IsAsciiHexDigit(rest_[digits])) ++digits;
  if (digits == 0) return false;
  const TextView after = rest_.Part(digits);
  return after.empty() || BlankLength(after) > 0 || after[0] == '-' || after[0] == '[';
}

void LineReader::SkipBlanks() {
  for (size_t length = BlankLength(rest_); length > 0; length = BlankLength(rest_)) rest_.DropFront(length);
}

void LineReader::SkipDigits() {
  while (NextIsDigit()) rest_.DropFront(1);
}

bool LineReader::Take(char c) {
  if (!NextIs(c)) return false;
  rest_.DropFront(1);
  return true;
}

bool LineReader::TakeWord(TextView word) {
  if (rest_.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (LowerAscii(rest_[i]) != LowerAscii(word[i])) return false;
  }
  rest_.DropFront(word.size());
  return true;
}

bool LineReader::TakeHexPrefix() {
  if (rest_.size() < 3 || rest_[0] != '0' || LowerAscii(rest_[1]) != 'x' || !IsAsciiHexDigit(rest_[2])) return false;
  rest_.DropFront(2);
  return true;
}

Number LineReader::TakeHex(uint32_t& value) {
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

Number LineReader::TakeDecimal(uint32_t& value) {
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

bool LineReader::TakeThrough(char end, TextView& text) {
  const size_t at = rest_.Find(end);
  if (at == TextView::kNotFound) return false;
  text = rest_.Part(0, at);
  rest_.DropFront(at + 1);
  return true;
}

// --- the four registers -----------------------------------------------------------

namespace {

constexpr const char* kRegisterNames[] = {"eax", "ebx", "ecx", "edx"};

uint32_t& RegisterSlot(CpuidRegisters& registers, size_t index) {
  uint32_t* slots[] = {&registers.eax, &registers.ebx, &registers.ecx, &registers.edx};
  return *slots[index];
}

// After the four registers: a fifth value, which makes the register list
// itself wrong, unlike any other text there, which is a comment.
bool FifthValueFollows(LineReader reader) {
  reader.SkipBlanks();
  if (reader.Take('-')) reader.SkipBlanks();
  reader.TakeHexPrefix();
  return reader.NextIsHexValue();
}

}  // namespace

bool ReadRegisters(LineReader& reader, const RegisterSyntax& syntax, CpuidRegisters& registers, LineProblem& problem) {
  size_t index = 0;
  for (const TextView name : kRegisterNames) {
    reader.SkipBlanks();
    if (syntax.dashes && index > 0 && reader.Take('-')) reader.SkipBlanks();
    if (reader.AtEnd()) return Reject(problem, "expected 4 registers");
    if (syntax.named && (!reader.TakeWord(name) || !reader.Take('='))) {
      return Reject(problem, LineProblem("expected ").Append(name).Append("="));
    }
    if (syntax.prefix == HexPrefix::kOptional) reader.TakeWord("0x");
    if (syntax.prefix == HexPrefix::kBeforeADigit) reader.TakeHexPrefix();
    switch (reader.TakeHex(RegisterSlot(registers, index++))) {
      case Number::kNone:
        if (syntax.noDigits == nullptr) return Reject(problem, "expected 4 registers");
        return Reject(problem, LineProblem(name).Append(" ").Append(syntax.noDigits));
      case Number::kTooLarge:
        return Reject(problem, LineProblem(name).Append(" has more than 8 hex digits"));
      case Number::kValue:
        break;
    }
    // A value ends at a blank, the line's end, or where the format lets a
    // separator or a note follow: "0000063G" is no value.
    const bool endsHere = reader.AtEnd() || reader.NextIsBlank() ||
                          (syntax.endsAtNote && (reader.NextIs('-') || reader.NextIs('[')));
    if (!endsHere) return Reject(problem, LineProblem(name).Append(" is not a hexadecimal number"));
  }
  if (syntax.commentAfter) {
    if (FifthValueFollows(reader)) return Reject(problem, "expected 4 registers, found more");
    return true;
  }
  reader.SkipBlanks();
  if (!reader.AtEnd()) return Reject(problem, "unexpected text after edx");
  return true;
}

// --- processor headers ------------------------------------------------------------

bool NamesAProcessorByNumber(TextView line) {
  constexpr TextView kCpu = "CPU";
  for (size_t at = line.Find(kCpu); at != TextView::kNotFound; at = line.Find(kCpu, at + 1)) {
    LineReader reader(line.Part(at + kCpu.size()));
    reader.SkipBlanks();
    if (reader.Take('#') && reader.NextIsDigit()) return true;
  }
  return false;
}

}  // namespace tarnel
