// libcpuid's identification: the raw leaves, then their decoding.
#include <libcpuid.h>

#include "child.h"

namespace {
cpu_raw_data_t raw;
cpu_id_t id;
}  // namespace

volatile int status;

int main() {
  return TimeFirstCall([] { status = cpuid_get_raw_data(&raw) | cpu_identify(&raw, &id); });
}
