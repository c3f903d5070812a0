// The command-line tool's entry point on the freestanding runtime: the
// kernel's argc and argv, as main() would have them.
#include "freestanding/start.h"
#include "tarnelcpu/tool.h"

int FreestandingMain(int argc, char** argv) { return tarnel::tool::RunTool(argc, argv); }
