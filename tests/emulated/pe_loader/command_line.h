// The command line a Windows program is started with: one text, the
// program's name first and then each argument, quoted so that the Windows C
// runtime's rules (and CommandLineToArgvW's) split it back into the very
// same arguments.
#pragma once

#include <cstdint>

namespace tarnel::pe_loader {

// Writes the line into `line` (`capacity` bytes, the NUL included). An
// argument that is empty or holds a blank or a quote is put in quotes, with
// a backslash before each quote it holds and each backslash doubled that
// comes before a quote (its own or the closing one); any other argument is
// written as it is. The program's name is read back without escapes, so it
// is quoted when it holds a blank and must hold no quote. Nullptr, or what
// is wrong: the name holds a quote, or the line does not fit.
const char* BuildCommandLine(const char* program, const char* const* arguments, uint32_t count, char* line,
                             uint32_t capacity);

}  // namespace tarnel::pe_loader
