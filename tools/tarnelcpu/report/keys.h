// The keys of a JSON report that are not the exports' names. A report
// prints the exports' values first, under their names, in the order of the
// export table (src/interface/export_table.h), the name export twice
// (without and with suffixes); then these.
#pragma once

namespace tarnel::report {

// Bits 7-4 of the signature: the model field, which no export returns.
constexpr const char* kSignatureModelFieldKey = "SignatureModelField";

// The layout version of the tool's report, which doc/schema.json describes.
// Last; the test hosts print the keys before it.
constexpr const char* kSchemaVersionKey = "schemaVersion";

// A report among many (a dump archive's, one a line) begins with this key:
// the dump it came from.
constexpr const char* kSourceKey = "source";
// And, for a processor that --cpu chose, this one after it: its number in the dump.
constexpr const char* kProcessorKey = "cpu";

}  // namespace tarnel::report
