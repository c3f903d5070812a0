// A growable array of plain values on the heap (memory/heap.h), for the dump
// reader and the command-line tool: the few operations they need and nothing
// of the C++ library's containers, which programs without a C++ runtime
// cannot link. It owns its elements: it moves, and copies only on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "memory/heap.h"

namespace tarnel {

// Sorts the `count` elements of `size` bytes each at `items` by `less`
// (`context` its own data), keeping elements that compare equal in their
// order: a merge sort through a scratch block as large. One function for
// every type of element, so that a program holds one copy of the sort.
using ElementLess = bool (*)(const void* a, const void* b, const void* context);
inline void SortStableBytes(void* items, size_t count, size_t size, ElementLess less, const void* context) {
  if (count < 2) return;
  char* scratch = static_cast<char*>(AllocateBytes(count * size));
  char* from = static_cast<char*>(items);
  char* to = scratch;
  for (size_t width = 1; width < count; width *= 2) {
    for (size_t left = 0; left < count; left += 2 * width) {
      const size_t middle = left + width < count ? left + width : count;
      const size_t right = left + 2 * width < count ? left + 2 * width : count;
      size_t a = left, b = middle;
      for (size_t out = left; out < right; ++out) {
        // Equal elements take the left run's first, which keeps their order.
        const bool fromRight = a == middle || (b < right && less(from + b * size, from + a * size, context));
        __builtin_memcpy(to + out * size, from + (fromRight ? b++ : a++) * size, size);
      }
    }
    char* swap = from;
    from = to;
    to = swap;
  }
  if (from != items) __builtin_memcpy(items, from, count * size);
  ReleaseBytes(scratch);
}

// The block at `items` resized to hold `capacity` elements of `size` bytes
// each: one copy for every type of element. A size past what the address
// space holds asks for all of it, which fails.
inline void* ResizeForElements(void* items, size_t capacity, size_t size) {
  return ResizeBytes(items, capacity > SIZE_MAX / size ? SIZE_MAX : capacity * size);
}

// The block at `items` grown for one more element of `size` bytes: to room
// for 16 elements at first, then twice the room each time; `capacity` is
// the room, in elements.
inline void* GrowForElement(void* items, size_t& capacity, size_t size) {
  constexpr size_t kFirstCapacity = 16;
  capacity = capacity == 0 ? kFirstCapacity : 2 * capacity;
  return ResizeForElements(items, capacity, size);
}

template <typename T>
class Array {
  static_assert(std::is_trivially_copyable_v<T>, "Array holds plain values, moved as bytes");

 public:
  Array() = default;
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  Array(Array&& other) noexcept { Take(other); }
  Array& operator=(Array&& other) noexcept {
    if (this != &other) {
      ReleaseBytes(items_);
      Take(other);
    }
    return *this;
  }
  ~Array() { ReleaseBytes(items_); }

  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  T* begin() { return items_; }
  T* end() { return items_ + size_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + size_; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T& Back() { return items_[size_ - 1]; }
  const T& Back() const { return items_[size_ - 1]; }

  void Append(const T& item) {
    if (size_ == capacity_) Grow();
    items_[size_++] = item;
  }
  void AppendAll(const T* items, size_t count) {
    if (size_ + count > capacity_) Reserve(size_ + count > 2 * capacity_ ? size_ + count : 2 * capacity_);
    if (count > 0) __builtin_memcpy(items_ + size_, items, count * sizeof(T));
    size_ += count;
  }
  // Grows the array by `count` elements, left for the caller to fill; returns the first.
  T* Extend(size_t count) {
    if (size_ + count > capacity_) Reserve(size_ + count > 2 * capacity_ ? size_ + count : 2 * capacity_);
    T* first = items_ + size_;
    size_ += count;
    return first;
  }
  // Keeps the first `size` elements (all of them when there are fewer).
  void Truncate(size_t size) {
    if (size < size_) size_ = size;
  }
  // Empties the array and keeps its memory for what comes next.
  void Clear() { size_ = 0; }

  void Reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    items_ = static_cast<T*>(ResizeForElements(items_, capacity, sizeof(T)));
    capacity_ = capacity;
  }

  Array Copy() const {
    Array copy;
    copy.AppendAll(items_, size_);
    return copy;
  }

  // Sorts by `less`, keeping elements that compare equal in their order.
  template <typename Less>
  void SortStable(Less less) {
    const auto compare = [](const void* a, const void* b, const void* context) {
      return (*static_cast<const Less*>(context))(*static_cast<const T*>(a), *static_cast<const T*>(b));
    };
    SortStableBytes(items_, size_, sizeof(T), compare, &less);
  }

 private:
  // Out of line, so that each Append stays a test and a store.
  __attribute__((noinline)) void Grow() { items_ = static_cast<T*>(GrowForElement(items_, capacity_, sizeof(T))); }

  void Take(Array& other) {
    items_ = other.items_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.items_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }

  T* items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace tarnel
