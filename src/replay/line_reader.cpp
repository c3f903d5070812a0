#include "replay/line_reader.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The high bit of each byte of `word` that is 0, and perhaps of bytes above
// the first such one (the classic test: a zero byte borrows into its own
// high bit without having it set). The lowest bit set is always exact.
constexpr Word ZeroBytes(Word word) { return (word - kEveryByte) & ~word & kHighBits; }

// The index of the lowest byte whose high bit is set in `marks`, which has
// one: by shifts, since the instruction that counts trailing zeros came
// after the 80386.
size_t LowestMarkedByte(Word marks) {
  size_t index = 0;
  while ((marks & 0x80) == 0) {
    marks >>= 8;
    ++index;
  }
  return index;
}

// Where the first byte `a` or `b` of the `size` bytes at `bytes` stands;
// `size` when there is none. A machine word at a time: the lowest byte
// found, counted from the least significant (the words are read as the
// little-endian x86 holds them), is the place.
size_t FindEither(const char* bytes, size_t size, char a, char b) {
  size_t at = 0;
#if defined(__SSE2__)
  // Where the processor surely has SSE2 (every x86-64), 16 bytes at a time:
  // the byte compares give a mask, a bit a byte.
  const __m128i as16 = _mm_set1_epi8(a);
  const __m128i bs16 = _mm_set1_epi8(b);
  const auto marks = [&](size_t from) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, as16), _mm_cmpeq_epi8(chunk, bs16))));
  };
  if (size >= 16) {
    for (; at + 16 <= size; at += 16) {
      if (const unsigned found = marks(at)) return at + static_cast<size_t>(__builtin_ctz(found));
    }
    // The last bytes, in the 16 that end the range: those before `at` hold
    // neither byte, so the first found is at or after it.
    if (at == size) return size;
    const unsigned found = marks(size - 16);
    return found != 0 ? size - 16 + static_cast<size_t>(__builtin_ctz(found)) : size;
  }
#endif
  const Word as = kEveryByte * static_cast<uint8_t>(a);
  const Word bs = kEveryByte * static_cast<uint8_t>(b);
  for (; at + sizeof(Word) <= size; at += sizeof(Word)) {
    Word word;
    __builtin_memcpy(&word, bytes + at, sizeof word);  // any alignment
    const Word found = ZeroBytes(word ^ as) | ZeroBytes(word ^ bs);
    if (found != 0) return at + LowestMarkedByte(found);
  }
  for (; at < size; ++at) {
    if (bytes[at] == a || bytes[at] == b) return at;
  }
  return size;
}

#if defined(__SSE2__)
// The LFs and NULs of the 64 bytes at `bytes`, a bit a byte, the first byte's the lowest.
constexpr size_t kBlock = 64;
uint64_t LineBreaksOf(const char* bytes) {
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  const __m128i zeros = _mm_setzero_si128();
  const auto marks = [&](size_t at) -> uint64_t {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lineFeeds), _mm_cmpeq_epi8(chunk, zeros)));
    return uint64_t{static_cast<uint16_t>(found)} << at;
  };
  return marks(0) | marks(16) | marks(32) | marks(48);
}
#endif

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

size_t LineSplitter::FindBreak(size_t from) {
#if defined(__SSE2__)
  // Each block's marks serve every line that ends in it; the last bytes of
  // the text, fewer than a block, are looked at below.
  for (;;) {
    if (from >= blockEnd_) {
      if (text_.size() - from < kBlock) break;
      blockEnd_ = from + kBlock;
      blockMarks_ = LineBreaksOf(text_.data() + from);
    }
    const uint64_t marks = blockMarks_ >> (from - (blockEnd_ - kBlock));
    if (marks != 0) return from + static_cast<size_t>(__builtin_ctzll(marks));
    from = blockEnd_;
  }
#endif
  return from + FindEither(text_.data() + from, text_.size() - from, '\n', '\0');
}

bool LineSplitter::Next(TextView& line) {
  if (at_ >= text_.size()) return false;
  holdsNul_ = false;
  size_t end = FindBreak(at_);
  while (end < text_.size() && text_[end] == '\0') {
    holdsNul_ = true;
    end = FindBreak(end + 1);
  }
  line = text_.Part(at_, end - at_);
  at_ = end < text_.size() ? end + 1 : text_.size();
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

size_t LineReader::TakeHexDigits(uint32_t& value) {
  // Nearly every value is 8 digits and then no more: those are taken at once.
  if (rest_.size() >= kMaxHexDigits) {
    uint32_t eight = 0;
    const bool moreDigits = rest_.size() > kMaxHexDigits && HexDigitValue(rest_[kMaxHexDigits]) != kNotHex;
    if (!moreDigits && line_bytes::EightHexDigits(rest_.data(), eight)) {
      rest_.DropFront(kMaxHexDigits);
      value = eight;
      return kMaxHexDigits;
    }
  }
  size_t digits = 0;
  uint32_t accumulated = 0;
  for (; digits < rest_.size(); ++digits) {
    const uint8_t digit = HexDigitValue(rest_[digits]);
    if (digit == kNotHex) break;
    if (digits < kMaxHexDigits) accumulated = (accumulated << 4) | digit;
  }
  rest_.DropFront(digits);
  value = accumulated;
  return digits;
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

}  // namespace

bool FifthValueFollows(LineReader reader) {
  reader.SkipBlanks();
  if (reader.Take('-')) reader.SkipBlanks();
  reader.TakeHexPrefix();
  return reader.NextIsHexValue();
}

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
  if (FindEither(line.data(), line.size(), '#', '#') == line.size()) return false;
  constexpr TextView kCpu = "CPU";
  for (size_t at = line.Find(kCpu); at != TextView::kNotFound; at = line.Find(kCpu, at + 1)) {
    LineReader reader(line.Part(at + kCpu.size()));
    reader.SkipBlanks();
    if (reader.Take('#') && reader.NextIsDigit()) return true;
  }
  return false;
}

}  // namespace tarnel
