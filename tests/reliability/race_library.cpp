// The first-call race against the shipped shared library, loaded with dlopen
// in a fresh process: usage race_library PATH [THREADS].
#include <dlfcn.h>

#include "race.h"

int main(int argc, char** argv) {
  using tarnel::race::Fail;
  if (argc < 2) return Fail("usage: race_library PATH [THREADS]");
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Fail(std::string("cannot load the library: ") + dlerror());

  // Every export of the table, by name.
  tarnel::race::Exports e;
  for (uint32_t row = 0; row < tarnel::kExportCount; ++row) {
    e.byRow[row] = dlsym(library, tarnel::kExports[row].name);
    if (e.byRow[row] == nullptr) return Fail(std::string("the library lacks ") + tarnel::kExports[row].name);
  }

  const int status = tarnel::race::RunAndReport(e, tarnel::race::ThreadsArgument(argc, argv, 2));
  dlclose(library);
  return status;
}
