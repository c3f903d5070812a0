// A view of bytes that someone else owns, and a text of fixed room that is
// built by appending: what the dump reader and the command-line tool use in
// place of the C++ library's strings, which programs without a C++ runtime
// (tarnelcpu.exe) cannot link. Nothing here allocates or throws; every step
// that could run past an end stops at it instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace tarnel {

class TextView {
 public:
  static constexpr size_t kNotFound = static_cast<size_t>(-1);

  constexpr TextView() = default;
  constexpr TextView(const char* data, size_t size) : data_(data), size_(size) {}
  // A NUL-terminated text, without its NUL. Always inline, so that the
  // compiler counts a literal's length where the view is made, even where
  // it optimizes for size and would otherwise call a copy of this
  // constructor for every literal.
  [[gnu::always_inline]] constexpr TextView(const char* text)  // NOLINT: converts like a literal
      : data_(text), size_(__builtin_strlen(text)) {}
  // Anything with data() and size() of chars: a std::string in the tests.
  template <typename Text, typename = decltype(static_cast<const char*>(std::declval<const Text&>().data())),
            typename = decltype(static_cast<size_t>(std::declval<const Text&>().size()))>
  constexpr TextView(const Text& text) : data_(text.data()), size_(text.size()) {}  // NOLINT: as above

  constexpr const char* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr char operator[](size_t i) const { return data_[i]; }
  constexpr char front() const { return data_[0]; }
  constexpr char back() const { return data_[size_ - 1]; }
  constexpr const char* begin() const { return data_; }
  constexpr const char* end() const { return data_ + size_; }

  // The bytes from `at`, at most `count` of them; empty from past the end.
  constexpr TextView Part(size_t at, size_t count = kNotFound) const {
    if (at >= size_) return TextView(data_ + size_, 0);
    const size_t left = size_ - at;
    return TextView(data_ + at, count < left ? count : left);
  }
  constexpr void DropFront(size_t count) { *this = Part(count); }
  constexpr void DropBack(size_t count) { size_ = count < size_ ? size_ - count : 0; }

  // Where `c` (or `text`) first occurs at or after `from`; kNotFound when it does not.
  constexpr size_t Find(char c, size_t from = 0) const {
    for (size_t i = from; i < size_; ++i) {
      if (data_[i] == c) return i;
    }
    return kNotFound;
  }
  constexpr size_t Find(TextView text, size_t from = 0) const {
    if (text.size_ > size_) return kNotFound;
    for (size_t i = from; i + text.size_ <= size_; ++i) {
      if (Part(i, text.size_) == text) return i;
    }
    return kNotFound;
  }

  constexpr bool StartsWith(TextView prefix) const { return Part(0, prefix.size_) == prefix; }

  friend constexpr bool operator==(TextView a, TextView b) {
    if (a.size_ != b.size_) return false;
    for (size_t i = 0; i < a.size_; ++i) {
      if (a.data_[i] != b.data_[i]) return false;
    }
    return true;
  }
  // Byte order, as unsigned bytes, then length: how directory entries sort.
  friend constexpr bool operator<(TextView a, TextView b) {
    for (size_t i = 0; i < a.size_ && i < b.size_; ++i) {
      const auto x = static_cast<unsigned char>(a.data_[i]);
      const auto y = static_cast<unsigned char>(b.data_[i]);
      if (x != y) return x < y;
    }
    return a.size_ < b.size_;
  }

 private:
  const char* data_ = "";
  size_t size_ = 0;
};

// Room for `kCapacity` characters and a NUL, filled by appending. What does
// not fit is cut off, so a message can be made of any parts.
template <size_t kCapacity>
class FixedText {
 public:
  // Only the NUL is written: the bytes past the text are never read.
  FixedText() { text_[0] = '\0'; }
  FixedText(TextView text) : FixedText() { Append(text); }  // NOLINT: a text of its own

  FixedText& Append(TextView text) {
    for (char c : text) {
      if (size_ == kCapacity) break;
      text_[size_++] = c;
    }
    text_[size_] = '\0';
    return *this;
  }

  TextView View() const { return TextView(text_, size_); }
  const char* c_str() const { return text_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  char text_[kCapacity + 1];
  size_t size_ = 0;
};

}  // namespace tarnel
