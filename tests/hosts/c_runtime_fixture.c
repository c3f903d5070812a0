/* A program linked the way mingw-w64 links one by default: with its C
 * runtime's start-up, TLS callbacks and msvcrt.dll. The checks of
 * tarnelcpu.exe (check_exe_image.py and the instruction scan) must refuse
 * it; it is read, never run. */
#include <stdio.h>

int main(void) {
  puts("linked with the C runtime");
  return 0;
}
