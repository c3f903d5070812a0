#include "cli/output.h"

namespace tarnel::tool {

int Output::Finish(int status) const {
  if (!failed_) return status;
  TextBuffer line("tarnelcpu: cannot write the output: ");
  AppendErrorText(line, error_);
  line.Append('\n');
  WriteDiagnostic(line);
  return kExitError;
}

void Complain(TextView message) {
  TextBuffer line("tarnelcpu: ");
  line.Append(message).Append('\n');
  WriteDiagnostic(line);
}

}  // namespace tarnel::tool
