// The keys of a JSON report, in the order every report prints them: the
// export names for what each export returned, the name export twice (without
// and with suffixes), then the model field that no export returns, and last
// the tool's "schemaVersion" (the layout version of its report, which
// tools/tarnelcpu/schema.json describes; test hosts print the keys before it,
// up to kHostKeyCount). The tool and every test host that prints a report
// take the keys from here, so that their reports can be compared key by key.
// Plain data: it is also used by programs that link no C library.
#pragma once

namespace tarnel::report {

enum Key {
  kVendor,
  kSignature,
  kType,
  kFamily,
  kModel,
  kStepping,
  kFeatures,
  kMmx,
  k3DNow,
  kName,
  kNameWithSuffixes,
  kSpeed,
  kSignatureModelField,
  kSchemaVersion,
  kKeyCount,
  kHostKeyCount = kSchemaVersion,
};

// Indexed by Key.
constexpr const char* kKeys[kKeyCount] = {
    "CPU_GetVendor",
    "CPU_GetProcessorSignature",
    "CPU_GetProcessorType",
    "CPU_GetProcessorFamily",
    "CPU_GetProcessorModel",
    "CPU_GetProcessorStepping",
    "CPU_GetProcessorFeatures",
    "CPU_GetMMXSupport",
    "CPU_Get3DNowSupport",
    "CPU_GetProcessorName",
    "CPU_GetProcessorNameWithSuffixes",
    "CPU_GetProcessorSpeed",
    "SignatureModelField",
    "schemaVersion",
};

}  // namespace tarnel::report
