#include "replay/line_reader.h"

#include <cstddef>

#include "text/bytes.h"

namespace tarnel {

namespace {

constexpr size_t kMaxHexDigits = 8;  // a 32-bit value
using line_bytes::BlankLength;
using line_bytes::HexDigitValue;
using line_bytes::kNotHex;

// --- the line end, a word at a time ---------------------------------------------

using Word = size_t;
constexpr Word kEveryByte = ~Word{0} / 0xFF;  // 0x01 in each byte
constexpr Word kHighBits = kEveryByte * 0x80;
constexpr Word kLineFeeds = kEveryByte * '\n';

// Whether any byte of `word` is 0 (the classic test: only a zero byte
// borrows into its own high bit without having it set).
constexpr bool HasZeroByte(Word word) { return ((word - kEveryByte) & ~word & kHighBits) != 0; }

// Where the first LF or NUL of the `size` bytes at `bytes` stands; `size`
// when there is none. Whole words are tested first, so that a line's
// bytes are looked at one by one only in the word that ends it.
size_t FindLineFeedOrNul(const char* bytes, size_t size) {
  size_t at = 0;
  for (; at + sizeof(Word) <= size; at += sizeof(Word)) {
    Word word;
    __builtin_memcpy(&word, bytes + at, sizeof word);  // any alignment
    if (HasZeroByte(word) || HasZeroByte(word ^ kLineFeeds)) break;
  }
  for (; at < size; ++at) {
    if (bytes[at] == '\n' || bytes[at] == '\0') return at;
  }
  return size;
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
  holdsNul_ = false;
  size_t end = FindLineFeedOrNul(rest_.data(), rest_.size());
  while (end < rest_.size() && rest_[end] == '\0') {
    holdsNul_ = true;
    end += 1 + FindLineFeedOrNul(rest_.data() + end + 1, rest_.size() - end - 1);
  }
  line = rest_.Part(0, end);
  rest_.DropFront(end < rest_.size() ? end + 1 : rest_.size());
  while (!line.empty() && line.back() == '\r') line.DropBack(1);
  if (number_ < UINT32_MAX) ++number_;
  return true;
}

// --- within a line --------------------------------------------------------------

bool LineReader::NextIsDigit() const { return !rest_.empty() && IsAsciiDigit(rest_.front()); }

bool LineReader::NextIsHexValue() const {
  size_t digits = 0;
  while (digits < rest_.size() && HexDigitValue(rest_[digits]) != kNotHex) ++digits;
  if (digits == 0) return false;
  const TextView after = rest_.Part(digits);
  return after.empty() || BlankLength(after) > 0 || after[0] == '-' || after[0] == '[';
}

void LineReader::SkipEachBlank() {
  for (size_t length = BlankLength(rest_); length > 0; length = BlankLength(rest_)) rest_.DropFront(length);
}

void LineReader::SkipDigits() {
  while (NextIsDigit()) rest_.DropFront(1);
}

Number LineReader::TakeHex(uint32_t& value) {
  uint32_t taken = 0;
  const size_t digits = TakeHexDigits(taken);
  if (digits == 0) return Number::kNone;
  if (digits > kMaxHexDigits) return Number::kTooLarge;
  value = taken;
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

constexpr TextView kRegisterNames[] = {"eax", "ebx", "ecx", "edx"};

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
    const size_t digits = reader.TakeHexDigits(RegisterSlot(registers, index++));
    if (digits == 0) {
      if (syntax.noDigits == nullptr) return Reject(problem, "expected 4 registers");
      return Reject(problem, LineProblem(name).Append(" ").Append(syntax.noDigits));
    }
    if (digits > kMaxHexDigits) return Reject(problem, LineProblem(name).Append(" has more than 8 hex digits"));
    // A value ends at a blank, the line's end, or where the format lets a
    // separator or a note follow: "0000063G" is no value.
    const bool endsHere = reader.AtEnd() || reader.NextIsBlank() ||
                          (syntax.endsAtNote && (reader.NextIs('-') || reader.NextIs('[')));
    if (!endsHere) return Reject(problem, LineProblem(name).Append(" is not a hexadecimal number"));
    if (digits < kMaxHexDigits) return Reject(problem, LineProblem(name).Append(" has fewer than 8 hex digits"));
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
  // Most lines hold no '#' at all, and then no processor's number.
  if (line.Find('#') == TextView::kNotFound) return false;
  constexpr TextView kCpu = "CPU";
  for (size_t at = line.Find(kCpu); at != TextView::kNotFound; at = line.Find(kCpu, at + 1)) {
    LineReader reader(line.Part(at + kCpu.size()));
    reader.SkipBlanks();
    if (reader.Take('#') && reader.NextIsDigit()) return true;
  }
  return false;
}

}  // namespace tarnel
