// The host's own copy of the rule by which Windows' record of processor 0's
// clock speed gives a number of MHz: the value names are asked for in turn,
// each with room for 4 bytes, and the first value whose type holds a number
// gives the speed. A value of a type that holds none (text, a link, a
// resource list) is passed over like one that is missing or too long.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "platform/os_vocabulary.h"

namespace tarnel::hosts {

// The key and the value names are the library's own vocabulary
// (kProcessorZeroKeyPath, kSpeedValueNames), so that host and library ask for
// the same values.
constexpr uint32_t kSpeedRoom = 4;  // bytes offered to each query

enum class ByteOrder {
  kLowFirst,   // byte i weighs 256^i; bytes missing at the top count 0
  kHighFirst,  // the last byte weighs 1, the one before it 256, and so on
  kNoNumber,
};

struct ValueType {
  uint32_t number;
  const char* name;
  ByteOrder order;
};

// The value types Windows defines. A REG_QWORD keeps its low bytes first, so
// the at most 4 bytes that fit are a number as a REG_DWORD's are.
constexpr ValueType kValueTypes[] = {
    // number  name                               order
    {0,        "REG_NONE",                        ByteOrder::kLowFirst},
    {1,        "REG_SZ",                          ByteOrder::kNoNumber},
    {2,        "REG_EXPAND_SZ",                   ByteOrder::kNoNumber},
    {3,        "REG_BINARY",                      ByteOrder::kLowFirst},
    {4,        "REG_DWORD",                       ByteOrder::kLowFirst},
    {5,        "REG_DWORD_BIG_ENDIAN",            ByteOrder::kHighFirst},
    {6,        "REG_LINK",                        ByteOrder::kNoNumber},
    {7,        "REG_MULTI_SZ",                    ByteOrder::kNoNumber},
    {8,        "REG_RESOURCE_LIST",               ByteOrder::kNoNumber},
    {9,        "REG_FULL_RESOURCE_DESCRIPTOR",    ByteOrder::kNoNumber},
    {10,       "REG_RESOURCE_REQUIREMENTS_LIST",  ByteOrder::kNoNumber},
    {11,       "REG_QWORD",                       ByteOrder::kLowFirst},
};
// Any other number is read as REG_BINARY is.
constexpr ValueType kUndefinedType = {0, "undefined", ByteOrder::kLowFirst};

constexpr const ValueType& TypeNumbered(uint32_t number) {
  for (const ValueType& type : kValueTypes) {
    if (type.number == number) return type;
  }
  return kUndefinedType;
}

// The speed held by `size` bytes (at most kSpeedRoom) of a value of type
// `type`; nothing when that type holds no number.
constexpr std::optional<int32_t> SpeedInValue(uint32_t type, const uint8_t* bytes, uint32_t size) {
  const ByteOrder order = TypeNumbered(type).order;
  if (order == ByteOrder::kNoNumber) return std::nullopt;
  uint32_t value = 0;
  for (uint32_t i = 0; i < size && i < kSpeedRoom; ++i) {
    const uint32_t weight = order == ByteOrder::kLowFirst ? i : size - 1 - i;
    value |= static_cast<uint32_t>(bytes[i]) << (8 * weight);
  }
  return static_cast<int32_t>(value);
}

// The rule, checked where it is written down.
constexpr std::optional<int32_t> SpeedIn(uint32_t type, std::initializer_list<uint8_t> bytes) {
  return SpeedInValue(type, bytes.begin(), static_cast<uint32_t>(bytes.size()));
}
static_assert(SpeedIn(4, {0x60, 0x09, 0x00, 0x00}) == 2400);
static_assert(SpeedIn(3, {0x60, 0x09}) == 2400 && SpeedIn(0, {}) == 0);
static_assert(SpeedIn(5, {0x00, 0x00, 0x09, 0x60}) == 2400 && SpeedIn(5, {0x09, 0x60}) == 2400);
static_assert(SpeedIn(5, {0xFF, 0xFF, 0xFF, 0xFE}) == -2);
static_assert(SpeedIn(11, {0x60, 0x09}) == 2400 && SpeedIn(12, {0x60, 0x09}) == 2400);
static_assert(!SpeedIn(1, {0x32, 0x30, 0x30, 0x00}) && !SpeedIn(6, {0x60, 0x09, 0x00, 0x00}));
static_assert(!SpeedIn(8, {0x60, 0x09}) && !SpeedIn(9, {0x60}) && !SpeedIn(10, {}));

}  // namespace tarnel::hosts
