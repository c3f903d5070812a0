// The x86 instructions the library uses, each written out in inline assembly
// for i386 and x86-64. Only the real machine calls these.
#pragma once

#include <cstdint>

#include "platform/cpuid_source.h"

namespace tarnel::x86 {

constexpr uint32_t kEflagsIdBit = 0x200000;  // bit 21: changeable only where CPUID exists
constexpr uint32_t kEflagsAcBit = 0x40000;   // bit 18: fixed on the 80386

// Inverts the ID bit, reads EFLAGS back and restores the original value.
bool IdBitChangeable();
// Inverts the AC bit with the stack 4-byte aligned, reads EFLAGS back and
// restores both EFLAGS and the stack pointer.
bool AcBitChangeable();
// CPUID with `leaf` in EAX and `subLeaf` in ECX.
CpuidRegisters Cpuid(uint32_t leaf, uint32_t subLeaf);
uint64_t ReadTimeStamp();
void RunTimingLoop();

// EFLAGS as it stands; for tests that check the flag tests leave it alone.
uint32_t ReadEflags();

}  // namespace tarnel::x86
