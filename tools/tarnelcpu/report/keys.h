// The keys of a JSON report, and the export table's names and ordinals.
//
// The keys, in the order every report prints them: the
// export names for what each export returned, the name export twice (without
// and with suffixes), then the model field that no export returns, and last
// the tool's "schemaVersion" (the layout version of its report, which
// doc/schema.json describes; test hosts print the keys before it,
// up to kHostKeyCount). The tool and every test host that prints a report
// take the keys from here, so that their reports can be compared key by key.
// Plain data: it is also used by programs that link no C library.
#pragma once

#include <cstdint>

#include "tarnelcpu.h"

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

// A report among many (a dump archive's, one a line) begins with this key:
// the dump it came from.
constexpr const char* kSourceKey = "source";
// And, for a processor that --cpu chose, this one after it: its number in the dump.
constexpr const char* kProcessorKey = "cpu";

// The export table: the eleven names in ascending byte order, which is the
// order of their ordinals (include/tarnelcpu.h). Ordinals 3 and 5 lead to
// one function.
struct ExportName {
  uint32_t ordinal;
  const char* name;
};
constexpr uint32_t kExportCount = 11;
constexpr ExportName kExportNames[kExportCount] = {
    // ordinal                                   name
    {TARNELCPU_ORDINAL_GET_3DNOW_SUPPORT,        "CPU_Get3DNowSupport"},
    {TARNELCPU_ORDINAL_GET_MMX_SUPPORT,          "CPU_GetMMXSupport"},
    {TARNELCPU_ORDINAL_GET_PROCESSOR_FAMILY,     "CPU_GetProcessorFamily"},
    {TARNELCPU_ORDINAL_GET_PROCESSOR_FEATURES,   "CPU_GetProcessorFeatures"},
    {TARNELCPU_ORDINAL_GET_PROCESSOR_MODEL,      "CPU_GetProcessorModel"},
    {TARNELCPU_ORDINAL_GET_PROCESSOR_NAME,       "CPU_GetProcessorName"},
    {TARNELCPU_ORDINAL_GET_PROCESSOR_SIGNATURE,  "CPU_GetProcessorSignature"},
    {TARNELCPU_ORDINAL_GET_PROCESSOR_SPEED,      "CPU_GetProcessorSpeed"},
    {TARNELCPU_ORDINAL_GET_PROCESSOR_STEPPING,   "CPU_GetProcessorStepping"},
    {TARNELCPU_ORDINAL_GET_PROCESSOR_TYPE,       "CPU_GetProcessorType"},
    {TARNELCPU_ORDINAL_GET_VENDOR,               "CPU_GetVendor"},
};

}  // namespace tarnel::report
