// --dump --all-cpus: the calling thread pinned to each processor this
// process may run on, one after another, with sched_setaffinity on Linux and
// SetThreadAffinityMask on Windows. The thread's affinity is put back at the end.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

#include "dump.h"

namespace tarnel::tool {

namespace {

#if defined(_WIN32)

class Pinning {
 public:
  Pinning() {
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) == 0) {
      problem_ = "cannot read the processors this process may run on (error " + std::to_string(GetLastError()) + ")";
      return;
    }
    for (uint32_t n = 0; n < 8 * sizeof(DWORD_PTR); ++n) {
      if ((processMask >> n) & 1) processors_.push_back(n);
    }
  }
  ~Pinning() {
    if (pinned_) SetThreadAffinityMask(GetCurrentThread(), original_);
  }

  const std::string& problem() const { return problem_; }
  const std::vector<uint32_t>& processors() const { return processors_; }

  bool PinTo(uint32_t processor) {
    const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << processor);
    if (previous == 0) {
      problem_ = "cannot run on processor " + std::to_string(processor) + " (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    if (!pinned_) original_ = previous;
    pinned_ = true;
    Sleep(0);  // lets the scheduler move the thread now
    return true;
  }

 private:
  std::string problem_;
  std::vector<uint32_t> processors_;
  bool pinned_ = false;
  DWORD_PTR original_ = 0;
};

#else

// Linux's processor masks are as long as the kernel's processor count,
// which the caller must find by asking with ever longer masks.
constexpr int kFirstMaskProcessors = 1024;
constexpr int kLastMaskProcessors = 1 << 16;  // beyond any kernel's limit

class Pinning {
 public:
  Pinning() {
    for (int count = kFirstMaskProcessors; count <= kLastMaskProcessors; count *= 2) {
      original_.assign(CPU_ALLOC_SIZE(count) / sizeof(unsigned long), 0);
      if (sched_getaffinity(0, Bytes(original_), Mask(original_)) == 0) {
        for (int n = 0; n < count; ++n) {
          if (CPU_ISSET_S(n, Bytes(original_), Mask(original_))) processors_.push_back(static_cast<uint32_t>(n));
        }
        return;
      }
      if (errno != EINVAL) break;
    }
    problem_ = std::string("cannot read the processors this process may run on: ") + std::strerror(errno);
    original_.clear();
  }
  ~Pinning() {
    if (pinned_) sched_setaffinity(0, Bytes(original_), Mask(original_));
  }

  const std::string& problem() const { return problem_; }
  const std::vector<uint32_t>& processors() const { return processors_; }

  bool PinTo(uint32_t processor) {
    std::vector<unsigned long> only(original_.size(), 0);
    CPU_SET_S(processor, Bytes(only), Mask(only));
    // The kernel moves the calling thread before the call returns.
    if (sched_setaffinity(0, Bytes(only), Mask(only)) != 0) {
      problem_ = "cannot run on processor " + std::to_string(processor) + ": " + std::strerror(errno);
      return false;
    }
    pinned_ = true;
    return true;
  }

 private:
  // A mask as the kernel takes it: whole words of processor bits.
  static cpu_set_t* Mask(std::vector<unsigned long>& words) { return reinterpret_cast<cpu_set_t*>(words.data()); }
  static size_t Bytes(const std::vector<unsigned long>& words) { return words.size() * sizeof(unsigned long); }

  std::string problem_;
  std::vector<uint32_t> processors_;
  std::vector<unsigned long> original_;
  bool pinned_ = false;
};

#endif

}  // namespace

std::string DumpEveryProcessor(CpuidSource& source, std::string& out) {
  if (!source.HasCpuid()) return kNoCpuidProblem;
  Pinning pinning;
  if (!pinning.problem().empty()) return pinning.problem();
  std::string dump;
  for (const uint32_t processor : pinning.processors()) {
    if (!pinning.PinTo(processor)) return pinning.problem();
    dump += "CPU " + std::to_string(processor) + ":\n";
    dump += FormatLines(ReadLeaves(source));
  }
  out += dump;
  return {};
}

}  // namespace tarnel::tool
