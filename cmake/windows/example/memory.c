/* memset and memcpy for a program without a C runtime that links
 * TarnelCpu's static library, which takes them from the program's C runtime.
 * Through volatile pointers, so that no compiler turns the loops back into
 * calls of themselves. MIT License (LICENSE.txt). */
#include <stddef.h>

void* memset(void* destination, int value, size_t size) {
  volatile unsigned char* to = (volatile unsigned char*)destination;
  while (size-- > 0) *to++ = (unsigned char)value;
  return destination;
}

void* memcpy(void* destination, const void* source, size_t size) {
  volatile unsigned char* to = (volatile unsigned char*)destination;
  const volatile unsigned char* from = (const volatile unsigned char*)source;
  while (size-- > 0) *to++ = *from++;
  return destination;
}
