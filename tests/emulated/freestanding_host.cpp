// The library's eleven exports, printed as the command-line tool's --json
// prints them, from a program that needs no C library: it runs on emulated
// processors older than Debian's i386 C library allows (486, Pentium).
#include "freestanding/report.h"
#include "freestanding/start.h"
#include "tarnelcpu.h"

namespace {

constexpr uint32_t kVendorBufferSize = 13;  // 12 characters and a NUL
constexpr uint32_t kNameBufferSize = 128;   // room for the longest name with both suffixes

}  // namespace

int FreestandingMain(int /*argc*/, char** /*argv*/) {
  char vendor[kVendorBufferSize] = {};
  CPU_GetVendor(vendor, kVendorBufferSize);
  // The name export may fill all 128 bytes without a NUL.
  char name[kNameBufferSize + 1] = {};
  CPU_GetProcessorName(name, kNameBufferSize, 0);
  char nameWithSuffixes[kNameBufferSize + 1] = {};
  CPU_GetProcessorName(nameWithSuffixes, kNameBufferSize, 1);

  tarnel::freestanding::ExportAnswers answers;
  answers.vendor = vendor;
  answers.signature = CPU_GetProcessorSignature();
  answers.type = CPU_GetProcessorType();
  answers.family = CPU_GetProcessorFamily();
  answers.model = CPU_GetProcessorModel();
  answers.stepping = CPU_GetProcessorStepping();
  answers.features = CPU_GetProcessorFeatures();
  answers.mmx = CPU_GetMMXSupport();
  answers.threeDNow = CPU_Get3DNowSupport();
  answers.name = name;
  answers.nameWithSuffixes = nameWithSuffixes;
  answers.speed = CPU_GetProcessorSpeed();
  return tarnel::freestanding::PrintReport(answers) ? 0 : 1;
}
