#include "explain/explanation.h"

#include "capture/cpuid_recorder.h"
#include "report/say.h"
#include "identify/decoding.h"
#include "platform/os_vocabulary.h"
#include "report/escape.h"
#include "report/text.h"

namespace tarnel::tool {

namespace {

constexpr uint8_t kEax = 0, kEbx = 1, kEcx = 2, kEdx = 3;
constexpr const char* kRegisterNames[] = {"EAX", "EBX", "ECX", "EDX"};
constexpr uint32_t kFeaturesLeaf = 1;
constexpr uint32_t kDescriptorLeaf = 2;
constexpr uint32_t kExtendedFeaturesLeaf = 0x80000001;
constexpr uint32_t kFirstBrandLeaf = 0x80000002;
constexpr uint32_t kLastBrandLeaf = 0x80000004;
constexpr uint32_t kOverDriveType = 1;

// The bits the reasons cite, as lists: each cited with one call.
constexpr Citation kVendorBits[] = {{0, kEbx}, {0, kEdx}, {0, kEcx}};
constexpr Citation kFamilyAndModelBits[] = {{kFeaturesLeaf, kEax, 11, 8}, {kFeaturesLeaf, kEax, 7, 4}};
constexpr Citation kDescriptorBits[] = {{kDescriptorLeaf, kEax}, {kDescriptorLeaf, kEbx}, {kDescriptorLeaf, kEcx},
                                        {kDescriptorLeaf, kEdx}};
constexpr Citation kBrandBits[] = {
    {kFirstBrandLeaf, kEax},     {kFirstBrandLeaf, kEbx},     {kFirstBrandLeaf, kEcx},     {kFirstBrandLeaf, kEdx},
    {kFirstBrandLeaf + 1, kEax}, {kFirstBrandLeaf + 1, kEbx}, {kFirstBrandLeaf + 1, kEcx}, {kFirstBrandLeaf + 1, kEdx},
    {kLastBrandLeaf, kEax},      {kLastBrandLeaf, kEbx},      {kLastBrandLeaf, kEcx},      {kLastBrandLeaf, kEdx},
};
constexpr Citation kBrandLeaves[] = {{kFirstBrandLeaf, kEax}, {kFirstBrandLeaf + 1, kEax}, {kLastBrandLeaf, kEax}};
constexpr Citation kSuffixBits[] = {{kFeaturesLeaf, kEax, 15, 12}, {kFeaturesLeaf, kEdx, 23, 23}};
constexpr Citation k3DNowBits[] = {{kExtendedFeaturesLeaf, kEdx, 31, 31}};

template <size_t N>
void Cite(Array<Citation>& to, const Citation (&bits)[N]) {
  to.AppendAll(bits, N);
}

// The names Windows gives the value types a speed can have; by type number.
constexpr const char* kTypeNames[] = {
    "REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD", "REG_DWORD_BIG_ENDIAN", "REG_LINK",
    "REG_MULTI_SZ", "REG_RESOURCE_LIST", "REG_FULL_RESOURCE_DESCRIPTOR", "REG_RESOURCE_REQUIREMENTS_LIST",
    "REG_QWORD",
};
static_assert(sizeof kTypeNames / sizeof kTypeNames[0] == kRegQword + 1);

// " EAX[11:8]", " EAX" for the whole register.
void AppendRegister(TextBuffer& out, const Citation& c) {
  Say(out, " %s", kRegisterNames[c.reg]);
  if (c.high == 31 && c.low == 0) return;
  Say(out, c.low == c.high ? "[%u]" : "[%u:%u]", c.high, c.low);
}

// "leaf 0x00000000 EBX EDX ECX, leaf 0x00000001 EAX[11:8]": each leaf named
// once for its registers in a row.
void AppendCitations(TextBuffer& out, const Array<Citation>& citations) {
  for (size_t i = 0; i < citations.Size(); ++i) {
    if (i == 0 || citations[i - 1].leaf != citations[i].leaf) Say(out, i == 0 ? "leaf %x" : ", leaf %x", citations[i].leaf);
    AppendRegister(out, citations[i]);
  }
}

// ["0x00000001 EAX[11:8]", ...]
void AppendCitationArray(TextBuffer& out, const Array<Citation>& citations) {
  out.Append('[');
  TextBuffer one;
  for (size_t i = 0; i < citations.Size(); ++i) {
    one.Clear();
    AppendHexWord(one, citations[i].leaf);
    AppendRegister(one, citations[i]);
    if (i > 0) out.Append(", ");
    AppendJsonString(out, one.View());
  }
  out.Append(']');
}

class Builder {
 public:
  Builder(const ProcessorRecord& record, const PassTrail& pass, const SpeedTrail& speed, const ClockRecorder& clock,
          LeafLookup& holds, const char* holder, const char* registryNote, Explanation& explanation)
      : record_(record), pass_(pass), speed_(speed), clock_(clock), holds_(holds), holder_(holder),
        registryNote_(registryNote), out_(explanation) {}

  void Build() {
    noCpuid_ = pass_.steps.Has(PassStep::kNoCpuid80386) || pass_.steps.Has(PassStep::kNoCpuid80486);
    leaf1_ = pass_.steps.Has(PassStep::kLeaf1Read);
    out_.hasSignature = leaf1_;
    out_.effectiveFamily = EffectiveFamilyOf(record_.signature);
    out_.effectiveModel = EffectiveModelOf(record_.signature);
    Vendor();
    Leaf1Value(kSignatureRow, 31, 0, "the signature as the processor gave it");
    Leaf1Value(kTypeRow, 15, 12, "the type field (1: an OverDrive processor)");
    Family();
    Model();
    Leaf1Value(kSteppingRow, 3, 0, "the stepping field");
    Leaf1Value(kFeaturesRow, 31, 0, "the feature flags as the processor gave them", kEdx);
    Leaf1Value(kMmxRow, 23, 23, "the MMX bit in place", kEdx);
    ThreeDNow();
    Name();
    NameWithSuffixes();
    Speed();
  }

 private:
  Reason& R(uint32_t row, int32_t addSuffixes = 0) { return out_.reasons[RowKey(row, addSuffixes)]; }
  const char* Vendor12() const { return record_.vendor; }

  // Why leaf 1 gave nothing: no CPUID (and the signature the pass made), or
  // a maximum below 1.
  void WhyNoLeaf1(TextBuffer& why) {
    if (noCpuid_) {
      Say(why, pass_.steps.Has(PassStep::kNoCpuid80386)
                   ? "no CPUID (the EFLAGS ID bit cannot be changed), nor AC: an 80386, signature 0x300"
                   : "no CPUID (the EFLAGS ID bit cannot be changed), but AC can: an 80486, signature 0x400");
    } else {
      Say(why, "leaf 1 not read: leaf 0's maximum is %d", record_.maxLevel);
    }
  }

  void Leaf1Value(uint32_t row, uint8_t high, uint8_t low, const char* what, uint8_t reg = kEax) {
    Reason& reason = R(row);
    Say(reason.why, "%s", what);
    if (leaf1_) {
      reason.from.Append(Citation{kFeaturesLeaf, reg, high, low});
    } else {
      WhyNoLeaf1(reason.why.Append("; "));
    }
  }

  void Vendor() {
    Reason& reason = R(kVendorRow);
    if (noCpuid_) {
      Say(reason.why, "no CPUID (the EFLAGS ID bit cannot be changed): no vendor");
      return;
    }
    Cite(reason.from, kVendorBits);
    const VendorRow* row = pass_.vendor;
    if (row == nullptr) {
      Say(reason.why, "no row of the vendor table: no extended leaves asked, never measured, named by the family alone");
    } else {
      Say(reason.why, "the vendor table's row %q: extended leaves %s, clock %s", row->vendor,
          row->readsExtendedLeaves ? "asked" : "never asked", row->measuredForSpeed ? "measured" : "never measured");
    }
  }

  void Family() {
    Leaf1Value(kFamilyRow, 11, 8, "the base family field");
    if (!leaf1_) return;
    Say(R(kFamilyRow).why, "; today's software: family %u (%s)", out_.effectiveFamily,
        GetProcessorFamily(record_) == 0xF ? "15 + the extended family EAX[27:20]"
                                           : "it adds the extended family EAX[27:20] to 15 only");
  }

  void Model() {
    Reason& reason = R(kModelRow);
    Say(reason.why, "%s shares the entry point of %s: the family again", kExports[kModelRow].name,
        kExports[EntryRowOf(kModelRow)].name);
    if (!leaf1_) {
      WhyNoLeaf1(reason.why.Append("; "));
      return;
    }
    reason.from.Append(kFamilyAndModelBits[0]);
    const uint32_t family = GetProcessorFamily(record_);
    Say(reason.why, "; the model field EAX[7:4] is %u; today's software: model %u (%s)", GetProcessorModel(record_),
        out_.effectiveModel,
        family == 6 || family == 0xF ? "with the extended model EAX[19:16] above it"
                                     : "the extended model EAX[19:16] only for families 6 and 15");
  }

  // Why the extended leaves were not read.
  void WhyNoExtended(TextBuffer& why, uint32_t needed) {
    if (pass_.steps.Has(PassStep::kExtendedNotAsked)) {
      Say(why, "%q is never asked for extended leaves (the vendor table)", Vendor12());
    } else {
      Say(why, "the extended maximum %x is below %x", record_.maxExtLevel, needed);
    }
  }

  void ThreeDNow() {
    Reason& reason = R(k3DNowRow);
    Say(reason.why, "the 3DNow! bit in place");
    if (pass_.steps.Has(PassStep::kExtendedFeaturesRead)) {
      Cite(reason.from, k3DNowBits);
      return;
    }
    if (noCpuid_) {
      WhyNoLeaf1(reason.why.Append("; "));
      return;
    }
    Cite(reason.unread, k3DNowBits);
    WhyNoExtended(reason.why.Append("; leaf 0x80000001 not read: "), kExtendedFeaturesLeaf);
    CpuidRegisters held;
    if (holds_.Find(kExtendedFeaturesLeaf, held)) {
      Say(reason.why, "; %s holds it %s", holder_, (held.edx & k3DNowBit) != 0 ? "set" : "clear");
    }
  }

  // The brand the processor holds in the leaves the pass did not read.
  void WhyNotTheBrand(TextBuffer& why) {
    char brand[49] = {};
    CpuidRegisters r;
    for (uint32_t leaf = kFirstBrandLeaf; leaf <= kLastBrandLeaf; ++leaf) {
      if (!holds_.Find(leaf, r)) return;
      char* slot = brand + 16 * (leaf - kFirstBrandLeaf);
      for (uint32_t value : {r.eax, r.ebx, r.ecx, r.edx}) {
        for (int shift = 0; shift < 32; shift += 8) *slot++ = static_cast<char>(value >> shift);
      }
    }
    if (brand[0] != '\0') Say(why, "; the brand string %s holds, %q, is not read", holder_, brand);
  }

  // The name table's row that chose the name.
  void WhichRow(TextBuffer& why) {
    const VendorRow* vendor = pass_.nameVendor;
    Say(why, "; the names of %s, family %u model %u: ", vendor != nullptr ? vendor->vendor : "other vendors",
        GetProcessorFamily(record_), GetProcessorModel(record_));
    const NameRow* row = pass_.nameRow;
    if (row == nullptr) {
      Say(why, vendor != nullptr ? "no row, so the generic %q" : "no row, so no name", vendor != nullptr ? vendor->genericName : "");
      return;
    }
    Say(why, "the row of families %u-%u, models %u-%u", row->firstFamily, row->lastFamily, row->firstModel,
        row->lastModel);
    if (row->kind != NameKind::kByDescriptor) {
      Say(why, row->kind == NameKind::kText ? ", %q" : ", the format %q", row->text);
      return;
    }
    const DescriptorName* choice = pass_.nameDescriptor;
    Say(why, ", by the descriptor bytes of leaf 2 (%d): ", record_.descriptorCount);
    if (choice == nullptr) {
      Say(why, "none of the row's, so the generic %q", vendor->genericName);
    } else if (choice->descriptor == kOtherwise) {
      Say(why, "none before, so %q", choice->text);
    } else {
      Say(why, "descriptor %b present, so %q", static_cast<uint32_t>(choice->descriptor), choice->text);
    }
  }

  void Name() {
    Reason& reason = R(kNameRow);
    if (pass_.steps.Has(PassStep::kNameFromBrand)) {
      Cite(reason.from, kBrandBits);
      Say(reason.why, "the brand string as the processor gave it, blanks and all, to its first NUL");
      return;
    }
    if (noCpuid_) {
      WhyNoLeaf1(reason.why);
    } else {
      Cite(reason.from, kVendorBits);
      if (leaf1_) Cite(reason.from, kFamilyAndModelBits);
      if (pass_.descriptorsTried) Cite(reason.from, kDescriptorBits);
      if (pass_.steps.Has(PassStep::kBrandRead)) {
        Say(reason.why, "the brand string begins with a NUL");
      } else {
        Cite(reason.unread, kBrandLeaves);
        WhyNoExtended(reason.why.Append("no brand string: "), kLastBrandLeaf);
        WhyNotTheBrand(reason.why);
      }
    }
    WhichRow(reason.why);
  }

  void NameWithSuffixes() {
    Reason& reason = R(kNameRow, 1);
    if (record_.name[0] == '\0') {
      Say(reason.why, "no name: the export gives 0");
      return;
    }
    if (leaf1_) Cite(reason.from, kSuffixBits);
    const uint32_t type = GetProcessorType(record_);
    Say(reason.why, "the name; %s type %u; %s", type == kOverDriveType ? "\" Overdrive\" for" : "no \" Overdrive\" for",
        type, GetMMXSupport(record_) != 0 ? "\" (MMX)\" for the MMX bit" : "no \" (MMX)\": no MMX bit");
  }

  void WhyRegistry(TextBuffer& why, const RegistryReading& reading, bool first) {
    if (!reading.opened) {
      Say(why, first ? "no key HKEY_LOCAL_MACHINE\\%s" : "no key", kProcessorZeroKeyPath);
    } else if (reading.queryCount == 0) {
      Say(why, "no value");
    }
    for (uint32_t i = 0; i < reading.queryCount; ++i) {
      const RegistryQuery& q = reading.queries[i];
      Say(why, i == 0 ? "value %q" : ", %q", q.valueName);
      if (!q.succeeded) {
        Say(why, " not read");
      } else {
        Say(why, " (%s, %u bytes) ", q.type <= kRegQword ? kTypeNames[q.type] : "of another type", q.size);
        Say(why, q.holdsNumber ? "holds %d" : "holds no number", q.number);
      }
    }
    if (first && registryNote_[0] != '\0') Say(why, " (%s)", registryNote_);
  }

  static bool GaveSpeed(const RegistryReading& reading) {
    return reading.queryCount > 0 && reading.queries[reading.queryCount - 1].holdsNumber;
  }

  void WhyMeasured(TextBuffer& why) {
    static constexpr const char* kMethods[] = {
        "the time-stamp counter (leaf 1 EDX[4])",
        "the timing loop of the family, no time-stamp counter being there",
        "nothing: no time-stamp counter, and the timing loop has no clock count for the family",
    };
    Say(why, "; measured by %s", kMethods[static_cast<uint32_t>(speed_.method)]);
    if (speed_.method == MeasureMethod::kNone) return;
    if (clock_.asked && !clock_.answered) {
      Say(why, ", but the performance counter's frequency query failed: nothing measured");
      return;
    }
    Say(why, " against the performance counter of %u counts a second", static_cast<uint32_t>(clock_.frequency));
    const FreqInfo& f = speed_.measured;
    if (f.cycles == 0 && f.micros == 0) {
      Say(why, ": nothing measured");
    } else {
      Say(why, ": %u cycles in %u us, rawFreq %u, normFreq %u", f.cycles, f.micros, f.rawFreq, f.normFreq);
    }
  }

  void Speed() {
    TextBuffer& why = R(kSpeedRow).why;
    if (speed_.cached) {
      Say(why, "found before and kept");
      return;
    }
    if (speed_.readingCount > 0) WhyRegistry(why, speed_.readings[0], true);
    if (speed_.steps.Has(SpeedStep::kNotMeasured)) {
      Say(why, speed_.vendor == nullptr ? "; %q has no row, so its clock is never measured"
                                        : "; %q's clock is never measured", Vendor12());
    } else if (speed_.steps.Has(SpeedStep::kMeasured)) {
      Say(why, "; %q's clock is measured; the registry again: ", Vendor12());
      if (speed_.readingCount > 1) WhyRegistry(why, speed_.readings[1], false);
      if (speed_.readingCount < 2 || !GaveSpeed(speed_.readings[1])) WhyMeasured(why);
    }
    if (!speed_.normalizedTold) return;
    if (speed_.normalizedFrom <= 0) {
      Say(why, "; %d gives 0", speed_.normalizedFrom);
    } else if (speed_.tolerance == 0) {
      Say(why, "; %d kept: no marketed speed within tolerance", speed_.normalizedFrom);
    } else {
      Say(why, "; %d normalised to the marketed %d (within %u.%u%%)", speed_.normalizedFrom, speed_.normalizedTo,
          speed_.tolerance / 10, speed_.tolerance % 10);
    }
  }

  const ProcessorRecord& record_;
  const PassTrail& pass_;
  const SpeedTrail& speed_;
  const ClockRecorder& clock_;
  LeafLookup& holds_;
  const char* holder_;
  const char* registryNote_;
  Explanation& out_;
  bool noCpuid_ = false;
  bool leaf1_ = false;
};

// The bit fields in hexadecimal, as the report shows them; the fields of the
// signature and the speed in decimal; texts in quotes.
void AppendValue(TextBuffer& out, uint32_t row, const ReportValue& value) {
  if (kExports[row].kind == ExportKind::kText || kExports[row].kind == ExportKind::kTextWithSuffixes) {
    Say(out, "%q", value.text.c_str());
  } else if (row == kSignatureRow || row == kFeaturesRow || row == kMmxRow || row == k3DNowRow) {
    Say(out, "%x", value.number);
  } else {
    if (kExports[row].kind == ExportKind::kSigned) {
      Say(out, "%d", static_cast<int32_t>(value.number));
    } else {
      Say(out, "%u", value.number);
    }
  }
}

// "  Vendor", "  Signature", "  MMX", "  Name with suffixes": the export's
// name without "CPU_Get", "Processor" and "Support", two columns in, under
// the Why line.
void AppendLabel(TextBuffer& out, const ExportKey& key) {
  TextView name = kExports[key.row].name;
  for (TextView prefix : {TextView("CPU_Get"), TextView("Processor")}) {
    if (name.StartsWith(prefix)) name.DropFront(prefix.size());
  }
  const size_t support = name.Find("Support");
  if (support != TextView::kNotFound) name = name.Part(0, support);
  TextBuffer label("  ");
  label.Append(name);
  if (key.addSuffixes != 0) label.Append(" with suffixes");
  Label(out, label.View());
}

// Each in a frame of its own, so that none holds both the record and the
// report it returns on the way (a frame of the Windows tool must stay below
// a page: there is no stack probe).
[[gnu::noinline]] void DetectTracedInto(ExplainedProcessor& explained, CpuidSource& processor, PassTrail& pass) {
  CpuidRecorder recorder(processor);
  explained.record = DetectWithTrail(recorder, pass);
  explained.explanation.executed.AppendAll(recorder.Executions().begin(), recorder.Executions().Size());
}

[[gnu::noinline]] void ReportInto(ExplainedProcessor& explained, const Machine& machine, SpeedCache& cache) {
  explained.report = ReportFromRecord(explained.record, machine, cache);
}

}  // namespace

void ExplainProcessor(ExplainedProcessor& explained, CpuidSource& processor, const Machine& machine,
                      LeafLookup& holds, const char* holder, const char* registryNote) {
  PassTrail pass;
  SpeedTrail speed;
  ClockRecorder clock(machine.clock);
  Explanation& explanation = explained.explanation;
  for (Reason& reason : explanation.reasons) {
    reason.from.Clear();
    reason.unread.Clear();
    reason.why.Clear();
  }
  explanation.executed.Clear();
  DetectTracedInto(explained, processor, pass);
  SpeedCache cache{0};
  GetProcessorSpeedWithTrail(explained.record, machine.registry, clock, machine.scheduler, cache, speed);
  ReportInto(explained, machine, cache);
  Builder(explained.record, pass, speed, clock, holds, holder, registryNote, explained.explanation).Build();
}

void AppendClosedBoxText(TextBuffer& out) {
  Say(Label(out, "Why"), "the library is a closed box: its exports answered, and nothing tells how\n");
}

void AddClosedBoxJson(JsonObject& json) { json.AddMember("explanation").Append("{\"closedBox\": true}"); }

void AppendExplanationText(TextBuffer& out, const Explanation& explanation, const ReportValues& report) {
  Say(Label(out, "Why"), "each value, the bits it came from, and the rule or row that chose it:\n");
  for (uint32_t key = 0; key < kExportKeyCount; ++key) {
    const ExportKey& exportKey = kExportKeys.keys[key];
    const ReportValue& value = report.values[key];
    if (!value.answered) continue;
    const Reason& reason = explanation.reasons[key];
    AppendLabel(out, exportKey);
    AppendValue(out, exportKey.row, value);
    if (!reason.from.Empty()) AppendCitations(out.Append(" from "), reason.from);
    Say(out, ": %s\n", reason.why.c_str());
  }
}

void AddExplanationJson(JsonObject& json, const Explanation& explanation, const ReportValues& report) {
  TextBuffer value;
  const char* separator = "{";
  for (uint32_t key = 0; key < kExportKeyCount; ++key) {
    const ExportKey& exportKey = kExportKeys.keys[key];
    const ReportValue& answer = report.values[key];
    if (!answer.answered) continue;
    const Reason& reason = explanation.reasons[key];
    Say(value, "%s\"%s%s\": {\"value\": ", separator, kExports[exportKey.row].name,
        exportKey.addSuffixes != 0 ? kWithSuffixes : "");
    switch (kExports[exportKey.row].kind) {
      case ExportKind::kUnsigned:
        Say(value, "%u", answer.number);
        break;
      case ExportKind::kSigned:
        Say(value, "%d", static_cast<int32_t>(answer.number));
        break;
      case ExportKind::kText:
      case ExportKind::kTextWithSuffixes:
        Say(value, "%j", answer.text.c_str());
        break;
    }
    AppendCitationArray(Say(value, ", \"from\": "), reason.from);
    AppendCitationArray(Say(value, ", \"notRead\": "), reason.unread);
    Say(value, ", \"why\": %j}", reason.why.c_str());
    separator = ", ";
  }
  if (explanation.hasSignature) {
    Say(value, ", \"effectiveFamily\": %u, \"effectiveModel\": %u", explanation.effectiveFamily,
        explanation.effectiveModel);
  }
  separator = ", \"executed\": [";
  for (const CpuidEntry& entry : explanation.executed) {
    Say(value, "%s\"%x\"", separator, entry.leaf);
    separator = ", ";
  }
  Say(value, explanation.executed.Empty() ? ", \"executed\": []}" : "]}");
  json.AddMember("explanation").Append(value.View());
}

}  // namespace tarnel::tool
