#include "report.h"

#include <cstdarg>
#include <cstdio>

#include "record/decoding.h"
#include "naming/processor_name.h"
#include "platform/real_machine.h"
#include "report_keys.h"
#include "speed/speed.h"
#include "tarnelcpu.h"

namespace tarnel::tool {

namespace {

constexpr uint32_t kVendorBufferSize = 16;  // 12 characters and NULs
// Room for the longest name with both suffixes (48 + 16 characters) and more.
constexpr uint32_t kNameBufferSize = 128;

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  char buffer[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  if (length < 0) return {};
  return std::string(buffer, static_cast<size_t>(length) < sizeof buffer ? static_cast<size_t>(length)
                                                                          : sizeof buffer - 1);
}

// One "label  value" line of the human report.
std::string Line(std::string_view label, std::string_view value) {
  constexpr size_t kLabelWidth = 15;
  std::string line(label);
  line.append(label.size() < kLabelWidth ? kLabelWidth - label.size() : 1, ' ');
  line.append(value);
  line.push_back('\n');
  return line;
}

// Quoted, so that the blanks some brand strings begin or end with show.
std::string Quoted(const std::string& text) { return '"' + Printable(text) + '"'; }
std::string NameOrNone(const std::string& name) { return name.empty() ? "(none)" : Quoted(name); }

// Builds one JSON object in the order the keys are added: a key a line, or
// all on one line (a line of JSON Lines).
class JsonObject {
 public:
  explicit JsonObject(bool oneLine = false) : oneLine_(oneLine) {}

  void AddString(std::string_view key, std::string_view value) {
    StartMember(key);
    AppendJsonString(text_, value);
  }
  void AddUnsigned(std::string_view key, uint32_t value) {
    StartMember(key);
    text_ += Format("%u", static_cast<unsigned>(value));
  }
  void AddSigned(std::string_view key, int32_t value) {
    StartMember(key);
    text_ += Format("%d", static_cast<int>(value));
  }
  std::string Finish() const { return text_ + (oneLine_ || text_.size() == 1 ? "}\n" : "\n}\n"); }

 private:
  void StartMember(std::string_view key) {
    if (oneLine_) {
      if (text_.size() > 1) text_ += ", ";
    } else {
      text_ += text_.size() > 1 ? ",\n  " : "\n  ";
    }
    AppendJsonString(text_, key);
    text_ += ": ";
  }

  bool oneLine_;
  std::string text_ = "{";
};

void AddExports(JsonObject& json, const ExportResults& results) {
  using report::kKeys;
  json.AddString(kKeys[report::kVendor], results.vendor);
  json.AddUnsigned(kKeys[report::kSignature], results.signature);
  json.AddUnsigned(kKeys[report::kType], results.type);
  json.AddUnsigned(kKeys[report::kFamily], results.family);
  json.AddUnsigned(kKeys[report::kModel], results.model);
  json.AddUnsigned(kKeys[report::kStepping], results.stepping);
  json.AddUnsigned(kKeys[report::kFeatures], results.features);
  json.AddUnsigned(kKeys[report::kMmx], results.mmx);
  json.AddUnsigned(kKeys[report::k3DNow], results.threeDNow);
  json.AddString(kKeys[report::kName], results.name);
  json.AddString(kKeys[report::kNameWithSuffixes], results.nameWithSuffixes);
  json.AddSigned(kKeys[report::kSpeed], results.speed);
  json.AddUnsigned(kKeys[report::kSignatureModelField], ModelOf(results.signature));
  json.AddUnsigned(kKeys[report::kSchemaVersion], kSchemaVersion);
}

}  // namespace

ExportResults CallExports() {
  ExportResults results;
  char vendor[kVendorBufferSize + 1] = {};  // the extra byte keeps it terminated
  CPU_GetVendor(vendor, kVendorBufferSize);
  results.vendor = vendor;
  results.signature = CPU_GetProcessorSignature();
  results.type = CPU_GetProcessorType();
  results.family = CPU_GetProcessorFamily();
  results.model = CPU_GetProcessorModel();
  results.stepping = CPU_GetProcessorStepping();
  results.features = CPU_GetProcessorFeatures();
  results.mmx = CPU_GetMMXSupport();
  results.threeDNow = CPU_Get3DNowSupport();
  char name[kNameBufferSize + 1] = {};
  if (CPU_GetProcessorName(name, kNameBufferSize, 0) == 1) results.name = name;
  char suffixed[kNameBufferSize + 1] = {};
  if (CPU_GetProcessorName(suffixed, kNameBufferSize, 1) == 1) results.nameWithSuffixes = suffixed;
  results.speed = CPU_GetProcessorSpeed();
  return results;
}

std::string HexWord(uint32_t value) { return Format("0x%08X", static_cast<unsigned>(value)); }

ExportResults ResultsOf(const ProcessorRecord& record, Machine& machine) {
  ExportResults results;
  char vendor[kVendorBufferSize + 1] = {};  // the extra byte keeps it terminated
  GetVendor(record, vendor, kVendorBufferSize);
  results.vendor = vendor;
  results.signature = GetProcessorSignature(record);
  results.type = GetProcessorType(record);
  results.family = GetProcessorFamily(record);
  results.model = GetProcessorFamily(record);  // as CPU_GetProcessorModel, which shares the family's entry
  results.stepping = GetProcessorStepping(record);
  results.features = GetProcessorFeatures(record);
  results.mmx = GetMMXSupport(record);
  results.threeDNow = Get3DNowSupport(record);
  char name[kNameBufferSize + 1] = {};
  if (GetProcessorName(record, name, kNameBufferSize, 0) == 1) results.name = name;
  char suffixed[kNameBufferSize + 1] = {};
  if (GetProcessorName(record, suffixed, kNameBufferSize, 1) == 1) results.nameWithSuffixes = suffixed;
  SpeedCache cache{0};
  results.speed = GetProcessorSpeed(record, machine, cache);
  return results;
}

std::string ExportsAsText(const ExportResults& results, std::string_view source, bool hasCpuid) {
  std::string text;
  text += Line("Source", source);
  text += Line("Vendor", hasCpuid ? Quoted(results.vendor) : "(none: no CPUID)");
  text += Line("Signature", HexWord(results.signature) +
                                Format("  type %u, family %u, model %u, stepping %u", results.type, results.family,
                                       ModelOf(results.signature), results.stepping));
  text += Line("Features", HexWord(results.features) + "  MMX " + HexWord(results.mmx) + ", 3DNow! " +
                               HexWord(results.threeDNow));
  text += Line("Name", NameOrNone(results.name));
  text += Line("With suffixes", NameOrNone(results.nameWithSuffixes));
  text += Line("Speed", results.speed == 0 ? "unknown" : Format("%d MHz", static_cast<int>(results.speed)));
  return text;
}

std::string ExportsAsJson(const ExportResults& results) {
  JsonObject json;
  AddExports(json, results);
  return json.Finish();
}

std::string ExportsAsJsonLine(const ExportResults& results, std::string_view source) {
  JsonObject json(true);
  json.AddString(report::kSourceKey, source);
  AddExports(json, results);
  return json.Finish();
}

std::string VersionAsJson(std::string_view version) {
  JsonObject json;
  json.AddString("tarnelcpu", version);
  return json.Finish();
}

Measurement MeasureThisProcessor() {
  Measurement measurement;
  measurement.family = CPU_GetProcessorFamily();
  measurement.features = CPU_GetProcessorFeatures();
  measurement.freq = MeasureFrequency(realMachine, measurement.family, measurement.features);
  measurement.speed = NormalizeSpeed(static_cast<int32_t>(measurement.freq.normFreq));
  return measurement;
}

std::string MeasurementAsText(const Measurement& measurement) {
  const FreqInfo& freq = measurement.freq;
  std::string text;
  text += Line("Family", Format("%u", measurement.family));
  text += Line("Features", HexWord(measurement.features));
  text += Line("cycles", Format("%u", freq.cycles));
  text += Line("micros", Format("%u", freq.micros));
  text += Line("rawFreq", Format("%u MHz", freq.rawFreq));
  text += Line("normFreq", Format("%u MHz", freq.normFreq));
  text += Line("Speed", measurement.speed == 0 ? "unknown (nothing was measured)"
                                               : Format("%d MHz", static_cast<int>(measurement.speed)));
  return text;
}

std::string MeasurementAsJson(const Measurement& measurement) {
  JsonObject json;
  json.AddUnsigned("family", measurement.family);
  json.AddUnsigned("features", measurement.features);
  json.AddUnsigned("cycles", measurement.freq.cycles);
  json.AddUnsigned("micros", measurement.freq.micros);
  json.AddUnsigned("rawFreq", measurement.freq.rawFreq);
  json.AddUnsigned("normFreq", measurement.freq.normFreq);
  json.AddSigned("NormalizeSpeed", measurement.speed);
  return json.Finish();
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte >= kFirstPrintable && byte <= kLastPrintable) {
      out.push_back(c);
    } else {
      // Control bytes, DEL, and bytes above 0x7F as the Latin-1 code point.
      out += Format("\\u%04x", static_cast<unsigned>(byte));
    }
  }
  out.push_back('"');
}

std::string Printable(std::string_view text) {
  std::string printable;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // The backslash is escaped too, so that every \x in the report starts an escape.
    if (byte >= kFirstPrintable && byte <= kLastPrintable && byte != '\\') {
      printable.push_back(c);
    } else {
      printable += Format("\\x%02X", static_cast<unsigned>(byte));
    }
  }
  return printable;
}

}  // namespace tarnel::tool
