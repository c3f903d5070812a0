// A Windows command line split into arguments, as the Microsoft C runtime
// splits it for main(): what tarnelcpu.exe, which has no C runtime, needs in
// order to take the same arguments as any Windows program.
//
// Arguments are separated by spaces and tabs. A double quote starts or ends
// a quoted part, in which spaces and tabs are kept; inside one, two double
// quotes in a row give one. Backslashes are literal, except before a double
// quote: 2n of them give n and the quote does its work, 2n + 1 give n and a
// literal quote. The program's name, the first argument, is read more
// simply: up to the first space or tab, or between its quotes, backslashes
// as they are.
#pragma once

#include "memory/array.h"
#include "text/text_buffer.h"
#include "text/text_view.h"

namespace tarnel::tool {

struct SplitArguments {
  TextBuffer text;       // each argument and a NUL after it
  Array<size_t> starts;  // where each argument starts in `text`
};

void SplitCommandLine(TextView commandLine, SplitArguments& arguments);

}  // namespace tarnel::tool
