// One object on the heap, for values too large for a frame of the tool: its
// Windows build has no runtime, so no stack probe (__chkstk) for a frame of
// more than a page.
#pragma once

#include <new>

#include "memory/heap.h"

namespace tarnel {

template <typename T>
class Boxed {
 public:
  Boxed() : item_(new (AllocateBytes(sizeof(T))) T()) {}
  ~Boxed() {
    item_->~T();
    ReleaseBytes(item_);
  }
  Boxed(const Boxed&) = delete;
  Boxed& operator=(const Boxed&) = delete;

  T& operator*() const { return *item_; }
  T* operator->() const { return item_; }

 private:
  T* item_;
};

}  // namespace tarnel
