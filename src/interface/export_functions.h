// The export table's rows with their functions: each export as linked into
// this program, and its value for a processor record (the function of the
// record that the export calls for the process's record). For the programs
// that link the exports: the tool and the tests. The libraries carry none
// of it, and a host that loads a library takes the plain kExports instead.
#pragma once

#include <cstdint>

#include "identify/decoding.h"
#include "identify/processor_name.h"
#include "identify/processor_record.h"
#include "interface/export_table.h"
#include "platform/machine.h"
#include "speed/speed.h"
#include "tarnelcpu.h"

namespace tarnel {

// The call of each kind, as include/tarnelcpu.h declares the exports.
using UnsignedExport = uint32_t(TARNELCPU_CALL*)(void);
using SignedExport = int32_t(TARNELCPU_CALL*)(void);
using TextExport = char*(TARNELCPU_CALL*)(char* buffer, uint32_t length);
using TextWithSuffixesExport = int32_t(TARNELCPU_CALL*)(char* buffer, uint32_t length, int32_t addSuffixes);

// The kind of an export's call; a call of no kind fails to compile.
constexpr ExportKind KindOfCall(UnsignedExport) { return ExportKind::kUnsigned; }
constexpr ExportKind KindOfCall(SignedExport) { return ExportKind::kSigned; }
constexpr ExportKind KindOfCall(TextExport) { return ExportKind::kText; }
constexpr ExportKind KindOfCall(TextWithSuffixesExport) { return ExportKind::kTextWithSuffixes; }

// An export's value for a record: the function of the export's kind, which
// the constructor that fits the function's type sets, and that kind.
struct RecordValue {
  constexpr RecordValue(uint32_t (*of)(const ProcessorRecord&)) : kind(ExportKind::kUnsigned), unsignedOf(of) {}
  constexpr RecordValue(int32_t (*of)(const ProcessorRecord&, const Machine&, SpeedCache&))
      : kind(ExportKind::kSigned), signedOf(of) {}
  constexpr RecordValue(char* (*of)(const ProcessorRecord&, char*, uint32_t)) : kind(ExportKind::kText), textOf(of) {}
  constexpr RecordValue(int32_t (*of)(const ProcessorRecord&, char*, uint32_t, int32_t))
      : kind(ExportKind::kTextWithSuffixes), textWithSuffixesOf(of) {}

  ExportKind kind;
  uint32_t (*unsignedOf)(const ProcessorRecord&) = nullptr;
  int32_t (*signedOf)(const ProcessorRecord&, const Machine&, SpeedCache&) = nullptr;
  char* (*textOf)(const ProcessorRecord&, char*, uint32_t) = nullptr;
  int32_t (*textWithSuffixesOf)(const ProcessorRecord&, char*, uint32_t, int32_t) = nullptr;
};

// The address of a linked export. A function rather than the address
// itself, which a constant expression cannot turn into a void*; the table
// stays constant, so nothing has to run to fill it, which a program without
// a C runtime could not do.
template <auto kExport>
void* LinkedAddress() {
  return reinterpret_cast<void*>(kExport);
}

struct ExportFunctions {
  void* (*linked)();  // the export's address in this program
  RecordValue value;  // its value for a record
};

// Indexed as kExports.
#define TARNELCPU_FUNCTIONS_ROW(name, ordinal, kind, entry, ofRecord) {LinkedAddress<&name>, RecordValue(ofRecord)},
inline constexpr ExportFunctions kExportFunctions[] = {TARNELCPU_EXPORT_TABLE(TARNELCPU_FUNCTIONS_ROW)};
#undef TARNELCPU_FUNCTIONS_ROW

// One call of the linked export of `row`, as its kind is called: a text is
// written into the `length` bytes of `buffer`, with the suffixes where the
// export adds them. What the export returns is not kept.
inline void CallLinkedExport(uint32_t row, char* buffer, uint32_t length) {
  void* entry = kExportFunctions[row].linked();
  switch (kExports[row].kind) {
    case ExportKind::kUnsigned:
      reinterpret_cast<UnsignedExport>(entry)();
      break;
    case ExportKind::kSigned:
      reinterpret_cast<SignedExport>(entry)();
      break;
    case ExportKind::kText:
      reinterpret_cast<TextExport>(entry)(buffer, length);
      break;
    case ExportKind::kTextWithSuffixes:
      reinterpret_cast<TextWithSuffixesExport>(entry)(buffer, length, 1);
      break;
  }
}

// Each export is declared as its kind is called, and its value is a
// function of that kind.
#define TARNELCPU_CHECK_ROW(name, ordinal, rowKind, entry, ofRecord)                                   \
  static_assert(KindOfCall(&name) == ExportKind::rowKind, #name " is not declared as its kind is called"); \
  static_assert(kExportFunctions[FindRow(#name)].value.kind == ExportKind::rowKind,                      \
                #name "'s value is not of its kind");
TARNELCPU_EXPORT_TABLE(TARNELCPU_CHECK_ROW)
#undef TARNELCPU_CHECK_ROW

}  // namespace tarnel
