// The first-call benchmark: what the first export call costs in a fresh
// process, where it runs the detection pass, against
//   - the floor library: a shared library, built and loaded as ours is, whose
//     one export executes the same CPUID leaves (the goal is held against it),
//   - the inline floor: the same leaves executed in the child program itself,
//     with no library around them (for information), and
//   - the first calls of three peer libraries.
// Ours and the floor library are each run a second way, with the library's
// pages touched before the call, which shows what the page faults cost.
//
// Every subject runs in its own fresh process (a child started with
// posix_spawn, which times its one call and writes the figure to a pipe).
// The subjects take turns, one child each per round, so that a burst of
// other work on the machine falls on all of them alike; the figure reported
// is the median over the rounds.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "identify/detection_pass.h"
#include "platform/simulated/simulated_machine.h"
#include "platform/x86/instructions.h"

extern char** environ;

namespace {

constexpr int kDefaultRounds = 101;
constexpr int kLeastRounds = 31;
constexpr double kFloorGoal = 1.10;  // our first call within 10% of the floor library's

enum class Kind { kOurs, kOursTouched, kFloorLibrary, kFloorLibraryTouched, kInlineFloor, kPeer };

struct Subject {
  const char* label;
  const char* program;
  Kind kind;
  Kind baseline;  // the subject whose median this one's is divided by
  std::vector<std::string> arguments;
  std::vector<double> microseconds = {};
  std::vector<double> pageFaults = {};
};

// The name of a baseline in the table.
const char* BaselineName(Kind kind) {
  return kind == Kind::kFloorLibraryTouched ? "floor library, touched" : "floor library";
}

// The leaves the detection pass executes on this processor, in the order it
// executes them: the pass runs once on a simulated machine that answers each
// leaf as this processor does, and the executions are read off its counts.
std::vector<uint32_t> LeavesOfThePass() {
  // leaf  (the leaves the pass may ask for)
  constexpr uint32_t kCandidateLeaves[] = {
      0x00000000, 0x80000000, 0x80000001, 0x80000002, 0x80000003, 0x80000004, 0x00000001, 0x00000002,
  };
  tarnel::SimulatedMachine replica;
  for (uint32_t leaf : kCandidateLeaves) replica.SetLeaf(leaf, tarnel::x86::Cpuid(leaf, 0));
  tarnel::Detect(replica);

  std::vector<uint32_t> leaves;
  for (uint32_t leaf : kCandidateLeaves) {
    for (uint32_t n = replica.CpuidCount(leaf); n > 0; --n) leaves.push_back(leaf);
  }
  return leaves;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

struct ChildFigures {
  uint64_t ticks;
  long pageFaults;
};

// Runs the subject's program in a fresh process and reads the figures it
// printed; false when it could not be started or printed nothing.
bool RunChild(const Subject& subject, ChildFigures* figures) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(subject.program));
  for (const std::string& argument : subject.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child;
  const int spawned = posix_spawn(&child, subject.program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return false;
  }
  char text[64] = {};
  FILE* output = fdopen(pipeEnds[0], "r");
  const bool read = output != nullptr && std::fgets(text, sizeof text, output) != nullptr;
  if (output != nullptr) std::fclose(output);
  int status = 0;
  waitpid(child, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  char* rest;
  figures->ticks = std::strtoull(text, &rest, 10);
  figures->pageFaults = std::strtol(rest, nullptr, 10);
  return true;
}

std::vector<Subject> Subjects(const std::vector<uint32_t>& leaves) {
  std::vector<std::string> leafArguments;
  for (uint32_t leaf : leaves) leafArguments.push_back(Hex(leaf));
  std::vector<std::string> touchedLeaves = {"touched"};
  touchedLeaves.insert(touchedLeaves.end(), leafArguments.begin(), leafArguments.end());
  constexpr Kind kLibrary = Kind::kFloorLibrary;
  constexpr Kind kTouched = Kind::kFloorLibraryTouched;
  // label                                                program                     kind                       baseline  arguments
  std::vector<Subject> subjects = {
      {"tarnelcpu CPU_GetProcessorFamily",                 TARNEL_CHILD_TARNELCPU,     Kind::kOurs,                kLibrary, {}},
      {"tarnelcpu, its pages touched before the call",     TARNEL_CHILD_TARNELCPU,     Kind::kOursTouched,         kTouched, {"touched"}},
      {"floor library: the pass's CPUID leaves, exported", TARNEL_CHILD_FLOOR_LIBRARY, Kind::kFloorLibrary,        kLibrary, leafArguments},
      {"floor library, its pages touched before the call", TARNEL_CHILD_FLOOR_LIBRARY, Kind::kFloorLibraryTouched, kLibrary, touchedLeaves},
      {"inline floor: the same leaves in the program",     TARNEL_CHILD_FLOOR,         Kind::kInlineFloor,         kLibrary, leafArguments},
#ifdef TARNEL_CHILD_LIBCPUID
      {"libcpuid cpuid_get_raw_data + cpu_identify",       TARNEL_CHILD_LIBCPUID,      Kind::kPeer,                kLibrary, {}},
#endif
#ifdef TARNEL_CHILD_CPU_FEATURES
      {"cpu_features GetX86Info",                          TARNEL_CHILD_CPU_FEATURES,  Kind::kPeer,                kLibrary, {}},
#endif
#ifdef TARNEL_CHILD_CPUINFO
      {"cpuinfo cpuinfo_initialize",                       TARNEL_CHILD_CPUINFO,       Kind::kPeer,                kLibrary, {}},
#endif
  };
  return subjects;
}

double MedianOf(const std::vector<Subject>& subjects, Kind kind) {
  for (const Subject& s : subjects) {
    if (s.kind == kind) return bench::Summarize(s.microseconds).median;
  }
  return 0;
}

std::string Microseconds(double us) { return bench::Format(us < 10 ? "%.2f us" : "%.1f us", us); }

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : kDefaultRounds;
  if (rounds < kLeastRounds) rounds = kLeastRounds;

  const bench::TscFrequency tsc = bench::KernelTscFrequency();
  const double ticksPerMicrosecond = tsc.kilohertz / 1000.0;
  const std::vector<uint32_t> leaves = LeavesOfThePass();
  std::vector<Subject> subjects = Subjects(leaves);

  for (int round = 0; round < rounds; ++round) {
    for (Subject& subject : subjects) {
      ChildFigures figures;
      if (!RunChild(subject, &figures)) {
        std::fprintf(stderr, "first call: %s did not report a figure\n", subject.program);
        return 1;
      }
      subject.microseconds.push_back(static_cast<double>(figures.ticks) / ticksPerMicrosecond);
      subject.pageFaults.push_back(static_cast<double>(figures.pageFaults));
    }
  }

  std::string leafList;
  for (uint32_t leaf : leaves) leafList += (leafList.empty() ? "" : " ") + Hex(leaf);
  bench::PrintNote("first call: " + std::to_string(rounds) + " fresh processes per subject, taking turns; floor leaves " +
                   leafList + " (" + std::to_string(leaves.size()) + " CPUID executions)");

  const double floorMedian = MedianOf(subjects, Kind::kFloorLibrary);
  const double oursMedian = MedianOf(subjects, Kind::kOurs);
  for (const Subject& s : subjects) {
    const bench::Summary summary = bench::Summarize(s.microseconds);
    const double baselineMedian = MedianOf(subjects, s.baseline);
    const std::string result = "median " + Microseconds(summary.median) + " (min " + Microseconds(summary.min) +
                               ", max " + Microseconds(summary.max) + bench::Format("; %.0f page faults)",
                                                                                    bench::Summarize(s.pageFaults).median);
    std::string goal;
    switch (s.kind) {
      case Kind::kOurs:
        goal = "<= 1.10 x floor library: " + bench::GoalMet(summary.median <= kFloorGoal * floorMedian);
        break;
      case Kind::kOursTouched:
        goal = "(the pass without the page faults)";
        break;
      case Kind::kFloorLibrary:
        goal = "(the goal's baseline)";
        break;
      case Kind::kFloorLibraryTouched:
        goal = "(the floor library without the page faults)";
        break;
      case Kind::kInlineFloor:
        goal = "(information: no library call, no library pages)";
        break;
      case Kind::kPeer:
        goal = "tarnelcpu below: " + bench::GoalMet(oursMedian < summary.median) +
               bench::Format(" (tarnelcpu %.2f x this)", oursMedian / summary.median);
        break;
    }
    const bool isBaseline = s.kind == s.baseline;
    bench::PrintRow("1", "first call, fresh process: " + std::string(s.label), result,
                    isBaseline ? "" : std::string(BaselineName(s.baseline)) + " " + Microseconds(baselineMedian),
                    bench::Format("%.2f", summary.median / baselineMedian), goal);
  }
  return 0;
}
