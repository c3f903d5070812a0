/* The header's version macros against the project's version, which CMake
 * passes in from project(VERSION): the header states it by hand, and this
 * program fails when the two part. Plain C, as hosts include the header. */
#include <stdio.h>
#include <string.h>

#include <tarnelcpu.h>

/* The numbers must also serve the preprocessor, as version checks use them. */
#if !(TARNELCPU_VERSION_MAJOR >= 0 && TARNELCPU_VERSION_MINOR >= 0 && TARNELCPU_VERSION_PATCH >= 0)
#error "the version numbers are not integer constants of the preprocessor"
#endif

int main(void) {
  struct Part {
    const char* macro;
    long header;
    long project;
  };
  /* macro                      the header's               the project's */
  const struct Part parts[] = {
      {"TARNELCPU_VERSION_MAJOR", TARNELCPU_VERSION_MAJOR, TARNEL_PROJECT_VERSION_MAJOR},
      {"TARNELCPU_VERSION_MINOR", TARNELCPU_VERSION_MINOR, TARNEL_PROJECT_VERSION_MINOR},
      {"TARNELCPU_VERSION_PATCH", TARNELCPU_VERSION_PATCH, TARNEL_PROJECT_VERSION_PATCH},
  };
  char composed[40];
  int failures = 0;
  size_t i;

  for (i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
    const int same = parts[i].header == parts[i].project;
    printf("%-5s %s is %ld, the project's %ld\n", same ? "ok" : "FAIL", parts[i].macro, parts[i].header,
           parts[i].project);
    failures += !same;
  }
  if (strcmp(TARNELCPU_VERSION_STRING, TARNEL_PROJECT_VERSION) == 0) {
    printf("ok    TARNELCPU_VERSION_STRING is \"%s\"\n", TARNEL_PROJECT_VERSION);
  } else {
    printf("FAIL  TARNELCPU_VERSION_STRING is \"%s\", the project's \"%s\"\n", TARNELCPU_VERSION_STRING,
           TARNEL_PROJECT_VERSION);
    ++failures;
  }
  sprintf(composed, "%ld.%ld.%ld", (long)TARNELCPU_VERSION_MAJOR, (long)TARNELCPU_VERSION_MINOR,
          (long)TARNELCPU_VERSION_PATCH);
  if (strcmp(composed, TARNELCPU_VERSION_STRING) == 0) {
    printf("ok    TARNELCPU_VERSION_STRING is MAJOR.MINOR.PATCH\n");
  } else {
    printf("FAIL  TARNELCPU_VERSION_STRING is \"%s\", the numbers give \"%s\"\n", TARNELCPU_VERSION_STRING, composed);
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
