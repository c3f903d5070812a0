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

#include "interface/export_table.h"

namespace tarnel::race {

constexpr int kDefaultThreads = 64;
constexpr uint32_t kVendorLength = 12;
constexpr uint32_t kTextBuffer = 128;
constexpr uint32_t kMmxBit = 0x00800000;

// The exports as the program reaches them: their addresses by row of the
// export table.
struct Exports {
  void* byRow[kExportCount] = {};
};

// Everything a host can learn, as one thread saw it, by row of the export
// table: a number's value (a signed one's bits), or a text (and for a text
// with suffixes what the call with suffixes returned); a text without
// suffixes first, then with them.
struct Seen {
  uint32_t numbers[kExportCount];
  char texts[kExportCount][2][kTextBuffer];

  bool operator==(const Seen& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }

  uint32_t Number(uint32_t row) const { return numbers[row]; }
  int32_t Speed() const { return static_cast<int32_t>(numbers[kSpeedRow]); }
  const char* Vendor() const { return texts[kVendorRow][0]; }
  const char* Name() const { return texts[kNameRow][1]; }  // with its suffixes

  // The speed comes from what the kernel records, which on some machines
  // changes from one reading to the next; everything else is fixed.
  Seen WithoutSpeed() const {
    Seen s = *this;
    s.numbers[kSpeedRow] = 0;
    return s;
  }
};

// Calls the export of `row` as its kind is called: a number's value, a
// text's into `text` (and a text with suffixes' result, with `addSuffixes`).
inline uint32_t Call(const Exports& e, uint32_t row, char* text, int32_t addSuffixes = 1) {
  void* entry = e.byRow[row];
  switch (kExports[row].kind) {
    case ExportKind::kUnsigned:
      return reinterpret_cast<uint32_t (*)()>(entry)();
    case ExportKind::kSigned:
      return static_cast<uint32_t>(reinterpret_cast<int32_t (*)()>(entry)());
    case ExportKind::kText:
      reinterpret_cast<char* (*)(char*, uint32_t)>(entry)(text, kTextBuffer);
      return 0;
    case ExportKind::kTextWithSuffixes:
      return static_cast<uint32_t>(
          reinterpret_cast<int32_t (*)(char*, uint32_t, int32_t)>(entry)(text, kTextBuffer, addSuffixes));
  }
  return 0;
}

// The first call of thread `index`: each export in turn.
inline void FirstCall(const Exports& e, int index) {
  char buffer[kTextBuffer];
  Call(e, static_cast<uint32_t>(index) % kExportCount, buffer);
}

inline Seen ReadEverything(const Exports& e) {
  Seen s;
  std::memset(&s, 0, sizeof s);  // padding too, so that == compares values only
  for (uint32_t row = 0; row < kExportCount; ++row) {
    if (kExports[row].kind == ExportKind::kTextWithSuffixes) {
      Call(e, row, s.texts[row][0], 0);
      s.numbers[row] = Call(e, row, s.texts[row][1], 1);
    } else {
      s.numbers[row] = Call(e, row, s.texts[row][0]);
    }
  }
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
  char vendor[kTextBuffer] = {};
  std::memcpy(vendor + 0, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  std::string problems;
  if (std::memcmp(s.Vendor(), vendor, kTextBuffer) != 0) {
    problems += " vendor '" + std::string(s.Vendor(), kVendorLength) + "'";
  }
  const uint32_t signature = s.Number(kSignatureRow);
  if (a >= 1) {
    __cpuid(1, a, b, c, d);
    if (signature != a) problems += " signature";
    if (s.Number(kFeaturesRow) != d) problems += " features";
    if (s.Number(kMmxRow) != (d & kMmxBit)) problems += " MMX";
  }
  const uint32_t family = (signature >> 8) & 0xF;
  if (s.Number(kFamilyRow) != family || s.Number(kModelRow) != family) problems += " family";
  if (s.Number(kSteppingRow) != (signature & 0xF) || s.Number(kTypeRow) != ((signature >> 12) & 0xF)) {
    problems += " stepping/type";
  }
  if (s.Number(kNameRow) != 1 || s.Name()[0] == '\0') problems += " name";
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
    if (seen[t].Speed() < 0) return Fail("thread " + std::to_string(t) + " saw a negative speed");
  }
  const std::string problems = Problems(seen[0]);
  if (!problems.empty()) return Fail("values differ from the processor's:" + problems);
  std::printf("values: signature %08x features %08x 3dnow %08x vendor '%s' name '%s'\n",
              seen[0].Number(kSignatureRow), seen[0].Number(kFeaturesRow), seen[0].Number(k3DNowRow),
              seen[0].Vendor(), seen[0].Name());
  std::printf("speed: %d MHz\n", seen[0].Speed());
  return 0;
}

inline int ThreadsArgument(int argc, char** argv, int position) {
  return argc > position && std::atoi(argv[position]) > 0 ? std::atoi(argv[position]) : kDefaultThreads;
}

}  // namespace tarnel::race
