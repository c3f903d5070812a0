#include "emulated/pe_loader/command_line.h"

namespace tarnel::pe_loader {

namespace {

class LineWriter {
 public:
  LineWriter(char* line, uint32_t capacity) : line_(line), capacity_(capacity) {}

  void Character(char c) {
    if (used_ + 1 < capacity_) {
      line_[used_++] = c;
    } else {
      overflowed_ = true;
    }
  }
  void Repeat(char c, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Character(c);
  }
  // Ends the text; false when it did not fit.
  bool Finish() {
    line_[used_] = '\0';
    return !overflowed_;
  }

 private:
  char* line_;
  uint32_t capacity_;
  uint32_t used_ = 0;
  bool overflowed_ = false;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v'; }

bool Holds(const char* text, bool (*test)(char)) {
  for (; *text != '\0'; ++text) {
    if (test(*text)) return true;
  }
  return false;
}

void WriteProgram(LineWriter& out, const char* program) {
  const bool quoted = program[0] == '\0' || Holds(program, IsBlank);
  if (quoted) out.Character('"');
  for (const char* p = program; *p != '\0'; ++p) out.Character(*p);
  if (quoted) out.Character('"');
}

void WriteArgument(LineWriter& out, const char* argument) {
  const bool quoted = argument[0] == '\0' || Holds(argument, [](char c) { return IsBlank(c) || c == '"'; });
  if (!quoted) {
    for (const char* p = argument; *p != '\0'; ++p) out.Character(*p);
    return;
  }
  out.Character('"');
  uint32_t backslashes = 0;  // the run of them just read, not yet written
  for (const char* p = argument;; ++p) {
    if (*p == '\\') {
      ++backslashes;
      continue;
    }
    if (*p == '\0') {
      out.Repeat('\\', 2 * backslashes);  // before the closing quote, each one doubled
      break;
    }
    if (*p == '"') {
      out.Repeat('\\', 2 * backslashes + 1);  // the run doubled, and one for the quote itself
    } else {
      out.Repeat('\\', backslashes);  // not before a quote: as they are
    }
    backslashes = 0;
    out.Character(*p);
  }
  out.Character('"');
}

}  // namespace

const char* BuildCommandLine(const char* program, const char* const* arguments, uint32_t count, char* line,
                             uint32_t capacity) {
  if (Holds(program, [](char c) { return c == '"'; })) {
    return "the program's path holds a quote, which a Windows command line cannot pass";
  }
  LineWriter out(line, capacity);
  WriteProgram(out, program);
  for (uint32_t i = 0; i < count; ++i) {
    out.Character(' ');
    WriteArgument(out, arguments[i]);
  }
  if (!out.Finish()) return "the command line is longer than the 32767 characters Windows allows";
  return nullptr;
}

}  // namespace tarnel::pe_loader
