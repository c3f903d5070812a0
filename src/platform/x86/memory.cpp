// memset and memcpy for images that link no C library: TarnelCpu.dll and the
// freestanding i386 test programs. The compiler turns a cleared array or a
// structure copy into calls of these two even when the source calls neither.
//
// The string instructions exist on every processor from the 8086 on. The
// calling convention guarantees the direction flag is clear on entry, so they
// run upwards. Byte steps keep them correct for any alignment; the library
// copies and clears a few hundred bytes once per process.
#include <cstddef>

extern "C" void* memset(void* destination, int value, size_t size) {
  void* cursor = destination;
  asm volatile("rep stosb" : "+D"(cursor), "+c"(size) : "a"(value) : "memory");
  return destination;
}

extern "C" void* memcpy(void* destination, const void* source, size_t size) {
  void* to = destination;
  asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(size) : : "memory");
  return destination;
}
