#include "host_checks.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "guarded_buffer.h"
#include "marketed_speed.h"

namespace tarnel::hosts {

namespace {

constexpr uint32_t kMmxBit = 0x00800000;       // leaf 1 EDX bit 23
constexpr uint32_t k3DNowBit = 0x80000000;     // leaf 0x80000001 EDX bit 31
constexpr uint32_t kOverDriveType = 1;
constexpr uint32_t kFieldMask = 0xF;
constexpr int kSteppingShift = 0;
constexpr int kModelShift = 4;
constexpr int kFamilyShift = 8;
constexpr int kTypeShift = 12;

// Buffer sizes: room to spare, exactly a terminated vendor, the vendor with
// no NUL, a cut, and nothing at all.
constexpr uint32_t kVendorLengths[] = {16, 13, 12, 5, 0};
// The whole name with room to spare, then cuts around "Intel Pentium"-sized
// names (14 holds 13 characters and the NUL), a short cut and nothing.
constexpr uint32_t kNameLengths[] = {128, 14, 13, 5, 0};
constexpr uint32_t kWholeNameLength = 128;

uint32_t Field(uint32_t signature, int shift) { return (signature >> shift) & kFieldMask; }

// What a destination of `length` bytes holds after the bounded copy of `text`.
std::string BoundedCopyOf(const std::string& text, uint32_t length) {
  std::string bytes = text.substr(0, length);
  bytes.resize(length, '\0');
  return bytes;
}

// The text in a buffer up to its first NUL, looking at `length` bytes at most.
std::string TextIn(const char* buffer, uint32_t length) {
  return std::string(buffer, std::find(buffer, buffer + length, '\0'));
}

std::string Hex(uint32_t value) { return Format("0x%08X", value); }

// What went wrong with a call that writes into a guarded buffer.
std::string BufferFaults(const GuardedBuffer& buffer, const std::string& expected, bool resultRight,
                         const std::string& result = "the buffer was not returned") {
  std::string faults;
  auto add = [&faults](const std::string& fault) { faults += (faults.empty() ? "" : "; ") + fault; };
  if (!resultRight) add(result);
  if (buffer.Written() != expected) add("wrote " + Quoted(buffer.Written()));
  if (!buffer.GuardIntact()) add("wrote past the buffer: " + Quoted(buffer.bytes.substr(buffer.size)));
  return faults;
}

void CheckIdentification(ExportCalls& calls, const HostProcessor& host, Report& report, ExportResults* results) {
  const uint32_t type = Field(host.signature, kTypeShift);
  const uint32_t family = Field(host.signature, kFamilyShift);
  const uint32_t stepping = Field(host.signature, kSteppingShift);
  const uint32_t mmx = host.features & kMmxBit;
  const uint32_t threeDNow = host.extFeatures & k3DNowBit;  // 0 when the extended leaves are not read
  struct Case {
    uint32_t row;
    const char* what;
    uint32_t expected;
  };
  // export          what                                            expected
  const Case cases[] = {
      {kSignatureRow,  "is EAX of leaf 1",                             host.signature},
      {kFeaturesRow,   "is EDX of leaf 1",                             host.features},
      {kTypeRow,       "is bits 15-12",                                type},
      {kFamilyRow,     "is bits 11-8",                                 family},
      {kModelRow,      "returns the family, not the model field",      family},
      {kSteppingRow,   "is bits 3-0",                                  stepping},
      {kMmxRow,        "is the masked MMX bit",                        mmx},
      {k3DNowRow,      "is the masked 3DNow! bit",                     threeDNow},
  };
  for (const Case& c : cases) {
    const uint32_t got = calls.Unsigned(c.row);
    results->SetNumber(c.row, got);
    report.Check(got == c.expected, Format("%s %s", kExports[c.row].name, c.what),
                 "got " + Hex(got) + ", expected " + Hex(c.expected));
  }
  report.Note(Format("signature %s: type %u, family %u, model field %u, stepping %u", Hex(host.signature).c_str(),
                     type, family, Field(host.signature, kModelShift), stepping));
  report.Note(host.asksExtendedLeaves
                  ? Format("extended leaves read: highest %s, EDX of 0x80000001 %s", Hex(host.maxExtLevel).c_str(),
                           Hex(host.extFeatures).c_str())
                  : std::string("extended leaves not read for this vendor"));
}

void CheckVendor(ExportCalls& calls, const HostProcessor& host, Report& report, ExportResults* results) {
  for (uint32_t length : kVendorLengths) {
    GuardedBuffer buffer(length);
    char* returned = calls.Text(kVendorRow, buffer.data(), length);
    const std::string expected = BoundedCopyOf(host.vendor, length);
    report.Check(returned == buffer.data() && buffer.Written() == expected && buffer.GuardIntact(),
                 Format("CPU_GetVendor(buffer, %2u) = buffer, %s", length, Quoted(expected).c_str()),
                 BufferFaults(buffer, expected, returned == buffer.data()));
  }
  report.Check(calls.Text(kVendorRow, nullptr, 16) == nullptr, "CPU_GetVendor(NULL, 16) returns NULL");
  report.Check(calls.Text(kVendorRow, nullptr, 0) == nullptr, "CPU_GetVendor(NULL, 0) returns NULL");

  char vendor[13] = {};
  calls.Text(kVendorRow, vendor, sizeof vendor);
  results->SetText(kVendorRow, 0, TextIn(vendor, sizeof vendor));
}

// The bare name the library should hold: the brand string where the vendor
// gets its extended leaves read and the brand is not empty; otherwise a name
// from the tables, taken from the library's own answer with a 128-byte buffer
// (the tables themselves are checked on the simulated machine).
std::string ExpectedBareName(ExportCalls& calls, const HostProcessor& host, Report& report) {
  if (host.asksExtendedLeaves && !host.brand.empty()) {
    report.Note("name source: the brand string \"" + Visible(host.brand) + "\"");
    return host.brand;
  }
  GuardedBuffer buffer(kWholeNameLength);
  const int32_t result = calls.TextWithSuffixes(kNameRow, buffer.data(), kWholeNameLength, 0);
  const std::string name = TextIn(buffer.data(), kWholeNameLength);
  // A vendor of the vendor table always gets a name; any other vendor with
  // family 0 has no name at all.
  const bool nameExpected = host.vendorRow != nullptr || Field(host.signature, kFamilyShift) != 0;
  report.Note("name source: the name tables (no brand string read)");
  if (nameExpected) {
    report.Check(result == 1 && !name.empty() && name.size() < kWholeNameLength,
                 "a table name is a terminated, non-empty text",
                 Format("result %d, %s", result, Quoted(buffer.Written()).c_str()));
  } else {
    report.Check(result == 0 && buffer.Untouched(), "another vendor with family 0 has no name");
  }
  return name;
}

std::string WithSuffixes(const std::string& name, const HostProcessor& host) {
  std::string text = name;
  if (Field(host.signature, kTypeShift) == kOverDriveType) text += " Overdrive";
  if ((host.features & kMmxBit) != 0) text += " (MMX)";
  return text;
}

void CheckName(ExportCalls& calls, const HostProcessor& host, Report& report, ExportResults* results) {
  const std::string bare = ExpectedBareName(calls, host, report);
  const int32_t expectedResult = bare.empty() ? 0 : 1;
  for (int32_t addSuffixes : {0, 1}) {
    const std::string text = addSuffixes != 0 ? WithSuffixes(bare, host) : bare;
    for (uint32_t length : kNameLengths) {
      GuardedBuffer buffer(length);
      const int32_t result = calls.TextWithSuffixes(kNameRow, buffer.data(), length, addSuffixes);
      // With no name the buffer keeps its fill.
      const std::string expected =
          expectedResult == 1 ? BoundedCopyOf(text, length) : std::string(length, GuardedBuffer::kFill);
      report.Check(result == expectedResult && buffer.Written() == expected && buffer.GuardIntact(),
                   Format("CPU_GetProcessorName(buffer, %3u, %d) = %d, %s", length, addSuffixes, expectedResult,
                          Quoted(expected).c_str()),
                   BufferFaults(buffer, expected, result == expectedResult, Format("result %d", result)));
      if (length == kWholeNameLength) results->SetText(kNameRow, addSuffixes, TextIn(buffer.data(), length));
    }
    report.Check(calls.TextWithSuffixes(kNameRow, nullptr, kWholeNameLength, addSuffixes) == 0,
                 Format("CPU_GetProcessorName(NULL, 128, %d) returns 0", addSuffixes));
  }
}

// The speed is the marketed speed for what is recorded where the library
// looks. Without a record only a vendor whose row says so is measured; the
// measured figure cannot be predicted, only that it is a speed the rule
// leaves alone.
void CheckSpeed(ExportCalls& calls, const HostProcessor& host, RecordedSpeedReader readRecordedSpeed, Report& report,
                ExportResults* results) {
  const RecordedSpeed before = readRecordedSpeed();
  const int32_t speed = calls.Signed(kSpeedRow);
  const RecordedSpeed after = readRecordedSpeed();  // a record that changed meanwhile allows either answer
  results->SetNumber(kSpeedRow, static_cast<uint32_t>(speed));
  if (!before.found && !before.source.empty()) report.Note("looked in " + before.source);

  if (before.found || after.found) {
    const RecordedSpeed& shown = before.found ? before : after;
    report.Note(Format("recorded speed %d MHz (%s)", shown.mhz, shown.source.c_str()));
    const int32_t expected = MarketedSpeedFor(shown.mhz);
    const bool matches = (before.found && speed == MarketedSpeedFor(before.mhz)) ||
                         (after.found && speed == MarketedSpeedFor(after.mhz));
    report.Check(matches, "CPU_GetProcessorSpeed is the marketed speed for the recorded one",
                 Format("got %d, expected %d", speed, expected));
  } else if (host.vendorRow != nullptr && host.vendorRow->measuredForSpeed) {
    report.Note("no recorded speed: the library measures");
    report.Check(speed > 0 && MarketedSpeedFor(speed) == speed, "CPU_GetProcessorSpeed measured a speed",
                 Format("got %d", speed));
  } else {
    report.Note("no recorded speed and a vendor that is not measured: nothing to measure");
    report.Check(speed == 0, "CPU_GetProcessorSpeed is 0", Format("got %d", speed));
  }
  const int32_t again = calls.Signed(kSpeedRow);
  report.Check(again == speed, "a second CPU_GetProcessorSpeed gives the same", Format("got %d", again));
}

// A JSON string of 8-bit text, each byte read as the Latin-1 character of
// that code: the quote and the backslash escaped, control bytes (DEL too) and
// bytes above 0x7F as \u00XX.
std::string JsonString(const std::string& bytes) {
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7F;
  std::string json = "\"";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json.push_back('\\');
      json.push_back(c);
    } else if (byte < kFirstPrintable || byte >= kDelete) {
      json += Format("\\u%04X", byte);
    } else {
      json.push_back(c);
    }
  }
  return json + "\"";
}

// An export whose meaning these checks do not know is called once, by its
// kind, so that the JSON holds what it returned for a comparison with the tool.
void AnswerUncheckedExports(ExportCalls& calls, Report& report, ExportResults* results) {
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (!calls.exports().Expected(row) || results->rows[row].answered) continue;
    report.Note(Format("%s: no check of its value here, only its answer", kExports[row].name));
    char text[kWholeNameLength + 1] = {};
    switch (kExports[row].kind) {
      case ExportKind::kUnsigned:
        results->SetNumber(row, calls.Unsigned(row));
        break;
      case ExportKind::kSigned:
        results->SetNumber(row, static_cast<uint32_t>(calls.Signed(row)));
        break;
      case ExportKind::kText:
        calls.Text(row, text, kWholeNameLength);
        results->SetText(row, 0, text);
        break;
      case ExportKind::kTextWithSuffixes:
        for (int32_t addSuffixes : {0, 1}) {
          std::fill(text, text + sizeof text, '\0');
          calls.TextWithSuffixes(row, text, kWholeNameLength, addSuffixes);
          results->SetText(row, addSuffixes, text);
        }
        break;
    }
  }
}

}  // namespace

bool CheckEntryPoints(const ResolvedExports& exports, Report& report) {
  std::set<const void*> distinct;
  uint32_t expected = 0;
  bool allFound = true;
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (!exports.Expected(row)) continue;
    ++expected;
    allFound = allFound && exports.byRow[row] != nullptr;
    distinct.insert(exports.byRow[row]);
  }
  report.Check(allFound, Format("all %u exports found", expected));
  if (!allFound) return false;
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (!exports.Expected(row) || !SharesEntry(row)) continue;
    const uint32_t entry = EntryRowOf(row);
    report.Check(exports.byRow[row] == exports.byRow[entry],
                 Format("%s and %s share one entry point", kExports[entry].name, kExports[row].name));
  }
  const uint32_t entryPoints = EntryPointCount(exports.numberedOnly);
  report.Check(distinct.size() == entryPoints, Format("%u distinct entry points", entryPoints),
               Format("%u distinct addresses", static_cast<unsigned>(distinct.size())));
  return true;
}

ExportResults CheckExports(ExportCalls& calls, const HostProcessor& host, RecordedSpeedReader readRecordedSpeed,
                           Report& report) {
  ExportResults results;
  report.Note("vendor \"" + Visible(host.vendor) + "\" (the host's own CPUID)");
  CheckIdentification(calls, host, report, &results);
  CheckVendor(calls, host, report, &results);
  CheckName(calls, host, report, &results);
  CheckSpeed(calls, host, readRecordedSpeed, report, &results);
  AnswerUncheckedExports(calls, report, &results);
  if (ExportCalls::ChecksStack()) {
    report.Check(calls.unbalancedExport() == nullptr, "every export leaves the arguments for the caller to remove",
                 Format("%s removed %d bytes itself", calls.unbalancedExport(), calls.unbalancedBytes()));
  }
  return results;
}

void PrintJson(FILE* out, const ExportResults& results) {
  std::string json = "{";
  auto add = [&json](const std::string& key, const std::string& value) {
    json += (json.size() > 1 ? ",\"" : "\"") + key + "\":" + value;
  };
  for (uint32_t row = 0; row < kExportCount; ++row) {
    const ExportRow& e = kExports[row];
    const ExportResult& r = results.rows[row];
    if (!r.answered) continue;
    switch (e.kind) {
      case ExportKind::kUnsigned:
        add(e.name, Format("%u", r.number));
        break;
      case ExportKind::kSigned:
        add(e.name, Format("%d", static_cast<int32_t>(r.number)));
        break;
      case ExportKind::kText:
        add(e.name, JsonString(r.texts[0]));
        break;
      case ExportKind::kTextWithSuffixes:
        add(e.name, JsonString(r.texts[0]));
        add(std::string(e.name) + kWithSuffixes, JsonString(r.texts[1]));
        break;
    }
  }
  std::fprintf(out, "%s}\n", json.c_str());
  std::fflush(out);
}

}  // namespace tarnel::hosts
