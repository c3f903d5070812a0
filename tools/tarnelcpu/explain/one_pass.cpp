// tarnelcpu.exe's own definitions of the entry points of the detection pass,
// the name lookup and the speed's steps, which the libraries define in
// src/identify/detection_pass.cpp, name_lookup.cpp and src/speed/speed.cpp:
// the same templates, run with the traces --explain reads (trails.cpp),
// whose records are then dropped. The image so holds one copy of the pass
// and of the speed's steps, the traced one that --explain needs, where it
// would hold that one and the libraries' besides. The Linux tool, which is
// not held to a size, takes the libraries' files.
#include "explain/trails.h"
#include "identify/detection_pass.h"
#include "identify/name_lookup.h"

namespace tarnel {

int32_t Is80386(CpuidSource& processor) { return processor.AcBitChangeable() ? 0 : 1; }

ProcessorRecord Detect(CpuidSource& processor) {
  tool::PassTrail dropped;
  return tool::DetectWithTrail(processor, dropped);
}

int32_t GetProcessorSpeed(const ProcessorRecord& record, Registry& registry, Clock& clock, Scheduler& scheduler,
                          SpeedCache& cache) {
  tool::SpeedTrail dropped;
  return tool::GetProcessorSpeedWithTrail(record, registry, clock, scheduler, cache, dropped);
}

int32_t NormalizeSpeed(int32_t raw) {
  tool::SpeedTrail dropped;
  return tool::NormalizeSpeedWithTrail(raw, dropped);
}

}  // namespace tarnel
