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
// comment; a fifth value there is not.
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
// "CPUID Registers (CPU #1):" is a header, not a register line.
bool IsInstLatRecord(TextView line) {
  LineReader reader(line);
  reader.SkipBlanks();
  if (!reader.TakeWord("CPUID") || !reader.NextIsBlank()) return false;
  reader.SkipBlanks();
  uint32_t leaf = 0;
  if (reader.TakeHex(leaf) == Number::kNone) return false;
  return reader.AtEnd() || reader.NextIs(':') || reader.NextIsBlank();
}

// The comment after the registers. A bracketed "[SL 01]" in it tells the
// sub-leaf (the first such tag counts); everything else is only a note,
// however untidy: "[GenuineIntel]", "[L2: 256 KB] / L3: 0 KB]".
bool ReadSubLeafTag(TextView comment, CpuidEntry& entry, LineProblem& problem) {
  for (size_t at = comment.Find('['); at != TextView::kNotFound; at = comment.Find('[', at + 1)) {
    LineReader reader(comment.Part(at + 1));
    reader.SkipBlanks();
    if (!reader.TakeWord("SL") || !reader.NextIsBlank()) continue;
    TextView tag;
    if (!reader.TakeThrough(']', tag)) return Reject(problem, "'[' without ']'");
    LineReader tagReader(tag);
    tagReader.SkipBlanks();
    if (tagReader.TakeHex(entry.subLeaf) != Number::kValue) return Reject(problem, "malformed sub-leaf tag");
    tagReader.SkipBlanks();
    if (!tagReader.AtEnd()) return Reject(problem, "malformed sub-leaf tag");
    return true;
  }
  return true;
}

// "CPUID 00000001: 00000652-00000000-00000000-0183FBFD [SL 00]"
bool ReadInstLatRecord(TextView line, CpuidEntry& entry, LineProblem& problem) {
  LineReader reader(line);
  reader.SkipBlanks();
  reader.TakeWord("CPUID");
  reader.SkipBlanks();
  if (reader.TakeHex(entry.leaf) != Number::kValue) {
    return Reject(problem, "the leaf number has more than 8 hex digits");
  }
  reader.SkipBlanks();
  reader.Take(':');
  if (!ReadRegisters(reader, kInstLatRegisters, entry.registers, problem)) return false;
  return ReadSubLeafTag(reader.Rest(), entry, problem);
}

}  // namespace

constinit const DumpFormatReader kInstLatReader = {
    .format = DumpFormat::kInstLat,
    .name = "InstLatx64",
    .article = "an",
    .isRecord = IsInstLatRecord,
    .readRecord = ReadInstLatRecord,
    .startsProcessor = NamesAProcessorByNumber,
    .endsDump = nullptr,
    .oneAnswerPerKey = false,  // a repeated leaf 2 line is its next execution
};

}  // namespace tarnel
