#include "identify/processor_name.h"

#include "identify/decoding.h"
#include "text/bounded_text.h"

namespace tarnel {

namespace {

constexpr uint32_t kOverDriveType = 1;  // the CPUID type code of an OverDrive processor

// Writes `text` at `buffer[at]` on, as far as `length` allows; returns where it ended.
uint32_t PutBounded(char* buffer, uint32_t length, uint32_t at, const char* text) {
  for (; at < length && *text != '\0'; ++at, ++text) buffer[at] = *text;
  return at;
}

}  // namespace

int32_t GetProcessorName(const ProcessorRecord& record, char* buffer, uint32_t length, int32_t addSuffixes) {
  if (buffer == nullptr || record.name[0] == '\0') return 0;
  if (addSuffixes == 0) {
    BoundedCopy(buffer, record.name, length);
    return 1;
  }
  // The name and its suffixes, then NULs: the buffer is written once, byte
  // by byte, as far as `length` allows, as a copy of the whole text would be.
  uint32_t at = PutBounded(buffer, length, 0, record.name);
  if (GetProcessorType(record) == kOverDriveType) at = PutBounded(buffer, length, at, " Overdrive");
  if (GetMMXSupport(record) != 0) at = PutBounded(buffer, length, at, " (MMX)");
  for (; at < length; ++at) buffer[at] = '\0';
  return 1;
}

}  // namespace tarnel
