// The loader's messages: one line on standard error, made of pieces (texts,
// numbers), and for a refusal the end of the process.
//
//   Refuse(image, " is for machine ", Hex{machine}, ", not the i386");
#pragma once

#include <cstdint>

#include "freestanding/console.h"
#include "freestanding/linux_i386.h"

namespace tarnel::pe_loader {

// The loader's exit statuses. A program run with --exe ends with its own
// status, so the loader's refusals there have one no tool of ours uses,
// the one a shell gives for a command it found but could not run.
constexpr int kAllChecksPassed = 0;
constexpr int kCheckFailed = 1;      // the DLL was loaded and run, and misbehaved
constexpr int kRefused = 2;          // bad usage, or an image this loader does not load
constexpr int kProgramStopped = 126;  // --exe: the program was refused, or stopped for a broken rule

// The status with which Refuse ends the process; kRefused unless set.
void SetRefusalStatus(int status);
[[noreturn]] void EndRefused();

// Pieces of a line besides texts and unsigned decimals.
struct Hex {  // 0x and the digits, small letters, no leading zeros
  uint32_t value;
};
struct Signed {  // a signed decimal
  int32_t value;
};

void Put(freestanding::Console& out, const char* text);
void Put(freestanding::Console& out, uint32_t value);
void Put(freestanding::Console& out, Hex value);
void Put(freestanding::Console& out, Signed value);

template <typename... Pieces>
void PrintLine(const Pieces&... pieces) {
  freestanding::Console out(freestanding::kStderr);
  (Put(out, pieces), ...);
  out.Character('\n');
  out.Flush();
}

// Prints the line and ends the process with the refusal status.
template <typename... Pieces>
[[noreturn]] void Refuse(const Pieces&... pieces) {
  PrintLine(pieces...);
  EndRefused();
}

// Counts the failed checks of a run; each is reported on a line of its own
// that starts with the image's name.
class Verdict {
 public:
  explicit Verdict(const char* imageName) : imageName_(imageName) {}

  template <typename... Pieces>
  void Fail(const Pieces&... pieces) {
    ++failures_;
    PrintLine(imageName_, pieces...);
  }
  bool passed() const { return failures_ == 0; }

 private:
  const char* imageName_;
  uint32_t failures_ = 0;
};

}  // namespace tarnel::pe_loader
