// Hosts that pass every buffer size from 0 to 80: not one byte may be
// written at or past `length`, and the bytes before it must be exactly the
// bounded copy of the whole text (its characters, then NULs up to `length`).
// A null buffer receives nothing, whatever the length.
//
// On simulated processors whose texts end at every interesting place, and on
// the real processor, whose whole text is taken from a call with room to spare.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "interface/export_functions.h"
#include "simulated_test.h"

namespace tarnel {
namespace {

constexpr uint32_t kLongestLength = 80;
constexpr uint32_t kRoomToSpare = 256;

// The bounded copy of `text` into `length` bytes.
std::string BoundedCopyOf(const std::string& text, uint32_t length) {
  const std::string kept = text.substr(0, length);
  return kept + std::string(length - kept.size(), '\0');
}

// A text of an export: the report's key for it, and its call into a buffer.
struct BufferExport {
  std::string key;
  std::function<void(char*, uint32_t)> call;
};

// Every text the exports of the table give: a text export's, and a text with
// suffixes' twice, without and with them.
std::vector<BufferExport> BufferExports() {
  std::vector<BufferExport> texts;
  for (uint32_t row = 0; row < kExportCount; ++row) {
    void* entry = kExportFunctions[row].linked();
    const std::string name = kExports[row].name;
    if (kExports[row].kind == ExportKind::kText) {
      texts.push_back({name, [entry](char* b, uint32_t n) { reinterpret_cast<TextExport>(entry)(b, n); }});
    } else if (kExports[row].kind == ExportKind::kTextWithSuffixes) {
      for (int32_t suffixes : {0, 1}) {
        texts.push_back({name + (suffixes != 0 ? kWithSuffixes : ""), [entry, suffixes](char* b, uint32_t n) {
                           reinterpret_cast<TextWithSuffixesExport>(entry)(b, n, suffixes);
                         }});
      }
    }
  }
  return texts;
}

// The whole text an export gives, read with room to spare.
std::string WholeText(const BufferExport& e) {
  char buffer[kRoomToSpare] = {};
  e.call(buffer, sizeof buffer - 1);
  return buffer;
}

void ExpectEveryLengthBounded(const BufferExport& e, const std::string& whole) {
  for (uint32_t length = 0; length <= kLongestLength; ++length) {
    GuardedBuffer buffer(length);
    e.call(buffer.data(), length);
    ASSERT_TRUE(buffer.GuardIntact()) << e.key << ": written at or past length " << length;
    ASSERT_EQ(buffer.Written(), BoundedCopyOf(whole, length)) << e.key << ", length " << length;
  }
}

// A simulated processor and the whole text of each text of the exports, by
// the report's key.
struct SimulatedHost {
  const char* label;
  std::function<void(SimulatedMachine&)> setUp;
  std::map<std::string, std::string> texts;
};

void PrintTo(const SimulatedHost& h, std::ostream* os) { *os << h.label; }

const SimulatedHost kSimulatedHosts[] = {
    {"48-character brand, OverDrive with MMX: the longest text",
     [](SimulatedMachine& m) {
       m.SetVendor("AuthenticAMD", 1);
       m.SetLeaf(1, 0x1581, 0, 0, 0x00800000);
       m.SetLeaf(0x80000000, 0x80000004, 0, 0, 0);
       m.SetBrand("AMD Athlon(tm) Processor of forty-eight letters!");
     },
     {{"CPU_GetVendor", "AuthenticAMD"},
      {"CPU_GetProcessorName", "AMD Athlon(tm) Processor of forty-eight letters!"},
      {"CPU_GetProcessorNameWithSuffixes", "AMD Athlon(tm) Processor of forty-eight letters! Overdrive (MMX)"}}},
    {"Intel Pentium with MMX, name from the tables",
     [](SimulatedMachine& m) {
       m.SetVendor("GenuineIntel", 1);
       m.SetLeaf(1, 0x543, 0, 0, 0x008001BF);
     },
     {{"CPU_GetVendor", "GenuineIntel"},
      {"CPU_GetProcessorName", "Intel Pentium"},
      {"CPU_GetProcessorNameWithSuffixes", "Intel Pentium (MMX)"}}},
    {"no CPUID: empty vendor, 80386",
     [](SimulatedMachine& m) {
       m.idBitChangeable = false;
       m.acBitChangeable = false;
     },
     {{"CPU_GetVendor", ""}, {"CPU_GetProcessorName", "80386"}, {"CPU_GetProcessorNameWithSuffixes", "80386"}}},
};

class HostileHostTest : public ExportsTest, public ::testing::WithParamInterface<SimulatedHost> {};

TEST_P(HostileHostTest, EveryLengthFromZeroToEighty) {
  const SimulatedHost& h = GetParam();
  h.setUp(machine);
  for (const BufferExport& e : BufferExports()) {
    const auto whole = h.texts.find(e.key);
    ASSERT_NE(whole, h.texts.end()) << "no whole text of " << e.key << " for this processor";
    ASSERT_EQ(WholeText(e), whole->second) << e.key;
    ExpectEveryLengthBounded(e, whole->second);
  }
}

TEST_P(HostileHostTest, NullBufferReceivesNothing) {
  GetParam().setUp(machine);
  for (uint32_t row = 0; row < kExportCount; ++row) {
    void* entry = kExportFunctions[row].linked();
    for (uint32_t length = 0; length <= kLongestLength; ++length) {
      if (kExports[row].kind == ExportKind::kText) {
        EXPECT_EQ(reinterpret_cast<TextExport>(entry)(nullptr, length), nullptr)
            << kExports[row].name << ", length " << length;
      } else if (kExports[row].kind == ExportKind::kTextWithSuffixes) {
        for (int32_t suffixes : {0, 1}) {
          EXPECT_EQ(reinterpret_cast<TextWithSuffixesExport>(entry)(nullptr, length, suffixes), 0)
              << kExports[row].name << ", length " << length << ", suffixes " << suffixes;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileHostTest, ::testing::ValuesIn(kSimulatedHosts));

// The real processor, through the real machine, as in a fresh process.
class RealProcessorHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseRealMachine();
    ForgetProcessState();
  }
  void TearDown() override { ForgetProcessState(); }
};

TEST_F(RealProcessorHostTest, EveryLengthFromZeroToEighty) {
  for (const BufferExport& e : BufferExports()) ExpectEveryLengthBounded(e, WholeText(e));
}

}  // namespace
}  // namespace tarnel
