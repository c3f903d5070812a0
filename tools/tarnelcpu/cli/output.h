// Standard output as the tool writes it: each report goes out whole as soon
// as it is made, and the first write that fails ends all writing, so that
// the tool stops at once (a full disk, a closed pipe) and says so at the end.
#pragma once

#include "system/system.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

class Output {
 public:
  // Writes `text`; false, now and for every later call, once a write failed.
  bool Write(TextView text) {
    if (failed_) return false;
    if (text.empty()) return true;
    failed_ = !WriteOutput(text, error_);
    return !failed_;
  }
  bool Failed() const { return failed_; }

  // `status`, or the error status after one line on standard error when the
  // output did not get through.
  int Finish(int status) const;

 private:
  bool failed_ = false;
  SystemError error_;
};

constexpr int kExitSuccess = 0;
constexpr int kExitDiffer = 1;  // --diff: the two processors' exports report differently
constexpr int kExitError = 2;

// One line on standard error: "tarnelcpu: " and `message`.
void Complain(TextView message);

}  // namespace tarnel::tool
