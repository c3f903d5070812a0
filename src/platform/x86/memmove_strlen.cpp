// memmove and strlen for tarnelcpu.exe and the freestanding test programs,
// which link no C library: the compiler turns an overlapping copy or a
// search for a NUL into calls of these. TarnelCpu.dll needs neither, so they
// live apart from memset and memcpy (memory.cpp), and the DLL stays as small.
#include <cstddef>

extern "C" void* memmove(void* destination, const void* source, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  if (to < from) {
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(size) : : "memory");
  } else if (to > from) {
    // Downwards, from the last byte, with the direction flag set for the
    // copy and cleared again, as the calling convention wants it.
    to += size - 1;
    from += size - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(size) : : "memory", "cc");
  }
  return destination;
}

extern "C" size_t strlen(const char* text) {
  size_t length = 0;
  // A plain loop the compiler must not turn back into a call of strlen.
  while (static_cast<const volatile char*>(text)[length] != '\0') ++length;
  return length;
}
