#include "system/dll_file.h"

#include "tarnelcpu.h"

namespace tarnel::tool {

namespace {

// Offsets and sizes of the PE format, from Microsoft's "PE Format"
// document (Portable Executable and Common Object File Format).
constexpr uint32_t kMsDosHeaderSize = 0x40;
constexpr uint32_t kPeHeaderOffsetField = 0x3C;  // in the MS-DOS header
constexpr uint32_t kFileHeaderSize = 4 + 20;     // "PE\0\0" and the COFF file header
constexpr uint32_t kMachineField = 4;            // from the PE signature
constexpr uint32_t kSectionCountField = 6;
constexpr uint32_t kOptionalHeaderSizeField = 20;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kRawSizeField = 16;  // in a section header
constexpr uint32_t kRawPointerField = 20;

#define TARNEL_KIT(architecture) "TarnelCpu-" TARNELCPU_VERSION_STRING "-" architecture ".zip"

// What to take for a DLL of the other x86 architecture than the tool's.
struct OtherMachine {
  uint16_t dll;
  const char* text;
};
constexpr OtherMachine kOtherMachines[] = {
    // dll          text
    {kMachineAmd64, "a 64-bit DLL, and this tarnelcpu.exe is 32-bit: take the tarnelcpu.exe of " TARNEL_KIT("win64")
                    " to report it"},
    {kMachineI386,  "a 32-bit DLL, and this tarnelcpu.exe is 64-bit: take the tarnelcpu.exe of " TARNEL_KIT("win32")
                    " to report it"},
};

// The little-endian number of `bytes` bytes at `at`.
uint32_t Little(TextView file, uint32_t at, uint32_t bytes) {
  uint32_t value = 0;
  for (uint32_t i = bytes; i > 0; --i) value = (value << 8) | static_cast<uint8_t>(file[at + i - 1]);
  return value;
}

bool Explain(TextBuffer& problem, const char* text) {
  problem.Append(text);
  return true;
}

bool ExplainMachine(uint16_t machine, TextBuffer& problem) {
  for (const OtherMachine& row : kOtherMachines) {
    if (row.dll == machine) return Explain(problem, row.text);
  }
  problem.Append("a DLL for machine 0x").AppendHex(machine, 4, true);
  return Explain(problem, ", not for x86: take an x86 TarnelCpu.dll");
}

bool CutShort(TextView file, uint32_t needed, TextBuffer& problem) {
  problem.Append("the file is cut short: it has ").AppendUnsigned(static_cast<uint32_t>(file.size()));
  problem.Append(" bytes, and its headers place data up to byte ").AppendUnsigned(needed);
  return Explain(problem, "; copy the whole DLL again");
}

constexpr uint32_t kMz = 0x5A4D;            // "MZ"
constexpr uint32_t kPeSignature = 0x4550;   // "PE\0\0"

}  // namespace

// A file is read up to the limit of a DLL's size, so offsets fit 32 bits;
// a section's end, which the file may give as anything, stops at their top.
bool ExplainUnloadableDll(TextView file, bool whole, uint16_t toolMachine, TextBuffer& problem) {
  const auto size = static_cast<uint32_t>(file.size());
  if (size == 0) return Explain(problem, "the file is empty, not a DLL");
  constexpr const char* kNoImage = "not a DLL: the file holds no Windows image (PE)";
  if (size < 2 || Little(file, 0, 2) != kMz) return Explain(problem, kNoImage);
  if (size < kMsDosHeaderSize) return whole && CutShort(file, kMsDosHeaderSize, problem);
  const uint32_t pe = Little(file, kPeHeaderOffsetField, 4);
  if (pe > size || size - pe < kFileHeaderSize) {
    return whole && CutShort(file, pe > 0xFFFFFFFF - kFileHeaderSize ? 0xFFFFFFFF : pe + kFileHeaderSize, problem);
  }
  if (Little(file, pe, 4) != kPeSignature) return Explain(problem, kNoImage);  // an MS-DOS program
  const auto machine = static_cast<uint16_t>(Little(file, pe + kMachineField, 2));
  if (machine != toolMachine) return ExplainMachine(machine, problem);
  if (!whole) return false;
  const uint32_t sections = pe + kFileHeaderSize + Little(file, pe + kOptionalHeaderSizeField, 2);
  const uint32_t sectionsEnd = sections + kSectionHeaderSize * Little(file, pe + kSectionCountField, 2);
  if (sectionsEnd > size) return CutShort(file, sectionsEnd, problem);
  uint32_t dataEnd = 0;
  for (uint32_t at = sections; at < sectionsEnd; at += kSectionHeaderSize) {
    const uint32_t rawSize = Little(file, at + kRawSizeField, 4);
    const uint32_t pointer = Little(file, at + kRawPointerField, 4);
    const uint32_t end = rawSize == 0 ? 0 : pointer > 0xFFFFFFFF - rawSize ? 0xFFFFFFFF : pointer + rawSize;
    dataEnd = end > dataEnd ? end : dataEnd;
  }
  return dataEnd > size && CutShort(file, dataEnd, problem);
}

}  // namespace tarnel::tool
