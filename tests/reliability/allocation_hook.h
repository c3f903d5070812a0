// While a CountedRegion lives, every heap allocation its thread makes
// (malloc, calloc, realloc, the aligned forms, operator new) is counted.
#pragma once

#include <cstdint>

namespace tarnel {

class CountedRegion {
 public:
  CountedRegion();
  ~CountedRegion();
  CountedRegion(const CountedRegion&) = delete;
  CountedRegion& operator=(const CountedRegion&) = delete;

  uint32_t Allocations() const;
};

}  // namespace tarnel
