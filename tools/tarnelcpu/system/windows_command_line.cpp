#include "system/windows_command_line.h"

namespace tarnel::tool {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

void StartArgument(SplitArguments& arguments) { arguments.starts.Append(arguments.text.size()); }
void EndArgument(SplitArguments& arguments) { arguments.text.Append('\0'); }

// The program's name: quoted or up to the first blank, taken as it stands.
size_t TakeProgramName(TextView line, SplitArguments& arguments) {
  size_t at = 0;
  StartArgument(arguments);
  bool quoted = false;
  for (; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && IsSeparator(c)) break;
    arguments.text.Append(c);
  }
  EndArgument(arguments);
  return at;
}

}  // namespace

void SplitCommandLine(TextView line, SplitArguments& arguments) {
  arguments.text.Clear();
  arguments.starts.Clear();
  size_t at = TakeProgramName(line, arguments);
  for (;;) {
    while (at < line.size() && IsSeparator(line[at])) ++at;
    if (at >= line.size()) return;
    StartArgument(arguments);
    bool quoted = false;
    while (at < line.size() && (quoted || !IsSeparator(line[at]))) {
      size_t backslashes = 0;
      while (at < line.size() && line[at] == '\\') {
        ++backslashes;
        ++at;
      }
      if (at < line.size() && line[at] == '"') {
        for (size_t i = 0; i < backslashes / 2; ++i) arguments.text.Append('\\');
        if (backslashes % 2 == 1) {
          arguments.text.Append('"');  // escaped: a literal quote
        } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          arguments.text.Append('"');  // "" inside quotes: one quote, and still quoted
          ++at;
        } else {
          quoted = !quoted;
        }
        ++at;
        continue;
      }
      for (size_t i = 0; i < backslashes; ++i) arguments.text.Append('\\');
      if (at < line.size() && (quoted || !IsSeparator(line[at]))) arguments.text.Append(line[at++]);
    }
    EndArgument(arguments);
  }
}

}  // namespace tarnel::tool
