/* A 32-bit Windows program that links TarnelCpu.dll through an import
 * library of the Windows kit, as a developer's program does, and calls the
 * eleven functions directly. It carries no C runtime (no start-up code, no C
 * library), so that any toolchain can link it without a Windows SDK:
 * clang-cl with lld-link and mingw-w64 alike. Its entry point is its own, and
 * it imports three functions from KERNEL32 to write and to exit.
 *
 * Prints one JSON object of what the exports returned, with the keys of the
 * other hosts' reports (tests/support/report_keys.py), on standard output;
 * each inconsistency among the answers is a line on standard error, and the
 * exit status is then 1.
 *
 * With KIT_INTERNAL_NAMES it is linked with a program's own definitions of
 * the static library's internal names (tests/hosts/static_names), which
 * must keep what the program defined. */
#include <stdint.h>

#include <tarnelcpu.h>

/* --- the few KERNEL32 functions, declared here: no Windows headers -------- */
typedef void* Handle;
#define KIT_IMPORT __declspec(dllimport)
KIT_IMPORT Handle __stdcall GetStdHandle(uint32_t which);
KIT_IMPORT int32_t __stdcall WriteFile(Handle file, const void* bytes, uint32_t count, uint32_t* written,
                                       void* overlapped);
KIT_IMPORT void __stdcall ExitProcess(uint32_t status);

#define KIT_STANDARD_OUTPUT ((uint32_t)-11)
#define KIT_STANDARD_ERROR ((uint32_t)-12)

/* --- output: one buffer per stream, without the C library ----------------- */
typedef struct {
  char bytes[1024];
  uint32_t length;
} Text;

static Text report;    /* standard output: the JSON object */
static Text problems;  /* standard error: one line per failed check */

static void Append(Text* text, const char* piece) {
  while (*piece != '\0' && text->length < sizeof text->bytes) text->bytes[text->length++] = *piece++;
}

static void AppendChar(Text* text, char c) {
  if (text->length < sizeof text->bytes) text->bytes[text->length++] = c;
}

static void AppendUnsigned(Text* text, uint32_t value) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = (char)('0' + value % 10u);
    value /= 10u;
  } while (value != 0);
  while (count > 0) AppendChar(text, digits[--count]);
}

static void AppendSigned(Text* text, int32_t value) {
  if (value < 0) {
    AppendChar(text, '-');
    AppendUnsigned(text, 0u - (uint32_t)value);  /* modulo 2^32: right for INT32_MIN too */
  } else {
    AppendUnsigned(text, (uint32_t)value);
  }
}

/* A JSON string as the C++ hosts write it: quote and backslash escaped,
 * control characters and bytes from 0x7F as \u00XX. */
static void AppendJsonString(Text* text, const char* bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  AppendChar(text, '"');
  for (; *bytes != '\0'; ++bytes) {
    const unsigned char byte = (unsigned char)*bytes;
    if (byte == '"' || byte == '\\') {
      AppendChar(text, '\\');
      AppendChar(text, (char)byte);
    } else if (byte < 0x20u || byte >= 0x7Fu) {
      Append(text, "\\u00");
      AppendChar(text, kHex[byte >> 4]);
      AppendChar(text, kHex[byte & 0xFu]);
    } else {
      AppendChar(text, (char)byte);
    }
  }
  AppendChar(text, '"');
}

static void Member(const char* key) {
  AppendChar(&report, report.length == 0 ? '{' : ',');
  AppendChar(&report, '"');
  Append(&report, key);
  Append(&report, "\":");
}

static int failures = 0;

static void Expect(int holds, const char* what) {
  if (holds) return;
  Append(&problems, "FAIL  ");
  Append(&problems, what);
  AppendChar(&problems, '\n');
  ++failures;
}

static void Write(uint32_t which, const Text* text) {
  uint32_t written = 0;
  if (text->length > 0) WriteFile(GetStdHandle(which), text->bytes, text->length, &written, 0);
}

/* --- the calls --------------------------------------------------------------- */
enum {
  kVendorLength = 12,   /* the vendor string has twelve characters */
  kNameLength = 128,    /* longer than any name */
  kUntouched = 0x5A     /* what a buffer holds before an export that may leave it alone */
};

/* The name export's text, or "" when it reports no name. A buffer it returns
 * 0 for must be as it was. */
static void ReadName(char* name, int32_t addSuffixes) {
  volatile char* filled = name;  /* so that no compiler makes the loop a call of memset, which no library here has */
  int32_t found;
  uint32_t i;
  for (i = 0; i <= kNameLength; ++i) filled[i] = (char)kUntouched;
  found = CPU_GetProcessorName(name, kNameLength, addSuffixes);
  Expect(found == 0 || found == 1, "CPU_GetProcessorName returns 0 or 1");
  if (found == 0) {
    int untouched = 1;
    for (i = 0; i < kNameLength; ++i) untouched = untouched && name[i] == (char)kUntouched;
    Expect(untouched, "CPU_GetProcessorName leaves the buffer alone when it returns 0");
    name[0] = '\0';
  }
  name[kNameLength] = '\0';  /* a name that fills the buffer has no NUL of its own */
}

#ifdef KIT_INTERNAL_NAMES
int TarnelInternalNamesIntact(void);
#endif

static char vendor[kVendorLength + 1];
static char name[kNameLength + 1];
static char nameWithSuffixes[kNameLength + 1];

void __cdecl KitHostStart(void) {
  const uint32_t signature = CPU_GetProcessorSignature();
  const uint32_t family = CPU_GetProcessorFamily();
  const uint32_t features = CPU_GetProcessorFeatures();
  int32_t speed;

  Expect(CPU_GetVendor(vendor, kVendorLength) == vendor, "CPU_GetVendor returns the buffer");
  Expect(CPU_GetVendor(0, kVendorLength) == 0, "CPU_GetVendor(NULL, 12) returns NULL");
  ReadName(name, 0);
  ReadName(nameWithSuffixes, 1);
  speed = CPU_GetProcessorSpeed();
  Expect(CPU_GetProcessorModel() == family, "CPU_GetProcessorModel gives the family");
  Expect(family == ((signature >> 8) & 0xFu), "CPU_GetProcessorFamily is bits 11-8 of the signature");
  Expect(CPU_GetProcessorType() == ((signature >> 12) & 0xFu), "CPU_GetProcessorType is bits 15-12 of the signature");
  Expect(CPU_GetProcessorStepping() == (signature & 0xFu), "CPU_GetProcessorStepping is bits 3-0 of the signature");
  Expect(CPU_GetMMXSupport() == (features & 0x00800000u), "CPU_GetMMXSupport is the MMX bit of the features");
  Expect(speed >= 0, "CPU_GetProcessorSpeed is 0 or more");
#ifdef KIT_INTERNAL_NAMES
  Expect(TarnelInternalNamesIntact(), "the program's own tarnel:: names keep what it defined");
#endif

  /* In the order of the other hosts' reports. */
  Member("CPU_GetVendor");                    AppendJsonString(&report, vendor);
  Member("CPU_GetProcessorSignature");        AppendUnsigned(&report, signature);
  Member("CPU_GetProcessorType");             AppendUnsigned(&report, CPU_GetProcessorType());
  Member("CPU_GetProcessorFamily");           AppendUnsigned(&report, family);
  Member("CPU_GetProcessorModel");            AppendUnsigned(&report, CPU_GetProcessorModel());
  Member("CPU_GetProcessorStepping");         AppendUnsigned(&report, CPU_GetProcessorStepping());
  Member("CPU_GetProcessorFeatures");         AppendUnsigned(&report, features);
  Member("CPU_GetMMXSupport");                AppendUnsigned(&report, CPU_GetMMXSupport());
  Member("CPU_Get3DNowSupport");              AppendUnsigned(&report, CPU_Get3DNowSupport());
  Member("CPU_GetProcessorName");             AppendJsonString(&report, name);
  Member("CPU_GetProcessorNameWithSuffixes"); AppendJsonString(&report, nameWithSuffixes);
  Member("CPU_GetProcessorSpeed");            AppendSigned(&report, speed);
  Append(&report, "}\n");

  Write(KIT_STANDARD_OUTPUT, &report);
  Write(KIT_STANDARD_ERROR, &problems);
  ExitProcess(failures == 0 ? 0u : 1u);
}
