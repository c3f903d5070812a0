// A PE loader for the library's own DLL and its command-line tool, so that
// their bytes run on emulated processors from the 486 on (qemu-i386 -cpu
// MODEL), where no Windows is. An i386 Linux program without a C library:
//
//   tarnel_pe_loader [--registry-mhz N] [--refuse-directories] PATH/TarnelCpu.dll
//   tarnel_pe_loader [--registry-mhz N] [--refuse-directories] --exe PATH/PROGRAM.exe [ARGUMENTS...]
//
// The DLL: it checks that the image is a PE32 DLL for the i386, places it
// at an address of its own choosing and applies its base relocations, binds
// each import by name to its own Win32 stand-ins (win32_stand_ins.h; with
// --registry-mhz the registry holds "~MHz" = N), runs the entry point with
// DLL_PROCESS_ATTACH, calls each export the DLL should have (the export
// table's rows with an ordinal) by name and by ordinal, and DLL_PROCESS_DETACH last. Every call goes through
// a thunk that checks the calling convention (checked_call.h); the text
// buffers have guard bytes on both sides; the image's read-only and code
// pages are mapped read-only. It prints the exports' answers as JSON, in the
// keys and layout of the freestanding host (tests/emulated/freestanding_host.cpp),
// so that the two can be compared key by key.
//
// Exit status: 0 when every check passed; 1 when the DLL ran but broke a
// rule (each on a line of standard error); 2 for bad usage or an image this
// loader refuses, with one line naming the DLL and what it does not
// understand, e.g. "TarnelCpu.dll imports msvcrt.dll!calloc, which this
// loader does not provide".
//
// The program (--exe): a PE32 program for the i386, placed elsewhere than
// its image base when it has base relocations and at its image base when it
// has none, its imports bound to the same stand-ins, started at its entry
// point as Windows starts a process: no arguments, the command line from
// GetCommandLineA (the program's path as given, then the arguments quoted as
// Windows quotes them). CreateFileA opens a directory as Windows NT does,
// with FILE_FLAG_BACKUP_SEMANTICS, or with --refuse-directories never, as
// Windows 95. It ends with its own status, through ExitProcess or
// by returning from its entry point. A program the loader refuses, or one
// that asks for what the loader does not provide or breaks a rule, ends
// with status 126 and one line naming it; bad usage of the loader is 2.
#include "emulated/pe_loader/checked_call.h"
#include "emulated/pe_loader/command_line.h"
#include "emulated/pe_loader/diagnostic.h"
#include "emulated/pe_loader/exports.h"
#include "emulated/pe_loader/load_image.h"
#include "emulated/pe_loader/modules.h"
#include "emulated/pe_loader/win32_stand_ins.h"
#include "freestanding/linux_i386.h"
#include "freestanding/report.h"
#include "freestanding/start.h"
#include "tarnelcpu.h"

namespace {

using namespace tarnel::pe_loader;

constexpr const char* kProgram = "tarnel_pe_loader";

// --- the command line --------------------------------------------------------

struct Options {
  const char* path = nullptr;     // the DLL
  const char* exePath = nullptr;  // or the program, with its arguments
  const char* const* exeArguments = nullptr;
  uint32_t exeArgumentCount = 0;
  bool hasRegistryMhz = false;
  uint32_t registryMhz = 0;
  bool refuseDirectories = false;
};

[[noreturn]] void Usage(const char* problem) {
  Refuse(kProgram, ": ", problem, "; usage: ", kProgram,
         " [--registry-mhz N] [--refuse-directories] (TarnelCpu.dll | --exe PROGRAM.exe [ARGUMENTS...])");
}

bool SameText(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// A decimal number of MHz that the registry's 32-bit value can hold as a
// positive speed.
uint32_t ParseMegahertz(const char* text) {
  constexpr uint32_t kLargest = 0x7FFFFFFF;
  uint32_t value = 0;
  if (*text == '\0') Usage("--registry-mhz needs a number");
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') Usage("--registry-mhz takes a decimal number");
    const uint32_t digit = static_cast<uint32_t>(*text - '0');
    if (value > (kLargest - digit) / 10) Usage("--registry-mhz is larger than 2147483647");
    value = value * 10 + digit;
  }
  return value;
}

// Everything after the program's path is the program's own.
Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (SameText(argv[i], "--registry-mhz")) {
      if (i + 1 == argc) Usage("--registry-mhz needs a number");
      options.hasRegistryMhz = true;
      options.registryMhz = ParseMegahertz(argv[++i]);
    } else if (SameText(argv[i], "--refuse-directories")) {
      options.refuseDirectories = true;
    } else if (SameText(argv[i], "--exe")) {
      if (i + 1 == argc) Usage("--exe needs a program");
      if (options.path != nullptr) Usage("a DLL or --exe, not both");
      options.exePath = argv[i + 1];
      options.exeArguments = argv + i + 2;
      options.exeArgumentCount = static_cast<uint32_t>(argc - i - 2);
      break;
    } else if (argv[i][0] == '-') {
      Usage("unknown option");
    } else if (options.path != nullptr) {
      Usage("one DLL only");
    } else {
      options.path = argv[i];
    }
  }
  if (options.path == nullptr && options.exePath == nullptr) Usage("no DLL or --exe given");
  return options;
}

const char* BaseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') name = p + 1;
  }
  return name;
}

// --- text buffers with guard bytes -----------------------------------------------

constexpr uint32_t kVendorBufferSize = 13;  // 12 characters and a NUL
constexpr uint32_t kNameBufferSize = 128;   // room for the longest name with both suffixes
constexpr uint32_t kGuardSize = 16;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint8_t kUnwrittenByte = 0xCC;  // what the DLL has not written to still holds this

template <uint32_t kSize>
struct GuardedBuffer {
  uint8_t before[kGuardSize];
  char text[kSize];
  uint8_t after[kGuardSize];

  GuardedBuffer() {
    for (uint8_t& b : before) b = kGuardByte;
    for (char& c : text) c = static_cast<char>(kUnwrittenByte);
    for (uint8_t& b : after) b = kGuardByte;
  }
  uint32_t address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text)); }
};

// The DLL may write the `kSize` bytes it was given and not one more.
template <uint32_t kSize>
void CheckGuards(Verdict& verdict, const GuardedBuffer<kSize>& buffer, Callee callee) {
  for (uint32_t i = 0; i < kGuardSize; ++i) {
    if (buffer.before[i] != kGuardByte || buffer.after[i] != kGuardByte) {
      FailCall(verdict, callee, " wrote outside the ", kSize, " bytes of its buffer");
      return;
    }
  }
}

// A text export writes exactly the buffer's length: the text, then NULs
// to the end (no NUL when the text fills it).
template <uint32_t kSize>
void CheckWholeBufferWritten(Verdict& verdict, const GuardedBuffer<kSize>& buffer, Callee callee) {
  bool ended = false;
  for (uint32_t i = 0; i < kSize; ++i) {
    const auto byte = static_cast<uint8_t>(buffer.text[i]);
    if (byte == kUnwrittenByte || (ended && byte != 0)) {
      FailCall(verdict, callee, " did not write its ", kSize, "-byte buffer as the text and then NULs (byte ", i, ")");
      return;
    }
    ended = ended || byte == 0;
  }
}

// The text the buffer holds, NUL-terminated in `to` (of kSize + 1 bytes).
template <uint32_t kSize>
void CopyText(char* to, const GuardedBuffer<kSize>& buffer) {
  uint32_t i = 0;
  for (; i < kSize && buffer.text[i] != '\0'; ++i) to[i] = buffer.text[i];
  to[i] = '\0';
}

// --- the entry point and the exports --------------------------------------------

// What each export of the DLL answered, by row of the export table: a
// number, or a text (the vendor's in a buffer of its size; a text with
// suffixes without them and with them).
struct Answer {
  bool answered = false;
  uint32_t number = 0;
  char texts[2][kNameBufferSize + 1] = {};
};
struct Answers {
  Answer rows[tarnel::kExportCount];
};

constexpr Callee ByNameCallee(const char* name) { return {name, "by name"}; }
constexpr Callee ByOrdinalCallee(const char* name) { return {name, "by ordinal"}; }

bool CallEntryPoint(Verdict& verdict, const LoadedImage& loaded, uint32_t reason, const char* reasonName) {
  const uint32_t entry = loaded.image.Address(loaded.headers.entryRva);
  const uint32_t instance = loaded.image.Address(0);  // a module's handle is its base address
  const uint32_t result =
      CheckedCall(verdict, {"DllMain", reasonName}, entry, Convention::kStdcall, {3, {instance, reason, 0}});
  if (result == 0) verdict.Fail(": DllMain returned FALSE for ", reasonName);
  return result != 0;
}

// One export without arguments, called by name and then by ordinal; both
// calls must give the same answer.
uint32_t PlainExport(Verdict& verdict, const ExportAddresses& exports, uint32_t ordinal) {
  const char* name = ExportName(ordinal);
  const uint32_t byName = CheckedCall(verdict, ByNameCallee(name), exports.byName[ordinal], Convention::kCdecl, {});
  const uint32_t byOrdinal =
      CheckedCall(verdict, ByOrdinalCallee(name), exports.byOrdinal[ordinal], Convention::kCdecl, {});
  if (byName != byOrdinal) {
    verdict.Fail(": ", name, " answered ", Hex{byName}, " by name but ", Hex{byOrdinal}, " by ordinal");
  }
  return byName;
}

// A text export (the vendor's), by name and by ordinal, into a buffer of the
// vendor's size: the text is `buffer`, its result, and fills it exactly.
void TextExport(Verdict& verdict, const ExportAddresses& exports, uint32_t ordinal, char* text) {
  const char* name = ExportName(ordinal);
  GuardedBuffer<kVendorBufferSize> buffers[2];
  const uint32_t addresses[2] = {exports.byName[ordinal], exports.byOrdinal[ordinal]};
  for (int i = 0; i < 2; ++i) {
    const Callee callee = i == 0 ? ByNameCallee(name) : ByOrdinalCallee(name);
    const uint32_t result =
        CheckedCall(verdict, callee, addresses[i], Convention::kCdecl, {2, {buffers[i].address(), kVendorBufferSize}});
    if (result != buffers[i].address()) {
      FailCall(verdict, callee, " returned ", Hex{result}, ", not its buffer ", Hex{buffers[i].address()});
    }
    CheckGuards(verdict, buffers[i], callee);
    CheckWholeBufferWritten(verdict, buffers[i], callee);
  }
  char byOrdinal[kVendorBufferSize + 1];
  CopyText(text, buffers[0]);
  CopyText(byOrdinal, buffers[1]);
  if (!SameText(text, byOrdinal)) verdict.Fail(": ", name, " answered differently by name and by ordinal");
}

void TextWithSuffixesExport(Verdict& verdict, const ExportAddresses& exports, uint32_t ordinal, uint32_t addSuffixes,
                            char* text) {
  const char* name = ExportName(ordinal);
  GuardedBuffer<kNameBufferSize> buffers[2];
  const uint32_t addresses[2] = {exports.byName[ordinal], exports.byOrdinal[ordinal]};
  uint32_t results[2];
  char texts[2][kNameBufferSize + 1];
  for (int i = 0; i < 2; ++i) {
    const Callee callee = i == 0 ? ByNameCallee(name) : ByOrdinalCallee(name);
    results[i] = CheckedCall(verdict, callee, addresses[i], Convention::kCdecl,
                             {3, {buffers[i].address(), kNameBufferSize, addSuffixes}});
    CheckGuards(verdict, buffers[i], callee);
    if (results[i] == 1) {
      CheckWholeBufferWritten(verdict, buffers[i], callee);
      CopyText(texts[i], buffers[i]);
    } else {
      // 0: no name, and the buffer is left as it was.
      if (results[i] != 0) {
        FailCall(verdict, callee, " returned ", Hex{results[i]}, ", neither 1 nor 0");
      }
      for (uint32_t b = 0; b < kNameBufferSize; ++b) {
        if (static_cast<uint8_t>(buffers[i].text[b]) != kUnwrittenByte) {
          FailCall(verdict, callee, " returned 0 but wrote to its buffer");
          break;
        }
      }
      texts[i][0] = '\0';
    }
  }
  if (results[0] != results[1] || !SameText(texts[0], texts[1])) {
    verdict.Fail(": ", name, " answered differently by name and by ordinal");
  }
  for (uint32_t i = 0; i <= kNameBufferSize; ++i) text[i] = texts[0][i];
}

// The speed export keeps only a speed it found: after an answer of 0 (no
// measurement could be made, as when its timing trials disagree on a loaded
// host) the next call measures again. So only a
// non-zero answer must come back the same; the first call's answer is the
// one reported, as the freestanding host reports its one call.
int32_t SignedExport(Verdict& verdict, const ExportAddresses& exports, uint32_t ordinal) {
  const char* name = ExportName(ordinal);
  const uint32_t byName = CheckedCall(verdict, ByNameCallee(name), exports.byName[ordinal], Convention::kCdecl, {});
  const uint32_t byOrdinal =
      CheckedCall(verdict, ByOrdinalCallee(name), exports.byOrdinal[ordinal], Convention::kCdecl, {});
  if (byName != 0 && byName != byOrdinal) {
    verdict.Fail(": ", name, " answered ", Signed{static_cast<int32_t>(byName)}, " by name but ",
                 Signed{static_cast<int32_t>(byOrdinal)}, " by ordinal, after it had found a speed");
  }
  return static_cast<int32_t>(byName);
}

// Each export of the DLL by its kind, in the export table's order, which is
// the order the freestanding host calls them: the vendor first, so that the
// first call of all examines the processor.
Answers CallExports(Verdict& verdict, const ExportAddresses& exports) {
  Answers answers;
  for (uint32_t row = 0; row < tarnel::kExportCount; ++row) {
    const tarnel::ExportRow& e = tarnel::kExports[row];
    if (!e.numbered()) continue;  // libtarnelcpu.so's alone
    Answer& answer = answers.rows[row];
    switch (e.kind) {
      case tarnel::ExportKind::kUnsigned:
        answer.number = PlainExport(verdict, exports, e.ordinal);
        break;
      case tarnel::ExportKind::kSigned:
        answer.number = static_cast<uint32_t>(SignedExport(verdict, exports, e.ordinal));
        break;
      case tarnel::ExportKind::kText:
        TextExport(verdict, exports, e.ordinal, answer.texts[0]);
        break;
      case tarnel::ExportKind::kTextWithSuffixes:
        TextWithSuffixesExport(verdict, exports, e.ordinal, 0, answer.texts[0]);
        TextWithSuffixesExport(verdict, exports, e.ordinal, 1, answer.texts[1]);
        break;
    }
    answer.answered = true;
  }
  return answers;
}

// What the DLL must leave behind once unloaded.
void CheckWhatWasLeft(Verdict& verdict) {
  const StandInState state = CurrentStandInState();
  if (state.keysOpen != 0) verdict.Fail(" left ", state.keysOpen, " registry keys open");
  if (state.threadPriority != state.initialPriority) {
    verdict.Fail(" left the thread at priority ", Signed{state.threadPriority}, ", not ", Signed{state.initialPriority},
                 " as it found it");
  }
}

// --- the report ------------------------------------------------------------------

// The answers as the freestanding host prints its own.
bool PrintAnswers(const Answers& answers) {
  tarnel::freestanding::ExportAnswers report;
  for (uint32_t row = 0; row < tarnel::kExportCount; ++row) {
    const Answer& answer = answers.rows[row];
    report.rows[row] = {answer.answered, answer.number, {answer.texts[0], answer.texts[1]}};
  }
  return tarnel::freestanding::PrintReport(report);
}

// --- the two ways in -------------------------------------------------------------

int RunDll(const Options& options) {
  const char* dllName = BaseName(options.path);
  SetProgramName(dllName);

  // Loading: any refusal ends the process here with status 2.
  const LoadedImage loaded = LoadImage(options.path, dllName, ImageKind::kDll);
  const ExportAddresses exports = ResolveExports(loaded.image, loaded.headers);
  RequireEntryPointInCode(loaded, ImageKind::kDll);
  const bool hasEntryPoint = loaded.headers.entryRva != 0;

  // Running: each broken rule is reported, and the run goes on where it can.
  Verdict verdict(dllName);
  if (hasEntryPoint && !CallEntryPoint(verdict, loaded, tarnel::pe::kProcessAttach, "DLL_PROCESS_ATTACH")) {
    return kCheckFailed;  // Windows would not have loaded it
  }
  const Answers answers = CallExports(verdict, exports);
  if (hasEntryPoint) CallEntryPoint(verdict, loaded, tarnel::pe::kProcessDetach, "DLL_PROCESS_DETACH");
  CheckWhatWasLeft(verdict);

  if (!PrintAnswers(answers)) return kCheckFailed;
  return verdict.passed() ? kAllChecksPassed : kCheckFailed;
}

int RunExe(const Options& options) {
  const char* exeName = BaseName(options.exePath);
  SetProgramName(exeName);
  static char commandLine[32768];  // what CreateProcess takes at most, 32767 characters and the NUL
  if (const char* problem = BuildCommandLine(options.exePath, options.exeArguments, options.exeArgumentCount,
                                             commandLine, sizeof commandLine)) {
    Usage(problem);
  }
  SetCommandLine(commandLine);
  // From here on, the status is the program's own, so the loader's refusals
  // take one that tells them apart.
  SetRefusalStatus(kProgramStopped);
  // A Windows program learns of a closed pipe from WriteFile's error.
  tarnel::freestanding::IgnoreBrokenPipe();

  const LoadedImage loaded = LoadImage(options.exePath, exeName, ImageKind::kExe);
  RequireEntryPointInCode(loaded, ImageKind::kExe);
  RegisterProgram(loaded, options.exePath);

  // The entry point takes no arguments, so stdcall and cdecl agree on it.
  Verdict verdict(exeName);
  const uint32_t status = CheckedCall(verdict, {"the entry point", "process start"},
                                      loaded.image.Address(loaded.headers.entryRva), Convention::kStdcall, {});
  if (!verdict.passed()) EndRefused();
  // Returning from the entry point ends the process as ExitProcess does.
  DetachDllsAtExit();
  return static_cast<int>(status);
}

}  // namespace

int FreestandingMain(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  if (options.hasRegistryMhz) ScriptRegistryMegahertz(options.registryMhz);
  if (options.refuseDirectories) RefuseDirectoryHandles();
  return options.exePath != nullptr ? RunExe(options) : RunDll(options);
}
