#include "report/gather.h"

#include "interface/export_functions.h"

namespace tarnel::tool {

namespace {

// The calls of the exports linked into this process, each as its kind is
// declared.
class DirectCalls final : public ExportCaller {
 public:
  uintptr_t Call(uint32_t row, void* entry, uintptr_t first, uintptr_t second, uintptr_t third) override {
    auto* buffer = reinterpret_cast<char*>(first);
    const auto length = static_cast<uint32_t>(second);
    switch (kExports[row].kind) {
      case ExportKind::kUnsigned:
        return reinterpret_cast<UnsignedExport>(entry)();
      case ExportKind::kSigned:
        return static_cast<uint32_t>(reinterpret_cast<SignedExport>(entry)());
      case ExportKind::kText:
        reinterpret_cast<TextExport>(entry)(buffer, length);
        return 0;
      case ExportKind::kTextWithSuffixes:
        return static_cast<uint32_t>(
            reinterpret_cast<TextWithSuffixesExport>(entry)(buffer, length, static_cast<int32_t>(third)));
    }
    return 0;
  }
};

// The same answers from the functions of a record that the exports call,
// the speed's with a machine and a cache of the caller's: a caller as well,
// so that one reading of the answers (Answer) serves every source.
class RecordCalls final : public ExportCaller {
 public:
  RecordCalls(const ProcessorRecord& record, const Machine& machine, SpeedCache& speedCache)
      : record_(record), machine_(machine), speedCache_(speedCache) {}

  uintptr_t Call(uint32_t row, void* /*entry*/, uintptr_t first, uintptr_t second, uintptr_t third) override {
    const RecordValue& of = kExportFunctions[row].value;
    auto* buffer = reinterpret_cast<char*>(first);
    const auto length = static_cast<uint32_t>(second);
    switch (kExports[row].kind) {
      case ExportKind::kUnsigned:
        return of.unsignedOf(record_);
      case ExportKind::kSigned:
        return static_cast<uint32_t>(of.signedOf(record_, machine_, speedCache_));
      case ExportKind::kText:
        of.textOf(record_, buffer, length);
        return 0;
      case ExportKind::kTextWithSuffixes:
        return static_cast<uint32_t>(of.textWithSuffixesOf(record_, buffer, length, static_cast<int32_t>(third)));
    }
    return 0;
  }

 private:
  const ProcessorRecord& record_;
  const Machine& machine_;
  SpeedCache& speedCache_;
};

// One export's calls through a caller, each a word of arguments.
struct ThroughCaller {
  uint32_t row;
  void* entry;
  ExportCaller& caller;

  uintptr_t Call(uintptr_t first = 0, uintptr_t second = 0, uintptr_t third = 0) const {
    return caller.Call(row, entry, first, second, third);
  }
  uint32_t Unsigned() const { return static_cast<uint32_t>(Call()); }
  int32_t Signed() const { return static_cast<int32_t>(static_cast<uint32_t>(Call())); }
  void Text(char* buffer, uint32_t length) const { Call(reinterpret_cast<uintptr_t>(buffer), length); }
  int32_t TextWithSuffixes(char* buffer, uint32_t length, int32_t addSuffixes) const {
    return static_cast<int32_t>(static_cast<uint32_t>(
        Call(reinterpret_cast<uintptr_t>(buffer), length, static_cast<uint32_t>(addSuffixes))));
  }
};

// A text export is told one byte less than this holds, so that what it
// writes is always terminated.
struct TextRoom {
  char bytes[kTextValueSize + 1] = {};
};

// The value (or the two texts) of the export at `row`, as its kind reads
// it. A text-with-suffixes call that gives 0 (no name) leaves its text empty.
void Answer(uint32_t row, const ThroughCaller& calls, ReportValues& report) {
  ReportValue& value = report.Of(row);
  switch (kExports[row].kind) {
    case ExportKind::kUnsigned:
      value.number = calls.Unsigned();
      break;
    case ExportKind::kSigned:
      value.number = static_cast<uint32_t>(calls.Signed());
      break;
    case ExportKind::kText: {
      TextRoom room;
      calls.Text(room.bytes, kTextValueSize);
      value.text = FixedText<kTextValueSize>(room.bytes);
      break;
    }
    case ExportKind::kTextWithSuffixes:
      for (int32_t addSuffixes : {0, 1}) {
        TextRoom room;
        ReportValue& text = report.Of(row, addSuffixes);
        if (calls.TextWithSuffixes(room.bytes, kTextValueSize, addSuffixes) == 1) {
          text.text = FixedText<kTextValueSize>(room.bytes);
        }
        text.answered = true;
      }
      break;
  }
  value.answered = true;
}

}  // namespace

ExportEntries LinkedExports() {
  ExportEntries entries;
  for (uint32_t row = 0; row < kExportCount; ++row) entries.byRow[row] = kExportFunctions[row].linked();
  return entries;
}

ReportValues ReportFromExports(const ExportEntries& entries, ExportCaller* caller) {
  DirectCalls direct;
  ExportCaller& calls = caller != nullptr ? *caller : direct;
  ReportValues report;
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (entries.byRow[row] != nullptr) Answer(row, ThroughCaller{row, entries.byRow[row], calls}, report);
  }
  return report;
}

ReportValues ReportFromRecord(const ProcessorRecord& record, const Machine& machine) {
  SpeedCache cache{0};
  return ReportFromRecord(record, machine, cache);
}

ReportValues ReportFromRecord(const ProcessorRecord& record, const Machine& machine, SpeedCache& speedCache) {
  RecordCalls calls(record, machine, speedCache);
  ReportValues report;
  for (uint32_t row = 0; row < kExportCount; ++row) Answer(row, ThroughCaller{row, nullptr, calls}, report);
  return report;
}

}  // namespace tarnel::tool
