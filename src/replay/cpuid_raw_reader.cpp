// The raw format of the `cpuid` tool (`cpuid -r`), the one that
// cpuid_raw_writer.h writes:
//
//     CPU 0:
//        0x00000001 0x00: eax=0x00000652 ebx=0x00000000 ecx=0x00000000 edx=0x0183fbfd
//
// Older versions of the tool print "CPU:" and no sub-leaf column, and lines
// such as "(synth) = ..." after the registers of each processor, which are
// text. Nothing but blanks may follow edx.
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
bool IsRawRecord(TextView line) {
  LineReader reader(line);
  reader.SkipBlanks();
  return reader.TakeHexPrefix();
}

// "   0x00000001 0x00: eax=0x00000652 ebx=0x00000000 ecx=0x00000000 edx=0x0183fbfd"
bool ReadRawRecord(TextView line, CpuidEntry& entry, LineProblem& problem) {
  LineReader reader(line);
  reader.SkipBlanks();
  reader.TakeHexPrefix();
  if (reader.TakeHex(entry.leaf) != Number::kValue) {
    return Reject(problem, "the leaf number has more than 8 hex digits");
  }
  reader.SkipBlanks();
  if (reader.TakeHexPrefix()) {
    if (reader.TakeHex(entry.subLeaf) != Number::kValue) {
      return Reject(problem, "the sub-leaf number has more than 8 hex digits");
    }
    reader.SkipBlanks();
  }
  if (!reader.Take(':')) return Reject(problem, "expected ':' after the leaf number");
  return ReadRegisters(reader, kRawRegisters, entry.registers, problem);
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
    .format = DumpFormat::kCpuidRaw,
    .name = "cpuid -r",
    .article = "a",
    .isRecord = IsRawRecord,
    .readRecord = ReadRawRecord,
    .startsProcessor = StartsRawProcessor,
    .endsDump = nullptr,
    .oneAnswerPerKey = false,  // a repeated leaf 2 line is its next execution
};

}  // namespace tarnel
