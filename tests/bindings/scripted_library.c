/* A stand-in for libtarnelcpu.so.1 whose answers are fixed, so that a
 * binding's handling of each kind of result shows: built once as a processor
 * whose every answer is at an edge (TARNEL_SCRIPTED_EDGES) and once as an
 * 80386 without CPUID, which has no name and an empty vendor.
 *
 * The edges: results with bit 31 set (3DNow!, the signature, the features),
 * which a binding reading them as signed gets wrong; a negative speed, which
 * one reading it as unsigned gets wrong; a different value from each export,
 * model and family included, so that a binding calling the wrong one shows;
 * texts with a quote, a backslash, a control byte and a byte above 0x7F; and
 * a name longer than any buffer a binding gives, which fills it without a
 * NUL. Like the library, each text export writes exactly the length it is
 * given: the text, then NULs.
 *
 * Built with TARNEL_SCRIPTED_WITHOUT_VENDOR it lacks CPU_GetVendor (it has
 * a CPU_GetVendorString): a library that loads by the name but is no
 * TarnelCpu library. */
#include <stdint.h>
#include <string.h>

#define TARNELCPU_BUILDING
#include <tarnelcpu.h>

#if defined(TARNEL_SCRIPTED_EDGES)
/* The vendor string is twelve bytes: it fills a 12-byte buffer, without NUL. */
static const char kVendor[] = "Fake\"Ven\\\xE9r\x01";
static const char kName[] =
    "A scripted processor whose name is longer than the room any binding gives it, 128 bytes, "
    "so that the name fills the buffer and has no NUL at its end";
static const char kNameWithSuffixes[] = "Scripted \x7F processor (MMX)";
static const int32_t kHasName = 1;
static const uint32_t k3DNow     = 0x80000000u;
static const uint32_t kMmx       = 0x00800000u;
static const uint32_t kFamily    = 10;
static const uint32_t kFeatures  = 0xBFEBFBFFu;
static const uint32_t kModel     = 7;
static const uint32_t kSignature = 0xFEDCBA98u;
static const int32_t  kSpeed     = -1;
static const uint32_t kStepping  = 8;
static const uint32_t kType      = 11;
#else
static const char kVendor[] = "";
static const char kName[] = "";
static const char kNameWithSuffixes[] = "";
static const int32_t kHasName = 0;
static const uint32_t k3DNow     = 0;
static const uint32_t kMmx       = 0;
static const uint32_t kFamily    = 3;
static const uint32_t kFeatures  = 0;
static const uint32_t kModel     = 3;
static const uint32_t kSignature = 0x300;
static const int32_t  kSpeed     = 0;
static const uint32_t kStepping  = 0;
static const uint32_t kType      = 0;
#endif

/* Exactly length bytes: as much of text as fits, then NULs. */
static void WriteText(char* buffer, uint32_t length, const char* text) {
  const size_t size = strlen(text);
  const size_t copied = size < length ? size : length;
  memcpy(buffer, text, copied);
  memset(buffer + copied, 0, length - copied);
}

uint32_t CPU_Get3DNowSupport(void) { return k3DNow; }
uint32_t CPU_GetMMXSupport(void) { return kMmx; }
uint32_t CPU_GetProcessorFamily(void) { return kFamily; }
uint32_t CPU_GetProcessorFeatures(void) { return kFeatures; }
uint32_t CPU_GetProcessorModel(void) { return kModel; }
uint32_t CPU_GetProcessorSignature(void) { return kSignature; }
int32_t CPU_GetProcessorSpeed(void) { return kSpeed; }
uint32_t CPU_GetProcessorStepping(void) { return kStepping; }
uint32_t CPU_GetProcessorType(void) { return kType; }

int32_t CPU_GetProcessorName(char* buffer, uint32_t length, int32_t addSuffixes) {
  if (buffer == NULL || !kHasName) return 0;
  WriteText(buffer, length, addSuffixes ? kNameWithSuffixes : kName);
  return 1;
}

#if defined(TARNEL_SCRIPTED_WITHOUT_VENDOR)
/* In its place an export of a name like it, which no binding may take for it. */
char* CPU_GetVendorString(char* buffer, uint32_t length);
char* CPU_GetVendorString(char* buffer, uint32_t length) {
#else
char* CPU_GetVendor(char* buffer, uint32_t length) {
#endif
  if (buffer == NULL) return NULL;
  WriteText(buffer, length, kVendor);
  return buffer;
}
