#include "commands/dump.h"

#include "capture/live_dump.h"
#include "commands/dump_input.h"
#include "identify/detection_pass.h"
#include "memory/array.h"
#include "platform/real_machine.h"
#include "replay/cpuid_raw_writer.h"
#include "replay/replayed_machine.h"
#include "report/say.h"
#include "system/system.h"

namespace tarnel::tool {

int DumpThisMachine(const Options& options, Output& out) {
  if (!realCpuid.IdBitChangeable()) {
    Complain(kNoCpuidProblem);
    return kExitError;
  }
  TextBuffer text;
  if (!options.allCpus) {
    AppendDump(text, realCpuid, 0);
    out.Write(text);
    return kExitSuccess;
  }
  // One block a processor, pinned to each in turn; the whole dump is
  // written once it is complete, and the thread may run anywhere again.
  Array<uint32_t> processors;
  TextBuffer problem;
  bool made = ListProcessors(processors, problem);
  for (size_t i = 0; made && i < processors.Size(); ++i) {
    made = PinToProcessor(processors[i], problem);
    if (made) AppendDump(text, realCpuid, processors[i]);
  }
  RestoreProcessors();
  if (!made) {
    Complain(problem);
    return kExitError;
  }
  out.Write(text);
  return kExitSuccess;
}

namespace {

// The recorded entries of each chosen processor as they stand, in a block
// headed by its number: nothing walked, so nothing added and nothing lost.
// The warning is the replay's: what the detection pass asks of the
// processor and the dump lacks. The blocks together are held to the size
// --replay reads, so that the conversion always reads back.
class Conversion final : public ProcessorSink {
 public:
  Conversion(const Options& options, Output& out) : options_(options), out_(out) {}

  bool Stopped() const override { return out_.Failed() || tooLarge_; }
  bool TooLarge() const { return tooLarge_; }

  void Take(ReadProcessor& processor) override {
    Detect(processor.cpuid);
    WarnOfAbsentLeaves(options_, processor);
    block_.Clear();
    AppendBlock(block_, processor.number, processor.cpuid.Entries());
    if (block_.size() > kMaxDumpBytes - written_) {
      TextBuffer problem;
      Say(problem, "the conversion stops before processor %u: it would be larger than 128 MiB, more than --replay reads",
          processor.number);
      ComplainAbout(processor.path, problem);
      tooLarge_ = true;
      return;
    }
    written_ += block_.size();
    out_.Write(block_);
  }

 private:
  const Options& options_;
  Output& out_;
  TextBuffer block_;
  size_t written_ = 0;
  bool tooLarge_ = false;
};

}  // namespace

int ReplayAsDump(const Options& options, Output& out) {
  Conversion conversion(options, out);
  const bool complete = ReadNamedDumps(options, conversion);
  return complete && !conversion.TooLarge() ? kExitSuccess : kExitError;
}

}  // namespace tarnel::tool
