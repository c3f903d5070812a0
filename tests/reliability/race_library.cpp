// The first-call race against the shipped shared library, loaded with dlopen
// in a fresh process: usage race_library PATH [THREADS].
#include <dlfcn.h>

#include "race.h"

namespace {

template <typename F>
bool Find(void* library, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(library, name));
  return *function != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  using tarnel::race::Fail;
  if (argc < 2) return Fail("usage: race_library PATH [THREADS]");
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Fail(std::string("cannot load the library: ") + dlerror());

  tarnel::race::Exports e;
  const bool found = Find(library, "CPU_Get3DNowSupport", &e.get3DNowSupport) &&
                     Find(library, "CPU_GetMMXSupport", &e.getMMXSupport) &&
                     Find(library, "CPU_GetProcessorFamily", &e.getProcessorFamily) &&
                     Find(library, "CPU_GetProcessorFeatures", &e.getProcessorFeatures) &&
                     Find(library, "CPU_GetProcessorModel", &e.getProcessorModel) &&
                     Find(library, "CPU_GetProcessorName", &e.getProcessorName) &&
                     Find(library, "CPU_GetProcessorSignature", &e.getProcessorSignature) &&
                     Find(library, "CPU_GetProcessorSpeed", &e.getProcessorSpeed) &&
                     Find(library, "CPU_GetProcessorStepping", &e.getProcessorStepping) &&
                     Find(library, "CPU_GetProcessorType", &e.getProcessorType) &&
                     Find(library, "CPU_GetVendor", &e.getVendor);
  if (!found) return Fail("an export is missing from the library");

  const int status = tarnel::race::RunAndReport(e, tarnel::race::ThreadsArgument(argc, argv, 2));
  dlclose(library);
  return status;
}
