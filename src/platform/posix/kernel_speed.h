// Where Linux records the clock speed of processor 0, read the way the
// Windows registry's "~MHz" value would give it: whole MHz.
#pragma once

#include <cstdint>

namespace tarnel::posix {

// A sysfs cpufreq file: one decimal number of kHz. Gives whole MHz, rounded
// to nearest; false when the text holds no number or it does not fit.
bool ParseKilohertz(const char* text, int32_t* mhz);

// The text of /proc/cpuinfo: the "cpu MHz" line of the first processor block
// ("cpu MHz\t\t: 2445.404"), rounded to whole MHz. False when the first block
// has no such line.
bool ParseCpuinfoMegahertz(const char* text, int32_t* mhz);

// The speed of processor 0: base_frequency, else cpuinfo_max_freq (both in
// /sys/devices/system/cpu/cpu0/cpufreq), else the "cpu MHz" line of
// /proc/cpuinfo. False when none of them can be read.
bool ReadProcessorZeroMegahertz(int32_t* mhz);

}  // namespace tarnel::posix
