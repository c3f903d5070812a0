// The first-call race, shared by the two programs that run it in a fresh
// process: many threads wait at a barrier, are released at once, and each
// makes its first export call, a different export for neighbouring threads;
// then each reads every export. The program checks that every thread saw the
// same values and that they are the processor's own, and prints them as one
// line so that the caller can compare processes.
#pragma once

#include <cpuid.h>

#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::race {

constexpr int kDefaultThreads = 64;
constexpr uint32_t kVendorBuffer = 16;
constexpr uint32_t kNameBuffer = 128;
constexpr uint32_t kMmxBit = 0x00800000;

// The eleven exports, as the program reaches them.
struct Exports {
  uint32_t (*get3DNowSupport)();
  uint32_t (*getMMXSupport)();
  uint32_t (*getProcessorFamily)();
  uint32_t (*getProcessorFeatures)();
  uint32_t (*getProcessorModel)();
  int32_t (*getProcessorName)(char*, uint32_t, int32_t);
  uint32_t (*getProcessorSignature)();
  int32_t (*getProcessorSpeed)();
  uint32_t (*getProcessorStepping)();
  uint32_t (*getProcessorType)();
  char* (*getVendor)(char*, uint32_t);
};

// Everything a host can learn, as one thread saw it.
struct Seen {
  uint32_t threeDNow, mmx, family, features, model, signature, stepping, type;
  int32_t speed, nameResult;
  char vendor[kVendorBuffer];
  char name[kNameBuffer];

  bool operator==(const Seen& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }

  // The speed comes from what the kernel records, which on some machines
  // changes from one reading to the next; everything else is fixed.
  Seen WithoutSpeed() const {
    Seen s = *this;
    s.speed = 0;
    return s;
  }
};

// The first call of thread `index`: each of the eleven in turn.
inline void FirstCall(const Exports& e, int index) {
  char buffer[kNameBuffer];
  switch (index % 11) {
    case 0: e.get3DNowSupport(); break;
    case 1: e.getMMXSupport(); break;
    case 2: e.getProcessorFamily(); break;
    case 3: e.getProcessorFeatures(); break;
    case 4: e.getProcessorModel(); break;
    case 5: e.getProcessorName(buffer, sizeof buffer, 1); break;
    case 6: e.getProcessorSignature(); break;
    case 7: e.getProcessorSpeed(); break;
    case 8: e.getProcessorStepping(); break;
    case 9: e.getProcessorType(); break;
    default: e.getVendor(buffer, kVendorBuffer); break;
  }
}

inline Seen ReadEverything(const Exports& e) {
  Seen s;
  std::memset(&s, 0, sizeof s);  // padding too, so that == compares values only
  s.threeDNow = e.get3DNowSupport();
  s.mmx = e.getMMXSupport();
  s.family = e.getProcessorFamily();
  s.features = e.getProcessorFeatures();
  s.model = e.getProcessorModel();
  s.nameResult = e.getProcessorName(s.name, sizeof s.name, 1);
  s.signature = e.getProcessorSignature();
  s.speed = e.getProcessorSpeed();
  s.stepping = e.getProcessorStepping();
  s.type = e.getProcessorType();
  e.getVendor(s.vendor, sizeof s.vendor);
  return s;
}

// Releases `threads` threads at once into their first calls.
inline std::vector<Seen> Race(const Exports& e, int threads) {
  std::vector<Seen> seen(static_cast<size_t>(threads));
  std::barrier start(threads);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      start.arrive_and_wait();
      FirstCall(e, t);
      seen[static_cast<size_t>(t)] = ReadEverything(e);
    });
  }
  for (std::thread& thread : running) thread.join();
  return seen;
}

inline int Fail(const std::string& why) {
  std::fprintf(stderr, "race: %s\n", why.c_str());
  return 1;
}

// What the processor itself says, asked directly: the facts every thread
// must have seen, whatever else the record holds.
inline std::string Problems(const Seen& s) {
  unsigned a, b, c, d;
  __cpuid(0, a, b, c, d);
  char vendor[kVendorBuffer] = {};
  std::memcpy(vendor + 0, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  std::string problems;
  if (std::memcmp(s.vendor, vendor, kVendorBuffer) != 0) problems += " vendor '" + std::string(s.vendor) + "'";
  if (a >= 1) {
    __cpuid(1, a, b, c, d);
    if (s.signature != a) problems += " signature";
    if (s.features != d) problems += " features";
    if (s.mmx != (d & kMmxBit)) problems += " MMX";
  }
  if (s.family != ((s.signature >> 8) & 0xF) || s.model != s.family) problems += " family";
  if (s.stepping != (s.signature & 0xF) || s.type != ((s.signature >> 12) & 0xF)) problems += " stepping/type";
  if (s.nameResult != 1 || s.name[0] == '\0') problems += " name";
  return problems;
}

// Runs the race and reports: exit status 0 and one line of values when every
// thread saw the same, correct values (the speed, printed on a line of its
// own, only has to be a speed).
inline int RunAndReport(const Exports& e, int threads) {
  const std::vector<Seen> seen = Race(e, threads);
  for (size_t t = 1; t < seen.size(); ++t) {
    if (!(seen[t].WithoutSpeed() == seen[0].WithoutSpeed())) {
      return Fail("thread " + std::to_string(t) + " saw other values than thread 0");
    }
    if (seen[t].speed < 0) return Fail("thread " + std::to_string(t) + " saw a negative speed");
  }
  const std::string problems = Problems(seen[0]);
  if (!problems.empty()) return Fail("values differ from the processor's:" + problems);
  std::printf("values: signature %08x features %08x 3dnow %08x vendor '%s' name '%s'\n", seen[0].signature,
              seen[0].features, seen[0].threeDNow, seen[0].vendor, seen[0].name);
  std::printf("speed: %d MHz\n", seen[0].speed);
  return 0;
}

inline int ThreadsArgument(int argc, char** argv, int position) {
  return argc > position && std::atoi(argv[position]) > 0 ? std::atoi(argv[position]) : kDefaultThreads;
}

}  // namespace tarnel::race
