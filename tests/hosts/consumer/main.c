/* A C host linked against the installed library: calls each of the eleven
 * functions once, prints what they say and fails when the answers do not
 * agree with one another. With TARNEL_CONSUMER_INTERNAL_NAMES it is linked
 * with a program's own definitions of the static library's internal names
 * (tests/hosts/static_names), which must keep what the program defined. */
#include <stdio.h>
#include <string.h>

#include <tarnelcpu.h>

#ifdef TARNEL_CONSUMER_INTERNAL_NAMES
int TarnelInternalNamesIntact(void);
#endif

static int failures = 0;

static void Expect(int holds, const char* what) {
  if (!holds) {
    printf("FAIL  %s\n", what);
    ++failures;
  }
}

int main(void) {
  char vendor[13];
  char name[65];
  char nameWithSuffixes[65];
  const uint32_t signature = CPU_GetProcessorSignature();
  const uint32_t features = CPU_GetProcessorFeatures();
  int32_t speed;

  Expect(CPU_GetVendor(vendor, sizeof vendor) == vendor, "CPU_GetVendor returns the buffer");
  Expect(vendor[sizeof vendor - 1] == '\0', "a 13-byte vendor buffer ends in NUL");
  Expect(CPU_GetProcessorName(name, sizeof name, 0) == 1, "CPU_GetProcessorName gives a name");
  Expect(CPU_GetProcessorName(nameWithSuffixes, sizeof nameWithSuffixes, 1) == 1,
         "CPU_GetProcessorName gives a name with suffixes");
  Expect(strncmp(name, nameWithSuffixes, strlen(name)) == 0, "the suffixes follow the name");
  Expect(CPU_GetProcessorType() == ((signature >> 12) & 0xF), "type from the signature");
  Expect(CPU_GetProcessorFamily() == ((signature >> 8) & 0xF), "family from the signature");
  Expect(CPU_GetProcessorModel() == CPU_GetProcessorFamily(), "CPU_GetProcessorModel gives the family");
  Expect(CPU_GetProcessorStepping() == (signature & 0xF), "stepping from the signature");
  Expect(CPU_GetMMXSupport() == (features & 0x00800000), "MMX bit from the features");
  Expect((CPU_Get3DNowSupport() & ~0x80000000u) == 0, "3DNow! is its bit or 0");
  speed = CPU_GetProcessorSpeed();
  Expect(speed >= 0, "speed is 0 or more");
#ifdef TARNEL_CONSUMER_INTERNAL_NAMES
  Expect(TarnelInternalNamesIntact(), "the program's own tarnel:: names keep what it defined");
#endif

  printf("vendor %s, signature 0x%08X, name \"%s\" / \"%s\", %d MHz\n", vendor, (unsigned)signature, name,
         nameWithSuffixes, (int)speed);
  return failures == 0 ? 0 : 1;
}
