#include "naming/processor_name.h"

#include "record/decoding.h"
#include "text/bounded_text.h"

namespace tarnel {

namespace {

constexpr uint32_t kOverDriveType = 1;  // the CPUID type code of an OverDrive processor

// Places `suffix` right after the text already in `buffer`, as far as the
// room allows, and a NUL after it unless it reached the last byte. The text's
// end is searched only within `length` bytes.
void AppendBounded(char* buffer, uint32_t length, const char* suffix) {
  uint32_t end = BoundedLength(buffer, length);
  for (; end < length && *suffix != '\0'; ++end, ++suffix) buffer[end] = *suffix;
  if (end < length) buffer[end] = '\0';
}

}  // namespace

int32_t GetProcessorName(const ProcessorRecord& record, char* buffer, uint32_t length, int32_t addSuffixes) {
  if (buffer == nullptr || record.name[0] == '\0') return 0;
  BoundedCopy(buffer, record.name, length);
  if (addSuffixes == 0) return 1;
  if (GetProcessorType(record) == kOverDriveType) AppendBounded(buffer, length, " Overdrive");
  if (GetMMXSupport(record) != 0) AppendBounded(buffer, length, " (MMX)");
  return 1;
}

}  // namespace tarnel
