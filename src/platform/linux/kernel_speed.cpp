#include "platform/linux/kernel_speed.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "text/bytes.h"

namespace tarnel::linux_services {

namespace {

constexpr int64_t kLargestMhz = 0x7FFFFFFF;
constexpr int64_t kOneMhz = 1000;  // in thousandths of a MHz


// Reads a decimal number with an optional fraction at `p` and gives it in
// thousandths, so "2445.404" gives 2445404. False when no digit starts it or
// the whole part is absurdly long.
bool ParseThousandths(const char* p, int64_t* thousandths) {
  if (!IsAsciiDigit(*p)) return false;
  int64_t whole = 0;
  for (; IsAsciiDigit(*p); ++p) {
    whole = whole * 10 + (*p - '0');
    if (whole > kLargestMhz * 1000) return false;
  }
  int64_t fraction = 0;
  int places = 0;
  if (*p == '.') {
    for (++p; IsAsciiDigit(*p); ++p) {
      if (places < 3) {
        fraction = fraction * 10 + (*p - '0');
        ++places;
      }
    }
  }
  for (; places < 3; ++places) fraction *= 10;
  *thousandths = whole * 1000 + fraction;
  return true;
}

bool RoundedThousandths(int64_t thousandths, int32_t* rounded) {
  int64_t value = (thousandths + 500) / 1000;
  if (value > kLargestMhz) return false;
  *rounded = static_cast<int32_t>(value);
  return true;
}

// A cpufreq file's kHz, in thousandths of a MHz: whole kHz.
bool KilohertzReading(const char* text, int64_t* mhzThousandths) {
  while (IsAsciiBlank(*text)) ++text;
  int64_t kilohertzThousandths;
  if (!ParseThousandths(text, &kilohertzThousandths)) return false;
  *mhzThousandths = kilohertzThousandths / 1000;
  return true;
}

// The first processor block's "cpu MHz", in thousandths of a MHz.
bool CpuinfoReading(const char* text, int64_t* mhzThousandths) {
  bool inFirstBlock = true;
  bool seenProcessorLine = false;
  for (const char* line = text; *line != '\0' && inFirstBlock;) {
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) end = line + std::strlen(line);
    if (std::strncmp(line, "processor", 9) == 0) {
      // A second "processor" line starts the next processor's block.
      if (seenProcessorLine) inFirstBlock = false;
      seenProcessorLine = true;
    } else if (std::strncmp(line, "cpu MHz", 7) == 0) {
      const char* p = line + 7;
      while (IsAsciiBlank(*p)) ++p;
      if (*p == ':') {
        ++p;
        while (IsAsciiBlank(*p)) ++p;
        return ParseThousandths(p, mhzThousandths);
      }
    }
    line = (*end == '\n') ? end + 1 : end;
  }
  return false;
}

// Reads up to `size` - 1 bytes of a file into `buffer` and terminates them.
bool ReadSmallFile(const char* path, char* buffer, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t used = 0;
  while (used + 1 < size) {
    ssize_t got = read(fd, buffer + used, size - 1 - used);
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  close(fd);
  buffer[used] = '\0';
  return used > 0;
}

// `root` followed by `path` in `joined`; false when they do not fit.
bool JoinPath(const char* root, const char* path, char* joined, size_t size) {
  const size_t rootLength = std::strlen(root);
  const size_t pathLength = std::strlen(path);
  if (rootLength + pathLength + 1 > size) return false;
  std::memcpy(joined, root, rootLength);
  std::memcpy(joined + rootLength, path, pathLength + 1);
  return true;
}

enum class SourceText { kKilohertz, kCpuinfo };

struct SpeedSource {
  const char* path;
  SourceText text;
};

// In the order they are tried.
constexpr SpeedSource kSpeedSources[] = {
    // path                                                    holds
    {"/sys/devices/system/cpu/cpu0/cpufreq/base_frequency",    SourceText::kKilohertz},
    {"/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq",  SourceText::kKilohertz},
    {"/proc/cpuinfo",                                          SourceText::kCpuinfo},
};

// The first processor's block lies well within the first 16 KiB of
// /proc/cpuinfo; a cpufreq file is a few bytes.
constexpr size_t kSourceBytes = 16384;

bool ReadSource(const char* root, const SpeedSource& source, int32_t* mhz) {
  char path[PATH_MAX];
  char text[kSourceBytes];
  if (!JoinPath(root, source.path, path, sizeof path) || !ReadSmallFile(path, text, sizeof text)) return false;
  int64_t thousandths;
  const bool read = source.text == SourceText::kKilohertz ? KilohertzReading(text, &thousandths)
                                                          : CpuinfoReading(text, &thousandths);
  return read && thousandths >= kOneMhz && RoundedThousandths(thousandths, mhz);
}

}  // namespace

bool ParseKilohertz(const char* text, int32_t* mhz) {
  int64_t thousandths;
  return KilohertzReading(text, &thousandths) && RoundedThousandths(thousandths, mhz);
}

bool ParseCpuinfoMegahertz(const char* text, int32_t* mhz) {
  int64_t thousandths;
  return CpuinfoReading(text, &thousandths) && RoundedThousandths(thousandths, mhz);
}

const char* ProcessorZeroSpeedSourceUnder(const char* root, int32_t* mhz) {
  for (const SpeedSource& source : kSpeedSources) {
    if (ReadSource(root, source, mhz)) return source.path;
  }
  return nullptr;
}

bool ReadProcessorZeroMegahertz(int32_t* mhz) { return ProcessorZeroSpeedSourceUnder("", mhz) != nullptr; }

}  // namespace tarnel::linux_services
