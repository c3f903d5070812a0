// Why Windows would not load a file as tarnelcpu.exe's DLL, read from its
// headers: each fault's smallest image, beside a sound one of both
// architectures, as a 32-bit and as a 64-bit tool reads them.
#include "system/dll_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tarnelcpu.h"

namespace tarnel::tool {
namespace {

constexpr uint32_t kPeOffset = 0x40;
constexpr uint32_t kSections = kPeOffset + 24 + 0xE0;  // a PE32 optional header's size
constexpr uint32_t kSectionData = 0x200;
constexpr uint32_t kImageSize = 0x400;

void Put(std::string& image, uint32_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
}

// A DLL's headers for `machine` and one section, whose raw data fills the
// file from 0x200 to its end at 0x400.
std::string Image(uint16_t machine) {
  std::string image(kImageSize, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  Put(image, 0x3C, kPeOffset, 4);
  image.replace(kPeOffset, 4, std::string("PE\0\0", 4));
  Put(image, kPeOffset + 4, machine, 2);
  Put(image, kPeOffset + 6, 1, 2);              // one section
  Put(image, kPeOffset + 20, 0xE0, 2);          // the optional header's size
  Put(image, kSections + 16, kSectionData, 4);  // its raw data's size
  Put(image, kSections + 20, kSectionData, 4);  // and where it starts
  return image;
}

std::string WithRawSize(std::string image, uint32_t size) {
  Put(image, kSections + 16, size, 4);
  return image;
}

std::string Explained(const std::string& file, bool whole, uint16_t toolMachine) {
  TextBuffer problem;
  const bool explained = ExplainUnloadableDll(TextView(file.data(), file.size()), whole, toolMachine, problem);
  EXPECT_EQ(explained, problem.size() > 0);
  return std::string(problem.c_str(), problem.size());
}

const std::string kNoImage = "not a DLL: the file holds no Windows image (PE)";
const std::string kTake32 =
    "a 32-bit DLL, and this tarnelcpu.exe is 64-bit: take the tarnelcpu.exe of TarnelCpu-" TARNELCPU_VERSION_STRING
    "-win32.zip to report it";
const std::string kTake64 =
    "a 64-bit DLL, and this tarnelcpu.exe is 32-bit: take the tarnelcpu.exe of TarnelCpu-" TARNELCPU_VERSION_STRING
    "-win64.zip to report it";

std::string CutShort(uint32_t has, uint32_t needed) {
  return "the file is cut short: it has " + std::to_string(has) + " bytes, and its headers place data up to byte " +
         std::to_string(needed) + "; copy the whole DLL again";
}

struct DllCase {
  const char* name;
  std::string file;
  bool whole;
  uint16_t toolMachine;
  std::string problem;  // empty: the headers show nothing wrong
};

const DllCase kCases[] = {
    // name                                  file                                              whole  tool            problem
    {"a sound 32-bit DLL",                   Image(kMachineI386),                              true,  kMachineI386,   ""},
    {"a sound 64-bit DLL",                   Image(kMachineAmd64),                             true,  kMachineAmd64,  ""},
    {"an empty file",                        "",                                               true,  kMachineI386,   "the file is empty, not a DLL"},
    {"a text file",                          "not a DLL at all\n",                             true,  kMachineI386,   kNoImage},
    {"one byte",                             "M",                                              true,  kMachineI386,   kNoImage},
    {"an MS-DOS program",                    Image(kMachineI386).replace(kPeOffset, 2, "NE"),   true,  kMachineI386,   kNoImage},
    {"the 64-bit DLL, to the 32-bit tool",   Image(kMachineAmd64),                             true,  kMachineI386,   kTake64},
    {"the 32-bit DLL, to the 64-bit tool",   Image(kMachineI386),                              true,  kMachineAmd64,  kTake32},
    {"an ARM64 DLL",                         Image(0xAA64),                                    true,  kMachineAmd64,  "a DLL for machine 0xAA64, not for x86: take an x86 TarnelCpu.dll"},
    {"cut in the MS-DOS header",             Image(kMachineI386).substr(0, 0x20),              true,  kMachineI386,   CutShort(0x20, 0x40)},
    {"cut before the PE header",             Image(kMachineI386).substr(0, 0x50),              true,  kMachineI386,   CutShort(0x50, kPeOffset + 24)},
    {"cut in the section table",             Image(kMachineI386).substr(0, kSections + 20),    true,  kMachineI386,   CutShort(kSections + 20, kSections + 40)},
    {"cut in the sections' data",            Image(kMachineI386).substr(0, 0x300),             true,  kMachineI386,   CutShort(0x300, kImageSize)},
    {"a section's end past 32 bits",         WithRawSize(Image(kMachineI386), 0xFFFFFF00),     true,  kMachineI386,   CutShort(kImageSize, 0xFFFFFFFF)},
    // The first bytes of a file larger than the tool reads: its end is unknown.
    {"the start of a larger file",           Image(kMachineI386).substr(0, 0x300),             false, kMachineI386,   ""},
    {"the start, of the other architecture", Image(kMachineAmd64).substr(0, 0x300),            false, kMachineI386,   kTake64},
    {"the start, the MS-DOS header cut",     Image(kMachineI386).substr(0, 0x20),              false, kMachineI386,   ""},
};

TEST(DllFile, SaysWhyWindowsWouldNotLoadIt) {
  for (const DllCase& c : kCases) EXPECT_EQ(Explained(c.file, c.whole, c.toolMachine), c.problem) << c.name;
}

}  // namespace
}  // namespace tarnel::tool
