// The raw format of the `cpuid` tool (`cpuid -r`), the one that
// cpuid_raw_writer.h writes:
//
//     CPU 0:
//        0x00000001 0x00: eax=0x00000652 ebx=0x00000000 ecx=0x00000000 edx=0x0183fbfd
//
// Older versions of the tool print "CPU:" and no sub-leaf column (a leaf's
// sub-leaves are then its lines one after another), and lines such as
// "(synth) = ..." after the registers of each processor, which are text.
// Nothing but blanks may follow edx.
#include "replay/dump_formats.h"

namespace tarnel {

namespace {

constexpr RegisterSyntax kRawRegisters = {
    .named = true,
    .dashes = false,
    .prefix = HexPrefix::kOptional,
    .endsAtNote = false,
    .commentAfter = false,
    .noDigits = "has no hexadecimal value",
};

// A register line begins, after blanks, with "0x" and a hex digit.
bool TakeRawStart(LineReader& reader) {
  reader.SkipBlanks();
  return reader.TakeHexPrefix();
}

bool IsRawRecord(TextView line) {
  LineReader reader(line);
  return TakeRawStart(reader);
}

// "   0x00000001 0x00: eax=0x00000652 ebx=0x00000000 ecx=0x00000000 edx=0x0183fbfd"
LineKind ReadRawRecord(TextView line, RecordLine& record, LineProblem& problem) {
  LineReader reader(line);
  if (!TakeRawStart(reader)) return LineKind::kText;
  // As a register's value, a leaf is written with all 8 of its digits.
  constexpr size_t kLeafDigits = 8;
  const size_t digits = reader.TakeHexDigits(record.entry.leaf);
  if (digits > kLeafDigits) return Malformed(problem, "the leaf number has more than 8 hex digits");
  if (digits < kLeafDigits) return Malformed(problem, "the leaf number has fewer than 8 hex digits");
  reader.SkipBlanks();
  record.namesSubLeaf = reader.TakeHexPrefix();
  if (record.namesSubLeaf) {
    if (reader.TakeHex(record.entry.subLeaf) != Number::kValue) {
      return Malformed(problem, "the sub-leaf number has more than 8 hex digits");
    }
    reader.SkipBlanks();
  }
  if (!reader.Take(':')) return Malformed(problem, "expected ':' after the leaf number");
  return ReadRegisters(reader, kRawRegisters, record.entry.registers, problem) ? LineKind::kRecord
                                                                                : LineKind::kMalformed;
}

// Each processor starts with "CPU:" or "CPU 0:" on a line of its own.
bool StartsRawProcessor(TextView line) {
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

}  // namespace

constinit const DumpFormatReader kCpuidRawReader = {
    .name = "cpuid -r",
    .article = "a",
    .isRecord = IsRawRecord,
    .readRecord = ReadRawRecord,
    .startsProcessor = StartsRawProcessor,
    .endsDump = nullptr,
    .oneAnswerPerKey = false,  // a repeated leaf 2 line is its next execution
};

}  // namespace tarnel
