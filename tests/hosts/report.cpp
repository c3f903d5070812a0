#include "report.h"

#include <cstdarg>

namespace tarnel::hosts {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list sizing;
  va_copy(sizing, args);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

std::string Visible(const std::string& bytes) {
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kLastPrintable = 0x7E;
  std::string text;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= kFirstPrintable && byte <= kLastPrintable && byte != '\\') {
      text.push_back(c);
    } else {
      text += Format("\\x%02X", byte);
    }
  }
  return text;
}

std::string Quoted(const std::string& bytes) {
  const size_t textEnd = bytes.find_last_not_of('\0') + 1;  // npos + 1 is 0: all NULs
  const size_t nuls = bytes.size() - textEnd;
  // Appended piece by piece: gcc 12's -Wrestrict misreads `"\"" + text + "\""`
  // in optimised builds.
  std::string quoted = "\"";
  quoted += Visible(bytes.substr(0, textEnd));
  quoted += '"';
  if (nuls > 0) quoted += Format(" + %u NUL%s", static_cast<unsigned>(nuls), nuls == 1 ? "" : "s");
  return quoted;
}

bool Report::Check(bool passed, const std::string& what, const std::string& detail) {
  ++checks_;
  if (passed) {
    std::fprintf(out_, "ok    %s\n", what.c_str());
  } else {
    ++failures_;
    std::fprintf(out_, "FAIL  %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  }
  std::fflush(out_);
  return passed;
}

void Report::Note(const std::string& text) {
  std::fprintf(out_, "      %s\n", text.c_str());
  std::fflush(out_);
}

}  // namespace tarnel::hosts
