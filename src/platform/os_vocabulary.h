// The operating-system vocabulary the seam speaks: registry keys, statuses,
// value types and the names of the speed values, and thread handles and
// priorities, with the values Win32 gives these names. The Win32 layer passes
// them straight through; our own layers for Linux and the simulated machine
// answer in the same terms.
#pragma once

#include <cstdint>

namespace tarnel {

// --- registry ---
using RegistryKey = uintptr_t;
using RegistryStatus = int32_t;
constexpr RegistryKey kLocalMachineRoot = 0x80000002;  // HKEY_LOCAL_MACHINE
constexpr uint32_t kKeyRead = 0x20019;                 // KEY_READ
constexpr RegistryStatus kRegistrySuccess = 0;         // ERROR_SUCCESS
constexpr RegistryStatus kRegistryNotFound = 2;        // ERROR_FILE_NOT_FOUND
constexpr RegistryStatus kInvalidHandle = 6;           // ERROR_INVALID_HANDLE
constexpr RegistryStatus kInvalidParameter = 87;       // ERROR_INVALID_PARAMETER
constexpr RegistryStatus kRegistryMoreData = 234;      // ERROR_MORE_DATA

// Value types, as RegQueryValueExA reports them.
constexpr uint32_t kRegNone = 0;                       // REG_NONE
constexpr uint32_t kRegSz = 1;                         // REG_SZ
constexpr uint32_t kRegExpandSz = 2;                   // REG_EXPAND_SZ
constexpr uint32_t kRegBinary = 3;                     // REG_BINARY
constexpr uint32_t kRegDword = 4;                      // REG_DWORD (REG_DWORD_LITTLE_ENDIAN)
constexpr uint32_t kRegDwordBigEndian = 5;             // REG_DWORD_BIG_ENDIAN
constexpr uint32_t kRegLink = 6;                       // REG_LINK
constexpr uint32_t kRegMultiSz = 7;                    // REG_MULTI_SZ
constexpr uint32_t kRegResourceList = 8;               // REG_RESOURCE_LIST
constexpr uint32_t kRegFullResourceDescriptor = 9;     // REG_FULL_RESOURCE_DESCRIPTOR
constexpr uint32_t kRegResourceRequirementsList = 10;  // REG_RESOURCE_REQUIREMENTS_LIST
constexpr uint32_t kRegQword = 11;                     // REG_QWORD (REG_QWORD_LITTLE_ENDIAN)

// The one key the library reads: where Windows records processor 0's speed.
constexpr const char* kProcessorZeroKeyPath = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
// The names under which that key may hold the speed in MHz, in the order
// they are asked for: "~MHz" is the one Windows writes.
constexpr const char* kSpeedValueNames[] = {"~MHz", "~Mhz", "~mhz"};

// --- threads ---
using ThreadHandle = uintptr_t;
constexpr int32_t kPriorityTimeCritical = 15;         // THREAD_PRIORITY_TIME_CRITICAL
constexpr int32_t kPriorityErrorReturn = 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN

}  // namespace tarnel
