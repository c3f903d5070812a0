#include "commands/version.h"

#include "report/json.h"
#include "tarnelcpu.h"

namespace tarnel::tool {

int ShowVersion(const Options& options, Output& out) {
  TextBuffer text;
  if (options.json) {
    AppendVersionJson(text, TARNELCPU_VERSION_STRING);
  } else {
    text.Append("tarnelcpu " TARNELCPU_VERSION_STRING "\n");
  }
  out.Write(text);
  return kExitSuccess;
}

}  // namespace tarnel::tool
