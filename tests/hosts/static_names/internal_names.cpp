// A program's own code that happens to use, in a namespace tarnel of its
// own, the names the static library's code has inside: functions, tables,
// objects and classes with virtual functions, each defined as a C++ program
// defines them. Names and signatures are the library's as its objects name
// them (Itanium mangling, the same on Linux and mingw-w64, 32-bit and
// 64-bit), each given here with the kind of definition under which a clash
// shows: a plain definition of a name the library defined globally
// ("multiple definition"), and a definition of vague linkage (inline
// variables and functions, a vtable without a key function) of a name the
// library kept in a section group or COMDAT section, of which the linker
// keeps one copy and drops the other, the library's code then reading the
// program's or failing to link ("defined in discarded section").
//
// Linked with the static library beside a host that calls every export,
// TarnelInternalNamesIntact() says whether each of the program's names still
// gives what the program defined: none may have been bound to the library's.
// No C++ runtime is needed (no exceptions, RTTI or allocation), so a host
// without a C runtime can link it too.

namespace tarnel {

// The names of the two smallest cases: a function of the library defined by
// the program, and an inline variable of the name of one of its tables.
struct CpuidSource {};
int Is80386(CpuidSource&) { return 386; }    // _ZN6tarnel7Is80386ERNS_11CpuidSourceE
inline int kVendors = 12;                    // _ZN6tarnel8kVendorsE

// Functions the library defines globally, defined plainly here.
int Detect(CpuidSource&) { return 1; }                        // _ZN6tarnel6DetectERNS_11CpuidSourceE
int FindVendor(const char*) { return 2; }                     // _ZN6tarnel10FindVendorEPKc
int NormalizeSpeed(int megahertz) { return megahertz + 3; }   // _ZN6tarnel14NormalizeSpeedEi
int ActiveMachine() { return 4; }                             // _ZN6tarnel13ActiveMachineEv
namespace x86 {
unsigned Cpuid(unsigned leaf, unsigned) { return leaf + 5; }  // _ZN6tarnel3x865CpuidEjj
}  // namespace x86

// Functions the library defines globally, as inline functions here.
inline int BoundedLength(const char*, unsigned limit) { return static_cast<int>(limit) + 6; }
inline int EqualsIgnoringCase(const char*, const char*) { return 7; }

// The library's tables (inline constexpr, in section groups or COMDAT
// sections): some as inline variables, one as a plain array.
inline constexpr int kAmdNames[3] = {8, 9, 10};   // _ZN6tarnel9kAmdNamesE
inline const char* kCyrixNames = "Cx";            // _ZN6tarnel11kCyrixNamesE
int kIntelNames[2] = {11, 12};                    // _ZN6tarnel11kIntelNamesE

// The library's objects, defined globally there.
int processState = 13;                            // _ZN6tarnel12processStateE
int realClock[4] = {14, 15, 16, 17};              // _ZN6tarnel9realClockE

// Classes of the library's names: the vtable of one with a key function is
// defined plainly (with its member function, which the library defines
// too); those of the others, all of whose virtual functions are inline, are
// of vague linkage, as the library's are.
struct RealCpuid {
  virtual unsigned Cpuid(unsigned leaf, unsigned subLeaf);  // _ZTVN6tarnel9RealCpuidE, _ZN6tarnel9RealCpuid5CpuidEjj
};
unsigned RealCpuid::Cpuid(unsigned leaf, unsigned subLeaf) { return leaf + subLeaf + 18; }
struct RealClock {
  virtual int Ticks() { return 19; }  // _ZTVN6tarnel9RealClockE
};
struct RealRegistry {
  virtual int Keys() { return 20; }   // _ZTVN6tarnel12RealRegistryE
};
struct RealScheduler {
  virtual int Threads() { return 21; }  // _ZTVN6tarnel13RealSchedulerE
};
RealCpuid realCpuid;  // _ZN6tarnel9realCpuidE

}  // namespace tarnel

namespace {

// Through volatile pointers, so that the compiler cannot fold a call or a
// read into its known result: each goes to whatever the linker bound.
template <typename T>
T Opaque(T value) {
  T volatile kept = value;
  return kept;
}

}  // namespace

extern "C" int TarnelInternalNamesIntact(void) {
  using namespace tarnel;
  CpuidSource anySource;
  RealClock ticking;
  RealRegistry keys;
  RealScheduler threads;
  CpuidSource* source = Opaque(&anySource);
  RealCpuid* cpuid = Opaque(&realCpuid);
  RealClock* clockPointer = Opaque(&ticking);
  RealRegistry* registryPointer = Opaque(&keys);
  RealScheduler* schedulerPointer = Opaque(&threads);
  const int* amdNames = Opaque(kAmdNames);
  const bool functions =
      Opaque(&Is80386)(*source) == 386 && Opaque(&Detect)(*source) == 1 && Opaque(&FindVendor)("x") == 2 &&
      Opaque(&NormalizeSpeed)(100) == 103 && Opaque(&ActiveMachine)() == 4 && Opaque(&x86::Cpuid)(1, 0) == 6 &&
      Opaque(&BoundedLength)("", 1) == 7 && Opaque(&EqualsIgnoringCase)("", "") == 7;
  const bool tables = Opaque(&kVendors)[0] == 12 && amdNames[0] == 8 && amdNames[2] == 10 &&
                      Opaque(&kCyrixNames)[0][1] == 'x' && Opaque(&kIntelNames[1])[0] == 12 &&
                      Opaque(&processState)[0] == 13 && Opaque(&realClock[3])[0] == 17;
  const bool classes = cpuid->Cpuid(1, 2) == 21 && clockPointer->Ticks() == 19 && registryPointer->Keys() == 20 &&
                       schedulerPointer->Threads() == 21;
  return functions && tables && classes;
}
