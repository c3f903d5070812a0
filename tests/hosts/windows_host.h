// What the two Windows hosts share: the speed Windows records, the export
// directory of the loaded DLL, the exports looked up by name and by ordinal,
// and the Windows version the host runs under.
#pragma once

#include <windows.h>

#include <string>

#include "host_checks.h"

namespace tarnel::hosts {

constexpr const char* kLibraryName = "TarnelCpu.dll";

// The speed Windows records for processor 0, read by registry_speed.h's
// rule; its source names the key and what each value name's query found.
RecordedSpeed ReadRegistrySpeed();

// The export directory of the loaded module: exactly the names of the
// export table's rows with an ordinal, sorted, each with its ordinal, and no
// function without a name.
void CheckExportDirectory(HMODULE module, Report& report);

// Every export with an ordinal looked up by name and by ordinal; both must
// give one address. (The DLL has no export without an ordinal.)
ResolvedExports ResolveExports(HMODULE module, Report& report);

std::string ModulePath(HMODULE module);

// Two notes: the version GetVersionExA gives a program (what an old host
// sees; Windows 8.1 and later give 6.2 to a program whose manifest does not
// name them), and the one ntdll's RtlGetVersion gives, which is not adjusted
// so. The scripts that run the hosts under a chosen version read these lines:
//   GetVersionExA: platform 1, version 4.0, build 950, service pack ""
//   RtlGetVersion: platform 2, version 10.0, build 18362
void NoteWindowsVersion(Report& report);

}  // namespace tarnel::hosts
