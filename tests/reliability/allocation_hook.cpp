// Counts heap allocations made on a thread while it is inside a counted
// region. Defining malloc and its relatives in the test program puts them in
// front of the C library's for the whole process, operator new included
// (it calls malloc); each forwards to the C library's own entry point.
//
// Not built with the sanitizers, which put their own allocator in place.
#include "allocation_hook.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace tarnel {

namespace {
// Initial-exec TLS in the program itself: reading it never allocates.
__thread int countingDepth;
__thread uint32_t allocations;

inline void Note() {
  if (countingDepth > 0) ++allocations;
}
}  // namespace

CountedRegion::CountedRegion() {
  allocations = 0;
  ++countingDepth;
}
CountedRegion::~CountedRegion() { --countingDepth; }
uint32_t CountedRegion::Allocations() const { return allocations; }

}  // namespace tarnel

extern "C" {

void* malloc(size_t size) {
  tarnel::Note();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  tarnel::Note();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
  tarnel::Note();
  return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
  tarnel::Note();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  tarnel::Note();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) {
  tarnel::Note();
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return 12;  // ENOMEM
  *result = pointer;
  return 0;
}
void free(void* pointer) { __libc_free(pointer); }

}  // extern "C"
