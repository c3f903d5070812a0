// The speed export's logic: the cached speed, else the registry, else (for
// the vendors that are measured) a measurement; normalised to a marketed
// speed.
#pragma once

#include <atomic>
#include <cstdint>

#include "identify/processor_record.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/scheduler.h"

namespace tarnel {

// Marketed clock speeds in MHz, ascending. A speed near one of them is
// replaced by the first (smallest) entry within tolerance.
constexpr int32_t StandardSpeeds[38] = {
    60,  66,  75,  90,  100, 120, 133, 150, 166, 180, 200, 233, 250, 266, 300, 333, 350, 366, 400,  // ±2.5%
    433, 450, 466, 500, 533, 550, 600, 650, 666, 700, 733, 750, 800, 850, 866, 900, 933, 950, 1000, // ±1.5%
};
constexpr int32_t kLowSpeedCeiling = 400;  // entries up to here take the wider tolerance
// The tolerances, 2.5% and 1.5%, in thousandths: the test is made in integer
// arithmetic, so that the library needs no floating-point coprocessor (the
// 386SX and the 486SX have none).
constexpr uint32_t kLowSpeedTolerancePermille = 25;
constexpr uint32_t kHighSpeedTolerancePermille = 15;

// How the at most 4 bytes of a speed value give its number of MHz, a signed
// 32-bit integer.
enum class SpeedValueBytes : uint8_t {
  kLittleEndian,  // least significant byte first; bytes missing at the top are 0
  kBigEndian,     // most significant byte first: the bytes spell the number, so 09 60 is 0x0960, 2400
  kNoNumber,      // no number at all: the value counts as absent and the next name is tried
};

struct SpeedValueType {
  uint32_t type;
  SpeedValueBytes bytes;
};

// Every value type Windows defines. A REG_QWORD is a number stored least
// significant byte first: when it has at most 4 bytes (8 fail the 4-byte
// query) they are its low-order bytes, read as a DWORD's. A type number
// outside this table is read as REG_BINARY is.
constexpr SpeedValueType kSpeedValueTypes[] = {
    // type                         bytes
    {kRegNone,                      SpeedValueBytes::kLittleEndian},  // untyped bytes, read as a DWORD's
    {kRegSz,                        SpeedValueBytes::kNoNumber},      // text: "200" read as a number is 3,158,066
    {kRegExpandSz,                  SpeedValueBytes::kNoNumber},      // text
    {kRegBinary,                    SpeedValueBytes::kLittleEndian},
    {kRegDword,                     SpeedValueBytes::kLittleEndian},
    {kRegDwordBigEndian,            SpeedValueBytes::kBigEndian},
    {kRegLink,                      SpeedValueBytes::kNoNumber},      // the path of another key
    {kRegMultiSz,                   SpeedValueBytes::kNoNumber},      // texts
    {kRegResourceList,              SpeedValueBytes::kNoNumber},      // descriptions of hardware resources
    {kRegFullResourceDescriptor,    SpeedValueBytes::kNoNumber},
    {kRegResourceRequirementsList,  SpeedValueBytes::kNoNumber},
    {kRegQword,                     SpeedValueBytes::kLittleEndian},
};
constexpr SpeedValueBytes kUnlistedTypeBytes = SpeedValueBytes::kLittleEndian;

// The speed found, in MHz. A value above 0 is a result kept for later calls;
// 0 means none yet, and the next call looks again.
using SpeedCache = std::atomic<int32_t>;

// Reads the speed Windows records for processor 0: the first of
// kSpeedValueNames whose query gives at most 4 bytes of a type that holds a
// number, read as kSpeedValueTypes says. False when the key cannot be opened
// or no value name gives such a value.
bool ReadRegistrySpeed(Registry& registry, int32_t* mhz);

// The registry speed as read, else the measured normFreq; not normalised.
int32_t QuerySpeed(Registry& registry, Clock& clock, Scheduler& scheduler, uint32_t family, uint32_t features);

// A speed within tolerance of a marketed speed becomes the first such entry;
// 0 and below give 0; anything else is returned unchanged.
int32_t NormalizeSpeed(int32_t raw);

// The speed export: `cache` when it holds a speed, else the registry's
// speed, else for a vendor that is measured a measurement with `clock`;
// normalised, and stored in `cache`.
int32_t GetProcessorSpeed(const ProcessorRecord& record, Registry& registry, Clock& clock, Scheduler& scheduler,
                          SpeedCache& cache);
// The same on a machine's registry, clock and scheduler: the speed export's
// value as the export table gives it.
inline int32_t GetProcessorSpeed(const ProcessorRecord& record, const Machine& machine, SpeedCache& cache) {
  return GetProcessorSpeed(record, machine.registry, machine.clock, machine.scheduler, cache);
}

}  // namespace tarnel
