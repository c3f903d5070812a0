// Modules: the program, the DLLs it loads, and KERNEL32 and ADVAPI32, whose
// functions are this loader's stand-ins.
//
// A module's handle is its base address, as on Windows; KERNEL32's and
// ADVAPI32's are the addresses of two objects of this program, which no
// image can have. LoadLibraryA maps a DLL with the loader's own steps
// (load_image.h) and runs its entry point through the checked call, so a
// DLL the program loads is held to the same rules as one given on the
// command line; a DLL already loaded is counted once more, as Windows does.
// A DLL file that is not there is ERROR_MOD_NOT_FOUND; one the loader
// refuses ends the process, as any refusal does.
#include "emulated/pe_loader/checked_call.h"
#include "emulated/pe_loader/exports.h"
#include "emulated/pe_loader/modules.h"
#include "emulated/pe_loader/stand_ins.h"
#include "emulated/pe_loader/win32_stand_ins.h"
#include "freestanding/linux_i386.h"

namespace tarnel::pe_loader::stand_in {

namespace {

constexpr uint32_t kMostDlls = 4;
constexpr uint32_t kLowestName = 0x10000;  // GetProcAddress: a "name" below this is an ordinal
constexpr uint32_t kDetachAtExit = 1;      // the entry point's lpReserved when the process ends

struct Module {
  bool used;
  uint32_t references;
  LoadedImage loaded;
  char name[kMaxPath];  // the file's name, without its directory
};

struct Process {
  bool hasProgram = false;
  LoadedImage program;
  const char* programPath = "";
  Module dlls[kMostDlls] = {};
};
constinit Process process;

constinit char kernel32Module = 0;
constinit char advapi32Module = 0;

uint32_t HandleOf(const void* object) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)); }
uint32_t HandleOf(const LoadedImage& loaded) { return loaded.image.Address(0); }

constexpr const char* kKernel32Name = "KERNEL32.dll";
constexpr const char* kAdvapi32Name = "ADVAPI32.dll";

// What follows the last '\' or '/' of a Windows path.
const char* FileNameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

bool HasDot(const char* name) {
  for (; *name != '\0'; ++name) {
    if (*name == '.') return true;
  }
  return false;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `given` (a name without a directory) names the module
// `moduleName`, as Windows compares them: without regard to case, and with
// ".dll" understood after a name that has no extension.
bool NamesModule(const char* given, const char* moduleName) {
  if (EqualsIgnoringCase(given, moduleName)) return true;
  if (HasDot(given)) return false;
  uint32_t i = 0;
  for (; given[i] != '\0'; ++i) {
    if (Lower(given[i]) != Lower(moduleName[i])) return false;
  }
  return EqualsIgnoringCase(moduleName + i, ".dll");
}

// KERNEL32's or ADVAPI32's handle, or 0.
uint32_t StandInModule(const char* name) {
  if (NamesModule(name, kKernel32Name)) return HandleOf(&kernel32Module);
  if (NamesModule(name, kAdvapi32Name)) return HandleOf(&advapi32Module);
  return 0;
}

Module* LoadedDll(uint32_t handle) {
  for (Module& module : process.dlls) {
    if (module.used && HandleOf(module.loaded) == handle) return &module;
  }
  return nullptr;
}

Module* LoadedDllNamed(const char* name) {
  for (Module& module : process.dlls) {
    if (module.used && NamesModule(name, module.name)) return &module;
  }
  return nullptr;
}

// Calls the DLL's entry point; a broken rule ends the process, as it fails
// the run in the DLL mode. The entry point's answer.
uint32_t CallEntryPoint(const Module& module, uint32_t reason, const char* reasonName, uint32_t reserved) {
  Verdict verdict(module.name);
  const uint32_t result =
      CheckedCall(verdict, {"DllMain", reasonName}, module.loaded.image.Address(module.loaded.headers.entryRva),
                  Convention::kStdcall, {3, {HandleOf(module.loaded), reason, reserved}});
  if (!verdict.passed()) EndRefused();
  return result;
}

bool HasEntryPoint(const Module& module) { return module.loaded.headers.entryRva != 0; }

void Unload(Module& module) {
  UnmapImage(module.loaded.image);
  module = {};
}

bool IsRegularFile(const char* path) {
  freestanding::KernelStatx status;
  return freestanding::StatPath(freestanding::kCurrentDirectory, path, &status) == 0 &&
         (status.mode & freestanding::kModeTypeMask) == freestanding::kModeRegular;
}

// `path` made of the first `directoryLength` characters of `directory`,
// then `name` and `extension`, each '\\' made '/'; false when that is longer
// than MAX_PATH allows.
bool JoinPath(LinuxPath* path, const char* directory, uint32_t directoryLength, const char* name,
              const char* extension) {
  uint32_t length = 0;
  auto append = [&](const char* text, uint32_t count) {
    for (uint32_t i = 0; i < count && text[i] != '\0'; ++i) {
      if (length + 1 == kMaxPath) return false;
      path->text[length++] = text[i] == '\\' ? '/' : text[i];
    }
    return true;
  };
  constexpr uint32_t kWhole = 0xFFFFFFFF;
  const bool fits = append(directory, directoryLength) && append(name, kWhole) && append(extension, kWhole);
  path->text[length] = '\0';
  return fits;
}

// Where the DLL's file is: a name with a directory there alone, a name
// without one in the program's directory and then in the current one, as
// Windows 95 looks first. ".dll" follows a name without an extension.
// False, the last error set, when there is no such file.
bool FindDllFile(const char* name, LinuxPath* path) {
  const char* extension = HasDot(FileNameOf(name)) ? "" : ".dll";
  const bool hasDirectory = FileNameOf(name) != name;
  struct Place {
    const char* directory;
    uint32_t length;
  };
  const Place places[] = {
      {process.programPath, static_cast<uint32_t>(FileNameOf(process.programPath) - process.programPath)},
      {"", 0},
  };
  for (const Place& place : places) {
    const uint32_t directoryLength = hasDirectory ? 0 : place.length;
    if (JoinPath(path, place.directory, directoryLength, name, extension) && IsRegularFile(path->text)) return true;
    if (hasDirectory) break;
  }
  SetLastError(kErrorModNotFound);
  return false;
}

Module* UnusedModule() {
  for (Module& module : process.dlls) {
    if (!module.used) return &module;
  }
  Stop(": LoadLibraryA of more than ", kMostDlls, " DLLs at once, more than this loader keeps");
}

}  // namespace

uint32_t WINAPI GetModuleHandleA(const char* name) {
  if (name == nullptr) {
    if (process.hasProgram) return HandleOf(process.program);
    SetLastError(kErrorModNotFound);
    return 0;
  }
  const char* fileName = FileNameOf(name);
  if (const uint32_t standIn = StandInModule(fileName)) return standIn;
  if (process.hasProgram && NamesModule(fileName, FileNameOf(process.programPath))) return HandleOf(process.program);
  if (const Module* module = LoadedDllNamed(fileName)) return HandleOf(module->loaded);
  SetLastError(kErrorModNotFound);
  return 0;
}

uint32_t WINAPI GetProcAddress(uint32_t handle, const char* name) {
  const uint32_t nameValue = HandleOf(name);
  const bool byOrdinal = nameValue < kLowestName;
  const char* dll = handle == HandleOf(&kernel32Module)   ? kKernel32Name
                    : handle == HandleOf(&advapi32Module) ? kAdvapi32Name
                                                          : nullptr;
  if (dll != nullptr) {
    if (byOrdinal) {
      Stop(" asks GetProcAddress for ", dll, " ordinal ", nameValue,
           "; this loader looks its functions up by name only");
    }
    if (const uint32_t standIn = StandInFor(dll, name)) return standIn;
    if (!KnownToBeAbsent(dll, name)) {
      Stop(" asks GetProcAddress for ", dll, "!", name,
           ", which this loader neither provides nor knows to be absent from Windows 95");
    }
    SetLastError(kErrorProcNotFound);
    return 0;
  }

  const LoadedImage* loaded = nullptr;
  if (process.hasProgram && (handle == 0 || handle == HandleOf(process.program))) {
    loaded = &process.program;
  } else if (const Module* module = LoadedDll(handle)) {
    loaded = &module->loaded;
  }
  if (loaded == nullptr) {
    SetLastError(kErrorModNotFound);
    return 0;
  }
  const uint32_t address = byOrdinal ? FindExportByOrdinal(loaded->image, loaded->headers, nameValue)
                                     : FindExportByName(loaded->image, loaded->headers, name);
  if (address == 0) SetLastError(kErrorProcNotFound);
  return address;
}

uint32_t WINAPI LoadLibraryA(const char* name) {
  if (name == nullptr || name[0] == '\0') {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  const char* fileName = FileNameOf(name);
  if (const uint32_t standIn = StandInModule(fileName)) return standIn;
  if (Module* module = LoadedDllNamed(fileName)) {
    ++module->references;
    return HandleOf(module->loaded);
  }
  LinuxPath path;
  if (!FindDllFile(name, &path)) return 0;

  Module& module = *UnusedModule();
  uint32_t length = 0;
  for (const char* p = FileNameOf(path.text); *p != '\0'; ++p) module.name[length++] = *p;
  module.name[length] = '\0';
  module.loaded = LoadImage(path.text, module.name, ImageKind::kDll);
  RequireEntryPointInCode(module.loaded, ImageKind::kDll);
  module.used = true;
  module.references = 1;
  if (HasEntryPoint(module) && CallEntryPoint(module, pe::kProcessAttach, "DLL_PROCESS_ATTACH", 0) == 0) {
    // Windows then detaches the DLL and unloads it.
    CallEntryPoint(module, pe::kProcessDetach, "DLL_PROCESS_DETACH", 0);
    Unload(module);
    SetLastError(kErrorDllInitFailed);
    return 0;
  }
  return HandleOf(module.loaded);
}

int32_t WINAPI FreeLibrary(uint32_t handle) {
  if (handle == HandleOf(&kernel32Module) || handle == HandleOf(&advapi32Module)) return kTrue;
  if (process.hasProgram && handle == HandleOf(process.program)) return kTrue;
  Module* module = LoadedDll(handle);
  if (module == nullptr) {
    SetLastError(kErrorModNotFound);
    return kFalse;
  }
  if (--module->references == 0) {
    if (HasEntryPoint(*module)) CallEntryPoint(*module, pe::kProcessDetach, "DLL_PROCESS_DETACH", 0);
    Unload(*module);
  }
  return kTrue;
}

}  // namespace tarnel::pe_loader::stand_in

namespace tarnel::pe_loader {

void RegisterProgram(const LoadedImage& program, const char* path) {
  stand_in::process.hasProgram = true;
  stand_in::process.program = program;
  stand_in::process.programPath = path;
}

void DetachDllsAtExit() {
  for (stand_in::Module& module : stand_in::process.dlls) {
    if (!module.used || !stand_in::HasEntryPoint(module)) continue;
    module.used = false;  // detached once, even if its entry point ends the process
    stand_in::CallEntryPoint(module, pe::kProcessDetach, "DLL_PROCESS_DETACH", stand_in::kDetachAtExit);
  }
}

}  // namespace tarnel::pe_loader
