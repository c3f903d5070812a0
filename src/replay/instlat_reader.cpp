// The InstLatx64 / AIDA64 format:
//
//     CPUID 00000001: 00000652-00000000-00000000-0183FBFD
//     CPUID 00000004: 1C004121-01C0003F-0000003F-00000000 [SL 00]
//
// with text headers, per-processor blocks ("------[ Logical CPU #0 ]------",
// "CPU#000 AffMask: ...", "CPUID Registers (CPU #1):"), and the variants of
// the public collections: no colon after the leaf, tabs, registers separated
// by blanks instead of '-', notes after the registers, tidy ("[GenuineIntel]")
// or not ("[L2: 256 KB] / L3: 0 KB]"). Text after the four registers is a
// comment; a fifth value there is not. A line without a sub-leaf tag leaves
// its sub-leaf to the reader of the dump: the collection lists a leaf's
// sub-leaves as its lines one after another, tagged or not.
#include "replay/dump_formats.h"

namespace tarnel {

namespace {

constexpr RegisterSyntax kInstLatRegisters = {
    .named = false,
    .dashes = true,
    .prefix = HexPrefix::kNone,
    .endsAtNote = true,
    .commentAfter = true,
    .noDigits = nullptr,
};

// A register line begins, after blanks, with "CPUID", blanks and a word of
// hex digits (the leaf), ended by ':', a blank or the line's end.
// "CPUID Registers (CPU #1):" is a header, not a register line. Takes that
// much, and gives the leaf's digits and the number of them.
bool TakeInstLatStart(LineReader& reader, uint32_t& leaf, size_t& digits) {
  reader.SkipBlanks();
  if (!reader.TakeWord("CPUID") || !reader.NextIsBlank()) return false;
  reader.SkipBlanks();
  digits = reader.TakeHexDigits(leaf);
  return digits > 0 && (reader.AtEnd() || reader.NextIs(':') || reader.NextIsBlank());
}

bool IsInstLatRecord(TextView line) {
  LineReader reader(line);
  uint32_t leaf = 0;
  size_t digits = 0;
  return TakeInstLatStart(reader, leaf, digits);
}

// The comment after the registers. A bracketed "[SL 01]" in it tells the
// sub-leaf (the first such tag counts); everything else is only a note,
// however untidy: "[GenuineIntel]", "[L2: 256 KB] / L3: 0 KB]".
bool ReadSubLeafTag(TextView comment, RecordLine& record, LineProblem& problem) {
  for (size_t at = comment.Find('['); at != TextView::kNotFound; at = comment.Find('[', at + 1)) {
    LineReader reader(comment.Part(at + 1));
    reader.SkipBlanks();
    if (!reader.TakeWord("SL") || !reader.NextIsBlank()) continue;
    TextView tag;
    if (!reader.TakeThrough(']', tag)) return Reject(problem, "'[' without ']'");
    LineReader tagReader(tag);
    tagReader.SkipBlanks();
    if (tagReader.TakeHex(record.entry.subLeaf) != Number::kValue) return Reject(problem, "malformed sub-leaf tag");
    tagReader.SkipBlanks();
    if (!tagReader.AtEnd()) return Reject(problem, "malformed sub-leaf tag");
    record.namesSubLeaf = true;
    return true;
  }
  return true;
}

// The line as the collection nearly always writes it,
//
//     CPUID 00000001: 00000652-00000000-00000000-0183FBFD
//
// "CPUID " at its start, the leaf's 8 digits, ": ", the four values of 8
// digits joined by '-', and after them the line's end, a blank or a note:
// read in a few steps, as the reading of any line below would read it, since
// an archive holds a million such lines. `reader` is left after the values.
// False, taking nothing, for any other line.
constexpr TextView kCommonStart = "CPUID ";
constexpr size_t kDigits = 8;
constexpr size_t kLeafAt = kCommonStart.size();
constexpr size_t kValuesAt = kLeafAt + kDigits + 2;  // after ": "
constexpr size_t kCommonLength = kValuesAt + 4 * kDigits + 3;

bool ReadCommonLine(TextView line, CpuidEntry& entry, LineReader& reader) {
  if (line.size() < kCommonLength || !line.StartsWith(kCommonStart)) return false;
  if (line[kLeafAt + kDigits] != ':' || line[kLeafAt + kDigits + 1] != ' ') return false;
  if (line.size() > kCommonLength) {
    const char after = line[kCommonLength];
    if (after != ' ' && after != '\t' && after != '[') return false;
  }
  const char* values = line.data() + kValuesAt;
  constexpr size_t kStep = kDigits + 1;  // a value and its '-'
  if (values[kStep - 1] != '-' || values[2 * kStep - 1] != '-' || values[3 * kStep - 1] != '-') return false;
  CpuidRegisters registers;
  if (!line_bytes::TwoTimesEightHexDigits(values, values + kStep, registers.eax, registers.ebx) ||
      !line_bytes::TwoTimesEightHexDigits(values + 2 * kStep, values + 3 * kStep, registers.ecx, registers.edx) ||
      !line_bytes::EightHexDigits(line.data() + kLeafAt, entry.leaf)) {
    return false;
  }
  entry.registers = registers;
  reader = LineReader(line.Part(kCommonLength));
  return true;
}

// Any other register line: blanks and tabs anywhere between the words, no
// colon after the leaf, values separated by blanks.
LineKind ReadAnyRecord(LineReader& reader, RecordLine& record, LineProblem& problem) {
  constexpr size_t kLeafDigits = 8;
  size_t digits = 0;
  if (!TakeInstLatStart(reader, record.entry.leaf, digits)) return LineKind::kText;
  if (digits > kLeafDigits) return Malformed(problem, "the leaf number has more than 8 hex digits");
  // As a register's value, a leaf is written with all 8 of its digits.
  if (digits < kLeafDigits) return Malformed(problem, "the leaf number has fewer than 8 hex digits");
  reader.SkipBlanks();
  reader.Take(':');
  if (!ReadRegisters(reader, kInstLatRegisters, record.entry.registers, problem)) return LineKind::kMalformed;
  return LineKind::kRecord;
}

// "CPUID 00000001: 00000652-00000000-00000000-0183FBFD [SL 00]"
LineKind ReadInstLatRecord(TextView line, RecordLine& record, LineProblem& problem) {
  LineReader reader(line);
  if (ReadCommonLine(line, record.entry, reader)) {
    if (!reader.AtEnd() && FifthValueFollows(reader)) return Malformed(problem, "expected 4 registers, found more");
  } else {
    const LineKind kind = ReadAnyRecord(reader, record, problem);
    if (kind != LineKind::kRecord) return kind;
  }
  // Most notes hold no '[' at all, and then there is no tag to look for.
  const TextView comment = reader.Rest();
  if (comment.Find('[') == TextView::kNotFound) return LineKind::kRecord;
  return ReadSubLeafTag(comment, record, problem) ? LineKind::kRecord : LineKind::kMalformed;
}

}  // namespace

constinit const DumpFormatReader kInstLatReader = {
    .name = "InstLatx64",
    .article = "an",
    .isRecord = IsInstLatRecord,
    .readRecord = ReadInstLatRecord,
    .startsProcessor = NamesAProcessorByNumber,
    .endsDump = nullptr,
    .oneAnswerPerKey = false,  // a repeated leaf 2 line is its next execution
};

}  // namespace tarnel
