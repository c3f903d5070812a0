// tarnelcpu --explain: each export's value and why, made from what the
// detection pass and the speed functions told their traces as they ran
// (trails.h), from the record they filled, and, for what they did not read,
// from what the processor holds. Nothing here decides a value again.
#pragma once

#include <cstdint>

#include "explain/trails.h"
#include "host/host.h"
#include "identify/processor_record.h"
#include "memory/array.h"
#include "platform/machine.h"
#include "replay/cpuid_dump.h"
#include "report/gather.h"
#include "report/json.h"
#include "text/text_buffer.h"

namespace tarnel::tool {

// Bits of a register of a leaf; 31 to 0 for the whole register.
struct Citation {
  uint32_t leaf = 0;
  uint8_t reg = 0;  // 0 EAX, 1 EBX, 2 ECX, 3 EDX
  uint8_t high = 31;
  uint8_t low = 0;
};

// One export's value and why: the bits it came from (leaves the pass
// executed), the bits it would have come from but which the pass did not
// read, and the rule or row that chose it.
struct Reason {
  Array<Citation> from;
  Array<Citation> unread;
  TextBuffer why;
};

struct Explanation {
  Reason reasons[kExportKeyCount];     // by the report's keys
  bool hasSignature = false;           // leaf 1 was read
  uint32_t effectiveFamily = 0;        // as today's software computes them from the signature
  uint32_t effectiveModel = 0;
  Array<CpuidEntry> executed;          // every CPUID execution of the pass, in order
};

// The processor detected with its pass traced, and its speed found with the
// speed traced, on the pieces of a machine: the record, the report made of
// it, and the explanation.
struct ExplainedProcessor {
  ProcessorRecord record{};
  ReportValues report;
  Explanation explanation;
};

// Runs the pass on `processor` and the speed export's functions on
// `machine`'s registry, clock and scheduler, both traced, and explains what
// they did, into `explained` (some 3 KB: a Boxed one, in the tool; what an
// earlier call left in it is cleared); `holds` answers what the processor holds that the pass did not
// read, and `holder` is what holds them ("this processor", "the dump");
// `registryNote` says what the registry is, where it is not the Windows
// registry (the kernel's file it gives, --registry-mhz), or is empty.
void ExplainProcessor(ExplainedProcessor& explained, CpuidSource& processor, const Machine& machine,
                      LeafLookup& holds, const char* holder, const char* registryNote);

// --library: the library's exports answered, and nothing tells how. The
// "Why" line that says so, and the JSON "explanation" that does.
void AppendClosedBoxText(TextBuffer& out);
void AddClosedBoxJson(JsonObject& json);

// The "Why" lines: each export's value, the bits it came from and the rule
// that chose it; each line ends in '\n'.
void AppendExplanationText(TextBuffer& out, const Explanation& explanation, const ReportValues& report);
// "explanation": {...}: for each export "value", "from", "notRead" and
// "why"; the effective family and model; the leaves executed.
void AddExplanationJson(JsonObject& json, const Explanation& explanation, const ReportValues& report);

// The family and model as today's software computes them from a signature:
// the extended family (bits 27-20) added to a base family of 15, and the
// extended model (bits 19-16) as the high digit of the model for base
// families 6 and 15.
constexpr uint32_t EffectiveFamilyOf(uint32_t signature) {
  const uint32_t base = (signature >> 8) & 0xF;
  return base == 0xF ? base + ((signature >> 20) & 0xFF) : base;
}
constexpr uint32_t EffectiveModelOf(uint32_t signature) {
  const uint32_t base = (signature >> 8) & 0xF;
  const uint32_t model = (signature >> 4) & 0xF;
  return base == 0x6 || base == 0xF ? (((signature >> 16) & 0xF) << 4) + model : model;
}

}  // namespace tarnel::tool
