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

#include "platform/machine.h"
#include "text/text_view.h"

namespace tarnel {

// What is wrong with a line, as the dump's error tells it.
using LineProblem = FixedText<120>;

// Puts `message` in `problem` and returns false: `return Reject(problem, "...")`.
bool Reject(LineProblem& problem, TextView message);
bool Reject(LineProblem& problem, const LineProblem& message);

// The lines of a text, numbered from 1. A line ends at LF; the CRs right
// before it are part of the line end. A final LF does not start another line.
class LineSplitter {
 public:
  explicit LineSplitter(TextView text) : rest_(text) {}

  bool Next(TextView& line);

  // The number of the line Next gave last; 0 before the first.
  uint32_t Number() const { return number_; }

 private:
  TextView rest_;
  uint32_t number_ = 0;
};

enum class Number { kNone, kValue, kTooLarge };

// One line, read from left to right. Every step looks at what is left of
// the line before it reads, so no input can make it read past the end.
class LineReader {
 public:
  explicit LineReader(TextView line) : rest_(line) {}

  bool AtEnd() const { return rest_.empty(); }
  bool NextIs(char c) const { return !rest_.empty() && rest_.front() == c; }
  bool NextIsBlank() const;
  bool NextIsDigit() const;
  // A run of hex digits that ends where a register value ends: at a blank,
  // '-', '[' or the line's end.
  bool NextIsHexValue() const;

  void SkipBlanks();
  void SkipDigits();

  bool Take(char c);
  // Takes `word` when the line goes on with it, in any letter case.
  bool TakeWord(TextView word);
  // Takes "0x" (or "0X") when a hex digit follows it.
  bool TakeHexPrefix();
  // Takes the whole run of hex digits that follows. `value` is set only for
  // a run of 1 to 8 digits; a longer run is taken and reported as too large.
  Number TakeHex(uint32_t& value);
  // Takes the whole run of decimal digits that follows. `value` is set only
  // when the number fits in 32 bits.
  Number TakeDecimal(uint32_t& value);
  // Takes the text up to the next `end` and `end` itself. False, taking
  // nothing, when no `end` follows.
  bool TakeThrough(char end, TextView& text);

  TextView Rest() const { return rest_; }

 private:
  TextView rest_;
};

// --- the four registers -------------------------------------------------------
//
// A CPUID line is its leaf (and sub-leaf) in the format's own way, then the
// four registers; RegisterSyntax says how the formats write them differently.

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

// --- processor headers that more than one format writes -----------------------

// A line that names a processor by number: "------[ Logical CPU #0 ]------",
// "CPUID Registers (CPU #1):", "CPU#000 AffMask: 0x00000001",
// "_________________ Logical CPU #1 _________________".
bool NamesAProcessorByNumber(TextView line);

}  // namespace tarnel
