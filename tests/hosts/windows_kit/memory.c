/* memset and memcpy for kit_host.c linked with TarnelCpu's static library:
 * the library takes them from the program's C runtime, and this program has
 * none. Through volatile pointers, so that no compiler turns the loops back
 * into calls of themselves. */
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
