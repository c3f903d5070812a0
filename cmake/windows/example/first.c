/* A first program for TarnelCpu that clang-cl builds and lld-link links
 * without a Windows SDK and without a C runtime: it has its own entry point
 * (FirstStart), declares the three KERNEL32 functions it calls itself, and
 * links an import library of them made from kernel32.def. It prints what
 * each of the eleven functions returns, one a line.
 *
 * Built with TARNELCPU_STATIC it takes the functions from the static
 * library, TarnelCpuStatic.lib, in place of TarnelCpu.dll; then memory.c
 * brings memset and memcpy, which the library takes from a C runtime, and
 * advapi32.def the registry functions it imports. README-Windows.txt gives
 * the commands. MIT License (LICENSE.txt). */
#include <tarnelcpu.h>

/* --- KERNEL32, declared here: no Windows headers -------------------------- */
typedef void* Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(tarnelcpu_uint32 which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* bytes, tarnelcpu_uint32 count,
                                              tarnelcpu_uint32* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(tarnelcpu_uint32 status);
#define STANDARD_OUTPUT ((tarnelcpu_uint32)-11)

/* --- the output, one buffer written at the end ---------------------------- */
static char output[2048];
static tarnelcpu_uint32 length;

static void Put(const char* text) {
  while (*text != '\0' && length < sizeof output) output[length++] = *text++;
}

static void PutDecimal(tarnelcpu_int32 value) {
  char digits[11];
  int count = 0;
  tarnelcpu_uint32 magnitude = value < 0 ? 0u - (tarnelcpu_uint32)value : (tarnelcpu_uint32)value;
  if (value < 0) Put("-");
  do {
    digits[count++] = (char)('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  while (count > 0) {
    char digit[2];
    digit[0] = digits[--count];
    digit[1] = '\0';
    Put(digit);
  }
}

static void PutHex(tarnelcpu_uint32 value) {
  static const char kHex[] = "0123456789ABCDEF";
  char digits[11];
  int shift, i = 0;
  digits[i++] = '0';
  digits[i++] = 'x';
  for (shift = 28; shift >= 0; shift -= 4) digits[i++] = kHex[(value >> shift) & 0xFu];
  digits[i] = '\0';
  Put(digits);
}

/* One line: the label in a column of its own, then the value. */
static void Label(const char* label) {
  tarnelcpu_uint32 start = length;
  Put(label);
  while (length < start + 34) Put(" ");
}

static void Line(const char* label, const char* text) { Label(label); Put(text); Put("\r\n"); }
static void LineDecimal(const char* label, tarnelcpu_int32 value) { Label(label); PutDecimal(value); Put("\r\n"); }
static void LineHex(const char* label, tarnelcpu_uint32 value) { Label(label); PutHex(value); Put("\r\n"); }

void __cdecl FirstStart(void) {
  /* A text fills its buffer without a NUL: one byte more than the longest. */
  char vendor[13], name[129];
  tarnelcpu_uint32 written = 0;

  vendor[12] = '\0';
  Line("CPU_GetVendor", CPU_GetVendor(vendor, 12));
  LineHex("CPU_GetProcessorSignature", CPU_GetProcessorSignature());
  LineDecimal("CPU_GetProcessorType", (tarnelcpu_int32)CPU_GetProcessorType());
  LineDecimal("CPU_GetProcessorFamily", (tarnelcpu_int32)CPU_GetProcessorFamily());
  LineDecimal("CPU_GetProcessorModel", (tarnelcpu_int32)CPU_GetProcessorModel());
  LineDecimal("CPU_GetProcessorStepping", (tarnelcpu_int32)CPU_GetProcessorStepping());
  LineHex("CPU_GetProcessorFeatures", CPU_GetProcessorFeatures());
  LineHex("CPU_GetMMXSupport", CPU_GetMMXSupport());
  LineHex("CPU_Get3DNowSupport", CPU_Get3DNowSupport());
  name[128] = '\0';
  Line("CPU_GetProcessorName", CPU_GetProcessorName(name, 128, 0) ? name : "");
  Line("CPU_GetProcessorName, suffixes", CPU_GetProcessorName(name, 128, 1) ? name : "");
  LineDecimal("CPU_GetProcessorSpeed", CPU_GetProcessorSpeed());

  WriteFile(GetStdHandle(STANDARD_OUTPUT), output, length, &written, 0);
  ExitProcess(0);
}
