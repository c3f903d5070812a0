// The library's exports, each called once by its kind in the export table's
// order and printed as the command-line tool's --json prints them, from a
// program that needs no C library: it runs on emulated processors older
// than Debian's i386 C library allows (486, Pentium).
#include "freestanding/report.h"
#include "freestanding/start.h"
#include "interface/export_functions.h"

namespace {

using tarnel::ExportKind;
using tarnel::kExportCount;

constexpr uint32_t kTextBufferSize = 128;  // room for the longest name with both suffixes

// Each text has a byte more than its export is told of: an export may fill
// what it is given without a NUL.
struct Texts {
  char bytes[kExportCount][2][kTextBufferSize + 1] = {};
};

void Answer(uint32_t row, char (&texts)[2][kTextBufferSize + 1], tarnel::freestanding::ExportAnswer& answer) {
  void* entry = tarnel::kExportFunctions[row].linked();
  switch (tarnel::kExports[row].kind) {
    case ExportKind::kUnsigned:
      answer.number = reinterpret_cast<tarnel::UnsignedExport>(entry)();
      break;
    case ExportKind::kSigned:
      answer.number = static_cast<uint32_t>(reinterpret_cast<tarnel::SignedExport>(entry)());
      break;
    case ExportKind::kText:
      reinterpret_cast<tarnel::TextExport>(entry)(texts[0], kTextBufferSize);
      break;
    case ExportKind::kTextWithSuffixes:
      for (int32_t addSuffixes : {0, 1}) {
        reinterpret_cast<tarnel::TextWithSuffixesExport>(entry)(texts[addSuffixes], kTextBufferSize, addSuffixes);
      }
      break;
  }
  answer.texts[0] = texts[0];
  answer.texts[1] = texts[1];
  answer.answered = true;
}

}  // namespace

int FreestandingMain(int /*argc*/, char** /*argv*/) {
  Texts texts;
  tarnel::freestanding::ExportAnswers answers;
  for (uint32_t row = 0; row < kExportCount; ++row) Answer(row, texts.bytes[row], answers.rows[row]);
  return tarnel::freestanding::PrintReport(answers) ? 0 : 1;
}
