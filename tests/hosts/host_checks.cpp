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
  results->signature = calls.Unsigned(TARNELCPU_ORDINAL_GET_PROCESSOR_SIGNATURE);
  results->features = calls.Unsigned(TARNELCPU_ORDINAL_GET_PROCESSOR_FEATURES);
  results->type = calls.Unsigned(TARNELCPU_ORDINAL_GET_PROCESSOR_TYPE);
  results->family = calls.Unsigned(TARNELCPU_ORDINAL_GET_PROCESSOR_FAMILY);
  results->model = calls.Unsigned(TARNELCPU_ORDINAL_GET_PROCESSOR_MODEL);
  results->stepping = calls.Unsigned(TARNELCPU_ORDINAL_GET_PROCESSOR_STEPPING);
  results->mmx = calls.Unsigned(TARNELCPU_ORDINAL_GET_MMX_SUPPORT);
  results->threeDNow = calls.Unsigned(TARNELCPU_ORDINAL_GET_3DNOW_SUPPORT);

  const uint32_t type = Field(host.signature, kTypeShift);
  const uint32_t family = Field(host.signature, kFamilyShift);
  const uint32_t stepping = Field(host.signature, kSteppingShift);
  const uint32_t mmx = host.features & kMmxBit;
  const uint32_t threeDNow = host.extFeatures & k3DNowBit;  // 0 when the extended leaves are not read
  struct Case {
    const char* what;
    uint32_t got;
    uint32_t expected;
  };
  // what                                                            got                  expected
  const Case cases[] = {
      {"CPU_GetProcessorSignature is EAX of leaf 1",                     results->signature,  host.signature},
      {"CPU_GetProcessorFeatures is EDX of leaf 1",                      results->features,   host.features},
      {"CPU_GetProcessorType is bits 15-12",                             results->type,       type},
      {"CPU_GetProcessorFamily is bits 11-8",                            results->family,     family},
      {"CPU_GetProcessorModel returns the family, not the model field",  results->model,      family},
      {"CPU_GetProcessorStepping is bits 3-0",                           results->stepping,   stepping},
      {"CPU_GetMMXSupport is the masked MMX bit",                        results->mmx,        mmx},
      {"CPU_Get3DNowSupport is the masked 3DNow! bit",                   results->threeDNow,  threeDNow},
  };
  for (const Case& c : cases) {
    report.Check(c.got == c.expected, c.what, "got " + Hex(c.got) + ", expected " + Hex(c.expected));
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
    char* returned = calls.GetVendor(buffer.data(), length);
    const std::string expected = BoundedCopyOf(host.vendor, length);
    report.Check(returned == buffer.data() && buffer.Written() == expected && buffer.GuardIntact(),
                 Format("CPU_GetVendor(buffer, %2u) = buffer, %s", length, Quoted(expected).c_str()),
                 BufferFaults(buffer, expected, returned == buffer.data()));
  }
  report.Check(calls.GetVendor(nullptr, 16) == nullptr, "CPU_GetVendor(NULL, 16) returns NULL");
  report.Check(calls.GetVendor(nullptr, 0) == nullptr, "CPU_GetVendor(NULL, 0) returns NULL");

  char vendor[13] = {};
  calls.GetVendor(vendor, sizeof vendor);
  results->vendor = TextIn(vendor, sizeof vendor);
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
  const int32_t result = calls.GetProcessorName(buffer.data(), kWholeNameLength, 0);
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
      const int32_t result = calls.GetProcessorName(buffer.data(), length, addSuffixes);
      // With no name the buffer keeps its fill.
      const std::string expected =
          expectedResult == 1 ? BoundedCopyOf(text, length) : std::string(length, GuardedBuffer::kFill);
      report.Check(result == expectedResult && buffer.Written() == expected && buffer.GuardIntact(),
                   Format("CPU_GetProcessorName(buffer, %3u, %d) = %d, %s", length, addSuffixes, expectedResult,
                          Quoted(expected).c_str()),
                   BufferFaults(buffer, expected, result == expectedResult, Format("result %d", result)));
      if (length == kWholeNameLength) {
        (addSuffixes != 0 ? results->nameWithSuffixes : results->name) = TextIn(buffer.data(), length);
      }
    }
    report.Check(calls.GetProcessorName(nullptr, kWholeNameLength, addSuffixes) == 0,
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
  const int32_t speed = calls.GetProcessorSpeed();
  const RecordedSpeed after = readRecordedSpeed();  // a record that changed meanwhile allows either answer
  results->speed = speed;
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
  const int32_t again = calls.GetProcessorSpeed();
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

}  // namespace

bool CheckEntryPoints(const ResolvedExports& exports, Report& report) {
  std::set<const void*> distinct;
  bool allFound = true;
  for (const ExportName& e : kExportNames) {
    allFound = allFound && exports.byOrdinal[e.ordinal] != nullptr;
    distinct.insert(exports.byOrdinal[e.ordinal]);
  }
  report.Check(allFound, "all eleven exports found");
  if (!allFound) return false;
  report.Check(exports.byOrdinal[TARNELCPU_ORDINAL_GET_PROCESSOR_FAMILY] ==
                   exports.byOrdinal[TARNELCPU_ORDINAL_GET_PROCESSOR_MODEL],
               "CPU_GetProcessorFamily and CPU_GetProcessorModel share one entry point");
  report.Check(distinct.size() == kExportCount - 1, "ten distinct entry points",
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
  if (ExportCalls::ChecksStack()) {
    report.Check(calls.unbalancedOrdinal() == 0, "every export leaves the arguments for the caller to remove",
                 Format("ordinal %u removed %d bytes itself", calls.unbalancedOrdinal(), calls.unbalancedBytes()));
  }
  return results;
}

void PrintJson(FILE* out, const ExportResults& r) {
  using report::kKeys;
  const std::string members[] = {
      Format("\"%s\":%s", kKeys[report::kVendor], JsonString(r.vendor).c_str()),
      Format("\"%s\":%u", kKeys[report::kSignature], r.signature),
      Format("\"%s\":%u", kKeys[report::kType], r.type),
      Format("\"%s\":%u", kKeys[report::kFamily], r.family),
      Format("\"%s\":%u", kKeys[report::kModel], r.model),
      Format("\"%s\":%u", kKeys[report::kStepping], r.stepping),
      Format("\"%s\":%u", kKeys[report::kFeatures], r.features),
      Format("\"%s\":%u", kKeys[report::kMmx], r.mmx),
      Format("\"%s\":%u", kKeys[report::k3DNow], r.threeDNow),
      Format("\"%s\":%s", kKeys[report::kName], JsonString(r.name).c_str()),
      Format("\"%s\":%s", kKeys[report::kNameWithSuffixes], JsonString(r.nameWithSuffixes).c_str()),
      Format("\"%s\":%d", kKeys[report::kSpeed], r.speed),
  };
  std::string json = "{";
  for (const std::string& member : members) json += (json.size() > 1 ? "," : "") + member;
  std::fprintf(out, "%s}\n", json.c_str());
  std::fflush(out);
}

}  // namespace tarnel::hosts
