// What a host prints: one line per check, "ok" or "FAIL" with what was
// expected and what came back, and a count of the failures for the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tarnel::hosts {

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Bytes as text a terminal can show: printable ASCII as it is, the rest as \xNN.
std::string Visible(const std::string& bytes);

// A buffer's bytes quoted, with the NULs that end it counted rather than
// spelled out: "Intel Pentium" + 115 NULs.
std::string Quoted(const std::string& bytes);

class Report {
 public:
  explicit Report(FILE* out) : out_(out) {}

  // Prints the check and counts it when it failed; returns `passed`.
  bool Check(bool passed, const std::string& what, const std::string& detail = "");
  // A line of information that is not a check.
  void Note(const std::string& text);

  int failures() const { return failures_; }
  int checks() const { return checks_; }

 private:
  FILE* out_;
  int failures_ = 0;
  int checks_ = 0;
};

}  // namespace tarnel::hosts
