/* internal_names.cpp for Microsoft-style toolchains (clang-cl and lld-link):
 * their C++ compiler names C++ entities otherwise than mingw-w64 and the
 * static library do, so the program's definitions are written here in C,
 * under the library's own names by asm labels. Plain definitions stand for
 * a program's plain ones, __declspec(selectany) ones for its inline
 * variables, inline functions and vtables (COMDAT sections, of which the
 * linker keeps one copy of each name). The names, kinds and values are
 * internal_names.cpp's. */

/* The library's names as its objects have them: 32-bit Windows puts the
 * C underscore before the C++ name's own. */
#if defined(_M_IX86)
#define NAMED(name) __asm__("__" #name)
#else
#define NAMED(name) __asm__("_" #name)
#endif
#define INLINE __declspec(selectany)

typedef struct {
  int unused;
} CpuidSource;

/* The names of the two smallest cases. */
int Is80386(CpuidSource* source) NAMED(ZN6tarnel7Is80386ERNS_11CpuidSourceE);
int Is80386(CpuidSource* source) { (void)source; return 386; }
INLINE int kVendors NAMED(ZN6tarnel8kVendorsE) = 12;

/* Functions the library defines globally, defined plainly here. */
int Detect(CpuidSource* source) NAMED(ZN6tarnel6DetectERNS_11CpuidSourceE);
int Detect(CpuidSource* source) { (void)source; return 1; }
int FindVendor(const char* text) NAMED(ZN6tarnel10FindVendorEPKc);
int FindVendor(const char* text) { (void)text; return 2; }
int NormalizeSpeed(int megahertz) NAMED(ZN6tarnel14NormalizeSpeedEi);
int NormalizeSpeed(int megahertz) { return megahertz + 3; }
int ActiveMachine(void) NAMED(ZN6tarnel13ActiveMachineEv);
int ActiveMachine(void) { return 4; }
unsigned Cpuid(unsigned leaf, unsigned subLeaf) NAMED(ZN6tarnel3x865CpuidEjj);
unsigned Cpuid(unsigned leaf, unsigned subLeaf) { (void)subLeaf; return leaf + 5; }

/* The library's tables and vtables; its objects. */
INLINE const int kAmdNames[3] NAMED(ZN6tarnel9kAmdNamesE) = {8, 9, 10};
INLINE const char* kCyrixNames NAMED(ZN6tarnel11kCyrixNamesE) = "Cx";
int kIntelNames[2] NAMED(ZN6tarnel11kIntelNamesE) = {11, 12};
int processState NAMED(ZN6tarnel12processStateE) = 13;
int realClock[4] NAMED(ZN6tarnel9realClockE) = {14, 15, 16, 17};
const int realCpuidTable[1] NAMED(ZTVN6tarnel9RealCpuidE) = {18};
INLINE const int realClockTable[1] NAMED(ZTVN6tarnel9RealClockE) = {19};
INLINE const int realRegistryTable[1] NAMED(ZTVN6tarnel12RealRegistryE) = {20};
INLINE const int realSchedulerTable[1] NAMED(ZTVN6tarnel13RealSchedulerE) = {21};

/* Each read as volatile, so that the compiler cannot fold it into the value
 * it knows: it reads whatever the linker bound the name to. */
#define READ(type, object) (*(type volatile*)&(object))

int TarnelInternalNamesIntact(void) {
  CpuidSource source = {0};
  int (*volatile is80386)(CpuidSource*) = Is80386;
  int (*volatile detect)(CpuidSource*) = Detect;
  int (*volatile findVendor)(const char*) = FindVendor;
  int (*volatile normalizeSpeed)(int) = NormalizeSpeed;
  int (*volatile activeMachine)(void) = ActiveMachine;
  unsigned (*volatile cpuid)(unsigned, unsigned) = Cpuid;
  const int functions = is80386(&source) == 386 && detect(&source) == 1 && findVendor("x") == 2 &&
                        normalizeSpeed(100) == 103 && activeMachine() == 4 && cpuid(1, 0) == 6;
  const int tables = READ(int, kVendors) == 12 && READ(const int, kAmdNames[2]) == 10 &&
                     READ(const char* const, kCyrixNames)[1] == 'x' && READ(int, kIntelNames[1]) == 12 &&
                     READ(int, processState) == 13 && READ(int, realClock[3]) == 17;
  const int vtables = READ(const int, realCpuidTable) == 18 && READ(const int, realClockTable) == 19 &&
                      READ(const int, realRegistryTable) == 20 && READ(const int, realSchedulerTable) == 21;
  return functions && tables && vtables;
}
