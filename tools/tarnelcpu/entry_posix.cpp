// The tool's entry point on Linux.
#include "tool.h"

int main(int argc, char** argv) { return tarnel::tool::RunTool(argc, argv); }
