// libcpuid's raw format, as `cpuid_tool --save` writes it:
//
//     version=0.6.2
//     _________________ Logical CPU #0 _________________
//     basic_cpuid[1]=00000652 00000000 00000000 0183fbfd
//     ext_cpuid[0]=80000008 68747541 444d4163 69746e65
//     intel_fn4[1]=1c004122 01c0003f 0000003f 00000000
//
// Each line is an element of one of libcpuid's arrays of answers
// (kLibcpuidArrays). Versions before 0.6 write no processor headers, and the
// test files of libcpuid's suite keep no version line; in them a line of
// dashes ends the dump, and the expected results that follow it are not
// read. As libcpuid reads its own dumps, the registers may carry "0x", and
// text after them is a comment; a fifth value there is not.
#include "replay/dump_formats.h"

#include <cstddef>

namespace tarnel {

namespace {

// The arrays of CPUID answers, by the name the dumps give them. The index of
// a leaf array counts leaves from the first, each executed with ECX 0; that
// of a sub-leaf array counts the sub-leaves of one leaf. via_cpuid and
// amd_fn80000026h come from versions after 0.6.
enum class IndexKind { kLeaf, kSubLeaf };

struct LibcpuidArray {
  TextView name;
  uint32_t leaf;  // the first leaf, or the leaf whose sub-leaves it holds
  IndexKind index;
};

constexpr LibcpuidArray kLibcpuidArrays[] = {
    // name               leaf         index counts
    {"basic_cpuid",       0x00000000,  IndexKind::kLeaf},
    {"ext_cpuid",         0x80000000,  IndexKind::kLeaf},
    {"via_cpuid",         0xC0000000,  IndexKind::kLeaf},
    {"intel_fn4",         0x00000004,  IndexKind::kSubLeaf},  // deterministic cache parameters
    {"intel_fn11",        0x0000000B,  IndexKind::kSubLeaf},  // extended topology
    {"intel_fn12h",       0x00000012,  IndexKind::kSubLeaf},  // SGX
    {"intel_fn14h",       0x00000014,  IndexKind::kSubLeaf},  // processor trace
    {"amd_fn8000001dh",   0x8000001D,  IndexKind::kSubLeaf},  // cache properties
    {"amd_fn80000026h",   0x80000026,  IndexKind::kSubLeaf},  // extended topology
};

constexpr RegisterSyntax kLibcpuidRegisters = {
    .named = false,
    .dashes = false,
    .prefix = HexPrefix::kBeforeADigit,
    .endsAtNote = false,
    .commentAfter = true,
    .noDigits = "is not a hexadecimal number",
};

constexpr size_t LongestArrayName() {
  size_t longest = 0;
  for (const LibcpuidArray& array : kLibcpuidArrays) longest = array.name.size() > longest ? array.name.size() : longest;
  return longest;
}

// The bytes that begin the name of an array, in either letter case.
struct FirstBytes {
  bool begins[256];
};
constexpr FirstBytes MakeFirstBytes() {
  FirstBytes first{};
  for (const LibcpuidArray& array : kLibcpuidArrays) {
    const char c = array.name[0];
    first.begins[static_cast<uint8_t>(c)] = true;
    if (c >= 'a' && c <= 'z') first.begins[static_cast<uint8_t>(c - 'a' + 'A')] = true;
  }
  return first;
}
inline constexpr FirstBytes kFirstBytes = MakeFirstBytes();

// Takes the name of an array and the '[' after it.
const LibcpuidArray* TakeLibcpuidArray(LineReader& reader) {
  // A line that begins with no array's first letter, or has no '[' soon
  // after its start, as most lines of text, names no array.
  const TextView rest = reader.Rest();
  if (rest.empty() || !kFirstBytes.begins[static_cast<uint8_t>(rest[0])]) return nullptr;
  if (rest.Part(0, LongestArrayName() + 1).Find('[') == TextView::kNotFound) return nullptr;
  for (const LibcpuidArray& array : kLibcpuidArrays) {
    LineReader attempt = reader;
    if (attempt.TakeWord(array.name) && attempt.Take('[')) {
      reader = attempt;
      return &array;
    }
  }
  return nullptr;
}

// A register line begins, after blanks, with the name of one of the arrays
// and '['. Other "name[n]=" lines (another architecture's registers) are text.
bool IsLibcpuidRecord(TextView line) {
  LineReader reader(line);
  reader.SkipBlanks();
  return TakeLibcpuidArray(reader) != nullptr;
}

// "basic_cpuid[1]=00000652 00000000 00000000 0183fbfd"
LineKind ReadLibcpuidRecord(TextView line, RecordLine& record, LineProblem& problem) {
  LineReader reader(line);
  reader.SkipBlanks();
  const LibcpuidArray* array = TakeLibcpuidArray(reader);
  if (array == nullptr) return LineKind::kText;
  uint32_t index = 0;
  switch (reader.TakeDecimal(index)) {
    case Number::kNone:
      return Malformed(problem, LineProblem("expected a decimal index after '").Append(array->name).Append("['").View());
    case Number::kTooLarge:
      return Malformed(problem, "the index does not fit in 32 bits");
    case Number::kValue:
      break;
  }
  if (!reader.Take(']')) return Malformed(problem, "expected ']' after the index");
  if (!reader.Take('=')) return Malformed(problem, "expected '=' after ']'");
  CpuidEntry& entry = record.entry;
  if (array->index == IndexKind::kLeaf) {
    if (index > UINT32_MAX - array->leaf) return Malformed(problem, "the index takes the leaf past 0xFFFFFFFF");
    entry.leaf = array->leaf + index;
    entry.subLeaf = 0;
  } else {
    entry.leaf = array->leaf;
    entry.subLeaf = index;
  }
  record.namesSubLeaf = true;  // every element says where it stands
  return ReadRegisters(reader, kLibcpuidRegisters, entry.registers, problem) ? LineKind::kRecord
                                                                              : LineKind::kMalformed;
}

// libcpuid's test files put a line of dashes (80 of them) between the dump
// and the results expected of it.
bool IsResultsSeparator(TextView line) {
  constexpr size_t kShortest = 3;
  LineReader reader(line);
  reader.SkipBlanks();
  size_t dashes = 0;
  while (reader.Take('-')) ++dashes;
  reader.SkipBlanks();
  return dashes >= kShortest && reader.AtEnd();
}

}  // namespace

constinit const DumpFormatReader kLibcpuidReader = {
    .name = "libcpuid",
    .article = "a",
    .isRecord = IsLibcpuidRecord,
    .readRecord = ReadLibcpuidRecord,
    .startsProcessor = NamesAProcessorByNumber,
    .endsDump = IsResultsSeparator,
    // A leaf can stand in two arrays (basic_cpuid[4] and intel_fn4[0] are
    // both leaf 4 with ECX 0): the first answer stands.
    .oneAnswerPerKey = true,
};

}  // namespace tarnel
