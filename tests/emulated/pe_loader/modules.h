// The modules of the process a program runs in: the program itself and the
// DLLs it loads with LoadLibraryA, for the module stand-ins
// (stand_ins_modules.cpp).
#pragma once

#include "emulated/pe_loader/load_image.h"

namespace tarnel::pe_loader {

// The program's own image, for GetModuleHandleA and GetProcAddress, and
// where LoadLibraryA looks for a DLL named without a directory first. The
// path is kept as given.
void RegisterProgram(const LoadedImage& program, const char* path);

// Runs the entry point of each DLL still loaded with DLL_PROCESS_DETACH, as
// Windows does when the process ends.
void DetachDllsAtExit();

}  // namespace tarnel::pe_loader
