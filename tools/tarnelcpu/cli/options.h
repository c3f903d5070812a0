// The tool's command line. Options may stand anywhere among the paths, in
// either form "--name value" or "--name=value"; "--" ends the options, so
// that a path may begin with '-'. Paths are what --replay replays.
#pragma once

#include <cstdint>

#include "memory/array.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

struct Options {
  bool json = false;
  bool measure = false;
  bool dump = false;
  bool allCpus = false;
  bool help = false;
  bool version = false;
  bool replay = false;
  Array<TextView> replayPaths;  // views of the arguments themselves
  bool registryGiven = false;
  int32_t registryMhz = 0;
  bool library = false;
  TextView libraryPath;
  // --cpu N or --cpu all: which processors of each replayed dump; without
  // it, the first.
  bool cpuChosen = false;
  bool everyCpu = false;
  uint32_t cpu = 0;
};

// The path that stands for standard input among the paths.
constexpr TextView kStandardInput = "-";

// Reads the arguments after the program's name into `options`. Returns
// false with the usage problem in `problem` ("--replay given twice").
bool ParseArguments(int argc, char** argv, Options& options, TextBuffer& problem);

// The --help text.
extern const char kUsage[];

}  // namespace tarnel::tool
