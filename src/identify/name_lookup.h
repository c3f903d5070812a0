// The name of a processor that reports no brand string, from its vendor's
// name table (src/identify/vendors) by family and model.
#pragma once

#include <cstdint>

#include "identify/processor_record.h"

namespace tarnel {

// Writes the processor's name into `destination` (`size` bytes), from the
// record's vendor, family and model and, for the models its vendor tells
// apart by cache descriptors, its descriptor bytes. Returns 1 when it wrote
// a name, 0 when it left the destination empty (another vendor, family 0).
// The detection pass passes the record's own `name` field; nothing else of
// the record is written.
int32_t LookupProcessorName(const ProcessorRecord& record, char* destination, uint32_t size);

}  // namespace tarnel
