// The registry speed by value type, on the simulated machine: which types
// hold a number, in which byte order, and which count as absent so that the
// next value name is tried.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "identify/detection_pass.h"
#include "simulated_test.h"
#include "speed/speed.h"

namespace tarnel {
namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// "~Mhz", the name tried after "~MHz": one byte, so that a reading that kept
// the bytes of a value passed over would give far more than 44.
const RegistryValue kNextName = {Bytes{0x2C}, kRegDword};
constexpr int32_t kNextNameMhz = 44;
constexpr uint32_t kUndefinedType = 12;  // the first number Windows gives no type

struct TypeCase {
  const char* label;
  uint32_t type;
  Bytes data;                  // of the value "~MHz"
  std::optional<int32_t> mhz;  // what it reads as; none: it counts as absent
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.label; }

class RegistryValueTypeTest : public SimulatedTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(RegistryValueTypeTest, ReadsTheNumberOrTriesTheNextName) {
  const TypeCase& c = GetParam();
  machine.registryKeyPresent = true;
  machine.registryValues = {{"~MHz", {c.data, c.type}}, {"~Mhz", kNextName}};

  int32_t mhz = -7;
  ASSERT_TRUE(ReadRegistrySpeed(machine, &mhz));

  if (c.mhz) {
    EXPECT_EQ(mhz, *c.mhz);
    EXPECT_EQ(machine.registryQueries, (Names{"~MHz"}));
  } else {
    EXPECT_EQ(mhz, kNextNameMhz) << "a value of this type is no speed";
    EXPECT_EQ(machine.registryQueries, (Names{"~MHz", "~Mhz"}));
  }
  EXPECT_EQ(machine.registryCloses, 1u);
}

TEST_P(RegistryValueTypeTest, AloneUnderEveryNameIsReadOrNoRegistrySpeed) {
  const TypeCase& c = GetParam();
  machine.registryKeyPresent = true;
  for (const char* name : kSpeedValueNames) machine.registryValues[name] = {c.data, c.type};

  int32_t mhz = -7;
  EXPECT_EQ(ReadRegistrySpeed(machine, &mhz), c.mhz.has_value());
  EXPECT_EQ(mhz, c.mhz.value_or(-7)) << "nothing is written when nothing was read";
}

const std::string kText200 = "200";  // as REG_SZ: "200" and its NUL, 3,158,066 if read as a number

INSTANTIATE_TEST_SUITE_P(
    Types, RegistryValueTypeTest,
    ::testing::Values(
        // label                          type                          data                             reads as
        TypeCase{"NoneTwoBytes",           kRegNone,                     {0xC2, 0x01},                    450},
        TypeCase{"NoneEmpty",              kRegNone,                     {},                              0},
        TypeCase{"Text",                   kRegSz,                       {0x32, 0x30, 0x30, 0x00},        std::nullopt},
        TypeCase{"ExpandableText",         kRegExpandSz,                 {0x32, 0x30, 0x00},              std::nullopt},
        TypeCase{"BinaryTwoBytes",         kRegBinary,                   {0x60, 0x09},                    2400},
        TypeCase{"BinaryFourBytes",        kRegBinary,                   {0x60, 0x09, 0x00, 0x00},        2400},
        TypeCase{"Dword",                  kRegDword,                    {0x60, 0x09, 0x00, 0x00},        2400},
        TypeCase{"DwordMinusOne",          kRegDword,                    {0xFF, 0xFF, 0xFF, 0xFF},        -1},
        // Most significant byte first, however many bytes there are.
        TypeCase{"BigEndian",              kRegDwordBigEndian,           {0x00, 0x00, 0x09, 0x60},        2400},
        TypeCase{"BigEndianThreeBytes",    kRegDwordBigEndian,           {0x00, 0x09, 0x60},              2400},
        TypeCase{"BigEndianTwoBytes",      kRegDwordBigEndian,           {0x09, 0x60},                    2400},
        TypeCase{"BigEndianOneByte",       kRegDwordBigEndian,           {0x64},                          100},
        TypeCase{"BigEndianEmpty",         kRegDwordBigEndian,           {},                              0},
        TypeCase{"BigEndianHighBytes",     kRegDwordBigEndian,           {0x60, 0x09, 0x00, 0x00},        0x60090000},
        TypeCase{"BigEndianMinusTwo",      kRegDwordBigEndian,           {0xFF, 0xFF, 0xFF, 0xFE},        -2},
        TypeCase{"BigEndianMostNegative",  kRegDwordBigEndian,           {0x80, 0x00, 0x00, 0x00},        INT32_MIN},
        TypeCase{"Link",                   kRegLink,                     {0x60, 0x09, 0x00, 0x00},        std::nullopt},
        TypeCase{"MultiText",              kRegMultiSz,                  {0x32, 0x00, 0x00},              std::nullopt},
        TypeCase{"ResourceList",           kRegResourceList,             {0x60, 0x09, 0x00, 0x00},        std::nullopt},
        TypeCase{"FullResourceDescriptor", kRegFullResourceDescriptor,   {0x60, 0x09, 0x00, 0x00},        std::nullopt},
        TypeCase{"ResourceRequirements",   kRegResourceRequirementsList, {0x60, 0x09},                    std::nullopt},
        // The low-order bytes of a 64-bit number; all 8 fail the 4-byte query.
        TypeCase{"QwordFourBytes",         kRegQword,                    {0x60, 0x09, 0x00, 0x00},        2400},
        TypeCase{"QwordTwoBytes",          kRegQword,                    {0x60, 0x09},                    2400},
        TypeCase{"QwordEightBytes",        kRegQword,                    {0x60, 0x09, 0, 0, 0, 0, 0, 0},  std::nullopt},
        TypeCase{"UndefinedType",          kUndefinedType,               {0x60, 0x09},                    2400}),
    [](const ::testing::TestParamInfo<TypeCase>& p) { return p.param.label; });

TEST_F(SimulatedTest, BigEndianValueGivesTheSpeedItSpells) {
  machine.SetVendor("AuthenticAMD", 1);
  machine.SetLeaf(1, 0x580, 0, 0, 0x008001BF);
  machine.registryKeyPresent = true;
  machine.registryValues["~MHz"] = {Bytes{0x00, 0x00, 0x09, 0x60}, kRegDwordBigEndian};
  const ProcessorRecord record = Detect(machine);
  SpeedCache cache{0};

  EXPECT_EQ(GetProcessorSpeed(record, machine, machine, machine, cache), 2400) << "not 1611202560";
}

}  // namespace
}  // namespace tarnel
