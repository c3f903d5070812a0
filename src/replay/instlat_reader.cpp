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

// "CPUID 00000001: 00000652-00000000-00000000-0183FBFD [SL 00]"
LineKind ReadInstLatRecord(TextView line, RecordLine& record, LineProblem& problem) {
  constexpr size_t kLeafDigits = 8;
  LineReader reader(line);
  size_t digits = 0;
  if (!TakeInstLatStart(reader, record.entry.leaf, digits)) return LineKind::kText;
  if (digits > kLeafDigits) return Malformed(problem, "the leaf number has more than 8 hex digits");
  reader.SkipBlanks();
  reader.Take(':');
  if (!ReadRegisters(reader, kInstLatRegisters, record.entry.registers, problem)) return LineKind::kMalformed;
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
