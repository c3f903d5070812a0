/* A library that prints to standard output while it is loaded, called and
 * unloaded, as a careless build of a TarnelCpu library might: built with the
 * scripted stand-in's exports, it writes a line at once when it is loaded,
 * leaves text in the C library's buffer, which only a flush or the exit
 * writes, and prints again when it is unloaded. The tool's report must stay
 * what it is whatever it prints. */
#include <stdio.h>
#include <unistd.h>

/* 9 + 13 + 8 bytes in all, which the tool's warning counts. */
__attribute__((constructor)) static void PrintWhenLoaded(void) {
  static const char kAtOnce[] = "{\"no\":1}\n";
  (void)!write(STDOUT_FILENO, kAtOnce, sizeof kAtOnce - 1);
  fputs("held in stdio", stdout);
}

__attribute__((destructor)) static void PrintWhenUnloaded(void) { fputs("goodbye\n", stdout); }
