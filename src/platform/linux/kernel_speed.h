// Where Linux records the clock speed of processor 0, read the way the
// Windows registry's "~MHz" value would give it: whole MHz.
#pragma once

#include <cstdint>

namespace tarnel::linux_services {

// A sysfs cpufreq file: one decimal number of kHz. Gives whole MHz, rounded
// to nearest; false when the text holds no number or it does not fit.
bool ParseKilohertz(const char* text, int32_t* mhz);

// The text of /proc/cpuinfo: the "cpu MHz" line of the first processor block
// ("cpu MHz\t\t: 2445.404"), rounded to whole MHz. False when the first block
// has no such line.
bool ParseCpuinfoMegahertz(const char* text, int32_t* mhz);

// The speed of processor 0: base_frequency, else cpuinfo_max_freq (both in
// /sys/devices/system/cpu/cpu0/cpufreq), else the "cpu MHz" line of
// /proc/cpuinfo. A source that cannot be read, or reads below 1 MHz (a
// driver or hypervisor that leaves it 0), records no speed, and the next one
// is read. False when none records one.
bool ReadProcessorZeroMegahertz(int32_t* mhz);

// The same, with the files under the directory `root` ("/tmp/x" reads
// "/tmp/x/proc/cpuinfo"); ReadProcessorZeroMegahertz is this with "": the
// path of the source that recorded the speed, as the list names it (below
// `root`), or null when none did, or when a path would not fit in PATH_MAX
// bytes.
const char* ProcessorZeroSpeedSourceUnder(const char* root, int32_t* mhz);
inline bool ReadProcessorZeroMegahertzUnder(const char* root, int32_t* mhz) {
  return ProcessorZeroSpeedSourceUnder(root, mhz) != nullptr;
}

}  // namespace tarnel::linux_services
