// The name export's logic over a record: the stored name cut to the host's
// buffer, with " Overdrive" and " (MMX)" added on request.
#pragma once

#include <cstdint>

#include "identify/processor_record.h"

namespace tarnel {

// Copies the record's name into exactly `length` bytes of `buffer` and, when
// `addSuffixes` is nonzero, appends " Overdrive" (type 1) and " (MMX)" as far
// as they fit. Returns 1, or 0 without touching `buffer` when it is null or
// the record has no name.
int32_t GetProcessorName(const ProcessorRecord& record, char* buffer, uint32_t length, int32_t addSuffixes);

}  // namespace tarnel
