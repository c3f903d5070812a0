#include "detect/processor_record.h"

namespace tarnel {

// Constant-initialised: the record is in place before any code of the
// process runs, zero but for `maxLevel`.
constinit ProcessorRecord record = {
    /*descriptors*/ {}, /*vendor*/ {}, /*name*/ {}, /*brand*/ {},
    /*maxLevel*/ -1, /*maxExtLevel*/ 0, /*signature*/ 0, /*features*/ 0, /*extFeatures*/ 0,
    /*speedMHz*/ {0}, /*descriptorCount*/ 0, /*detected*/ {0},
};

constinit std::atomic<int32_t> detectionClaimed{0};

}  // namespace tarnel
