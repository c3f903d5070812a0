// What every dump format reads its lines with: the lines of a text, blanks,
// words, hexadecimal and decimal numbers, and the four registers that end a
// CPUID line, which each format writes in much the same way.
//
// Blanks are spaces, tabs and the no-break space U+00A0 (in UTF-8 or
// Latin-1), which dumps pasted from web pages carry. A line ends at LF, and
// the CRs before it (CR LF from Windows, CR CR LF from a copy that added one
// more) belong to the line end.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/cpuid_source.h"
#include "text/bytes.h"
#include "text/text_view.h"

namespace tarnel {

// What is wrong with a line, as the dump's error tells it.
using LineProblem = FixedText<120>;

// Puts `message` in `problem` and returns false: `return Reject(problem, "...")`.
bool Reject(LineProblem& problem, TextView message);
bool Reject(LineProblem& problem, const LineProblem& message);

// The lines of a text, numbered from 1. A line ends at LF; the CRs right
// before it belong to the line end. A final LF does not start another line.
// The search for the line end notes a NUL byte on the way, so that a dump's
// lines are checked for NULs in the same pass that splits them. Where the
// processor surely has SSE2 the search marks every LF and NUL of 64 bytes
// at once and the lines in them are found from those marks; elsewhere it
// looks at a machine word at a time.
class LineSplitter {
 public:
  explicit LineSplitter(TextView text) : text_(text) {}

  bool Next(TextView& line);

  // The number of the line Next gave last; 0 before the first.
  uint32_t Number() const { return number_; }
  // Whether the line Next gave last holds a NUL byte.
  bool HoldsNul() const { return holdsNul_; }

 private:
  // Where the first LF or NUL at or after `from` stands; the text's size when there is none.
  size_t FindBreak(size_t from);

  TextView text_;
  size_t at_ = 0;  // where the next line starts
  // The LFs and NULs of the block of 64 bytes that ends at blockEnd_, a bit
  // a byte, the first byte's the lowest; blockEnd_ 0 before the first block.
  size_t blockEnd_ = 0;
  uint64_t blockMarks_ = 0;
  uint32_t number_ = 0;
  bool holdsNul_ = false;
};

enum class Number { kNone, kValue, kTooLarge };

// The character classes of a line, inline: an archive of dumps asks them of
// every byte.
namespace line_bytes {

constexpr char kLatin1NoBreakSpace = '\xA0';
constexpr TextView kUtf8NoBreakSpace = TextView("\xC2\xA0", 2);  // U+00A0

// The length in bytes of the blank that `text` starts with: a space, a tab or
// a no-break space (two bytes in UTF-8, one in Latin-1); 0 when it starts
// with anything else.
inline size_t BlankLength(TextView text) {
  if (text.empty()) return 0;
  const char c = text[0];
  if (c == ' ' || c == '\t' || c == kLatin1NoBreakSpace) return 1;
  if (c == kUtf8NoBreakSpace[0] && text.StartsWith(kUtf8NoBreakSpace)) return kUtf8NoBreakSpace.size();
  return 0;
}

// Whether `text` starts with a byte that begins a blank; BlankLength says
// whether it is one.
inline bool MayStartBlank(TextView text) {
  if (text.empty()) return false;
  const char c = text[0];
  return c == ' ' || c == '\t' || c == kLatin1NoBreakSpace || c == kUtf8NoBreakSpace[0];
}

// The value of each byte as a hex digit, kNotHex for every other byte: one
// look-up a digit, where a line of registers holds 32 of them.
constexpr uint8_t kNotHex = 0xFF;
struct HexDigitTable {
  uint8_t value[256];
};
constexpr HexDigitTable MakeHexDigitTable() {
  HexDigitTable table{};
  for (uint8_t& value : table.value) value = kNotHex;
  for (int digit = 0; digit < 10; ++digit) table.value['0' + digit] = static_cast<uint8_t>(digit);
  for (int digit = 0; digit < 6; ++digit) {
    table.value['a' + digit] = static_cast<uint8_t>(10 + digit);
    table.value['A' + digit] = static_cast<uint8_t>(10 + digit);
  }
  return table;
}
inline constexpr HexDigitTable kHexDigits = MakeHexDigitTable();

inline uint8_t HexDigitValue(char c) { return kHexDigits.value[static_cast<uint8_t>(c)]; }

// The value of the 8 hex digits at `digits`, in either letter case, the
// first the most significant; false when any of them is no hex digit. All
// eight at once, a byte a digit in one 64-bit word: a line of registers
// holds four such values, an archive a million lines.
inline bool EightHexDigits(const char* digits, uint32_t& value) {
  constexpr uint64_t kEach = 0x0101010101010101;  // 0x01 in each byte
  constexpr uint64_t kHigh = kEach * 0x80;
  uint64_t word;
  __builtin_memcpy(&word, digits, sizeof word);  // the first digit in the lowest byte, as x86 loads it
  if ((word & kHigh) != 0) return false;
  // With every byte below 0x80 no sum below carries into the next byte: the
  // high bit of b + (0x80 - low) is set for b >= low, that of b + (0x7F - high) for b > high.
  const uint64_t digit = (word + kEach * (0x80 - '0')) & ~(word + kEach * (0x7F - '9'));
  const uint64_t folded = word | kEach * 0x20;  // 'A' to 'F' as 'a' to 'f'
  const uint64_t letter = (folded + kEach * (0x80 - 'a')) & ~(folded + kEach * (0x7F - 'f'));
  if (((digit | letter) & kHigh) != kHigh) return false;
  // Each byte's value: its low four bits, and 9 more for a letter ('a' is
  // 0x61), 8 and 1 added by shifts rather than a 64-bit multiplication.
  const uint64_t letters = (letter & kHigh) >> 7;
  uint64_t nibbles = (word & kEach * 0x0F) + (letters << 3) + letters;
  // Pairs of digits into bytes, pairs of bytes into 16 bits, and those into 32.
  nibbles = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FF;
  nibbles = ((nibbles << 8) | (nibbles >> 16)) & 0x0000FFFF0000FFFF;
  value = static_cast<uint32_t>((nibbles << 16) | (nibbles >> 32));
  return true;
}

// The values of the 8 hex digits at `first` and of the 8 at `second`, as
// EightHexDigits reads each; false when any of the 16 is no hex digit. Where
// the processor surely has SSE2, both at once, a digit a byte of one
// register.
inline bool TwoTimesEightHexDigits(const char* first, const char* second, uint32_t& firstValue,
                                   uint32_t& secondValue) {
#if defined(__SSE2__)
  const __m128i text = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)));
  // Each byte less '0', and folded to lower case less 'a': a digit is one
  // whose first is at most 9, a letter one whose second is at most 5
  // (unsigned: a byte below either wraps past them).
  const __m128i digit = _mm_sub_epi8(text, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(text, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF) return false;
  const __m128i nibbles = _mm_or_si128(_mm_and_si128(digit, isDigit),
                                       _mm_and_si128(_mm_add_epi8(letter, _mm_set1_epi8(10)), isLetter));
  // Pairs of digits into bytes (the first digit is the low byte of its
  // 16 bits, and the high nibble of the pair), pairs of those into 16 bits
  // (the first times 256 plus the second), and pairs of those into 32.
  const __m128i bytes =
      _mm_and_si128(_mm_or_si128(_mm_slli_epi16(nibbles, 4), _mm_srli_epi16(nibbles, 8)), _mm_set1_epi16(0x00FF));
  const __m128i halves = _mm_madd_epi16(bytes, _mm_set1_epi32(0x00010100));
  const __m128i values = _mm_or_si128(_mm_slli_epi64(halves, 16), _mm_srli_epi64(halves, 32));
  firstValue = static_cast<uint32_t>(_mm_cvtsi128_si32(values));
  secondValue = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(values, 8)));
  return true;
#else
  uint32_t a = 0, b = 0;
  if (!EightHexDigits(first, a) || !EightHexDigits(second, b)) return false;
  firstValue = a;
  secondValue = b;
  return true;
#endif
}

}  // namespace line_bytes

// One line, read from left to right. Every step looks at what is left of
// the line before it reads, so no input can make it read past the end.
class LineReader {
 public:
  explicit LineReader(TextView line) : rest_(line) {}

  bool AtEnd() const { return rest_.empty(); }
  bool NextIs(char c) const { return !rest_.empty() && rest_.front() == c; }
  bool NextIsBlank() const { return line_bytes::BlankLength(rest_) > 0; }
  bool NextIsDigit() const;
  // A run of hex digits that ends where a register value ends: at a blank,
  // '-', '[' or the line's end.
  bool NextIsHexValue() const;

  // Most steps find no blank to skip, or spaces and tabs alone, and learn
  // it here; a no-break space takes the longer way.
  void SkipBlanks() {
    while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t')) rest_.DropFront(1);
    if (line_bytes::MayStartBlank(rest_)) SkipEachBlank();
  }
  void SkipDigits();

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
  // Takes "0x" (or "0X") when a hex digit follows it.
  bool TakeHexPrefix() {
    if (rest_.size() < 3 || rest_[0] != '0' || LowerAscii(rest_[1]) != 'x' ||
        line_bytes::HexDigitValue(rest_[2]) == line_bytes::kNotHex) {
      return false;
    }
    rest_.DropFront(2);
    return true;
  }
  // Takes the whole run of hex digits that follows. `value` is set only for
  // a run of 1 to 8 digits; a longer run is taken and reported as too large.
  Number TakeHex(uint32_t& value);
  // Takes the whole run of hex digits that follows and returns its length;
  // `value` is the number its first 8 digits make (0 for no digits).
  size_t TakeHexDigits(uint32_t& value);
  // Takes the whole run of decimal digits that follows. `value` is set only
  // when the number fits in 32 bits.
  Number TakeDecimal(uint32_t& value);
  // Takes the text up to the next `end` and `end` itself. False, taking
  // nothing, when no `end` follows.
  bool TakeThrough(char end, TextView& text);

  TextView Rest() const { return rest_; }
  // Steps over `count` bytes (all that is left, when fewer are).
  void Skip(size_t count) { rest_.DropFront(count); }

 private:
  void SkipEachBlank();

  TextView rest_;
};

// --- the four registers -------------------------------------------------------
//
// A CPUID line is its leaf (and sub-leaf) in the format's own way, then the
// four registers; RegisterSyntax says how the formats write them differently.
// Every format writes a register as all 8 of its hex digits (all 560,172
// register lines of the public collections do), so a value of fewer digits
// is a line cut short or mangled, and an error rather than a guess.

enum class HexPrefix {
  kNone,          // values are bare hex digits
  kOptional,      // "0x" may stand before the digits, and is taken even when none follow
  kBeforeADigit,  // "0x" may stand before the digits, and counts only with a digit after it
};

struct RegisterSyntax {
  bool named;            // each value follows its name and '=': "eax=0x00000652"
  bool dashes;           // a '-' may stand between two values: "00000652-00000000"
  HexPrefix prefix;
  bool endsAtNote;       // a value may end at '-' or '[' as well as at a blank
  bool commentAfter;     // after the fourth value comes a comment (never a fifth value); else only blanks
  const char* noDigits;  // what a register without digits is told; null: "expected 4 registers"
};

// The four registers, from where `reader` stands. True when they are well
// formed, with `reader` past them; otherwise false with the problem.
bool ReadRegisters(LineReader& reader, const RegisterSyntax& syntax, CpuidRegisters& registers, LineProblem& problem);

// Whether what follows the fourth register, from where `reader` stands, is a
// fifth value, which makes the register list itself wrong, where any other
// text there is a comment (in the formats whose syntax has `commentAfter`).
bool FifthValueFollows(LineReader reader);

// --- processor headers that more than one format writes -----------------------

// A line that names a processor by number: "------[ Logical CPU #0 ]------",
// "CPUID Registers (CPU #1):", "CPU#000 AffMask: 0x00000001",
// "_________________ Logical CPU #1 _________________".
bool NamesAProcessorByNumber(TextView line);

}  // namespace tarnel
