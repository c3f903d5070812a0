// An independent look at what an emulated processor reports: the EFLAGS ID and
// AC tests and the raw CPUID leaves that identification rests on, executed
// here with this program's own instructions rather than the library's. The
// model test compares the library's answers with these.
//
// Output, JSON: {"id_flag_changeable": bool, "ac_flag_changeable": bool,
// "leaves": [{"leaf": n, "eax": n, "ebx": n, "ecx": n, "edx": n}, ...]} with
// leaves 0 to 2 (leaf 2 once per execution it asks for) and 0x80000000 to
// 0x80000004, as far as the processor reports them.
#include <cstdint>

#include "freestanding/console.h"
#include "freestanding/linux_i386.h"
#include "freestanding/start.h"

namespace {

using tarnel::freestanding::Console;

constexpr uint32_t kIdFlag = 1u << 21;
constexpr uint32_t kAcFlag = 1u << 18;
constexpr uint32_t kHighestBasicLeafRead = 2;
constexpr uint32_t kExtendedBase = 0x80000000;
constexpr uint32_t kHighestExtendedLeafRead = 0x80000004;
constexpr uint32_t kLeafTwoCountMask = 0xFF;
constexpr uint32_t kLeafTwoMostExecutions = 16;  // more would be an emulator fault

// Inverts `mask` in EFLAGS, reads EFLAGS back and puts the original value back.
// The stack is 4-byte aligned in between, so setting AC cannot fault.
bool FlagToggles(uint32_t mask) {
  uint32_t before, after, savedStack;
  asm volatile(
      "movl %%esp, %2\n\t"
      "andl $-4, %%esp\n\t"
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl %3, %1\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %1\n\t"
      "pushl %0\n\t"
      "popfl\n\t"
      "movl %2, %%esp"
      : "=&r"(before), "=&r"(after), "=&r"(savedStack)
      : "r"(mask)
      : "cc", "memory");
  return ((before ^ after) & mask) != 0;
}

struct Registers {
  uint32_t eax, ebx, ecx, edx;
};

Registers Cpuid(uint32_t leaf) {
  Registers r;
  asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(0));
  return r;
}

class LeafPrinter {
 public:
  explicit LeafPrinter(Console& out) : out_(out) {}

  Registers Print(uint32_t leaf) {
    const Registers r = Cpuid(leaf);
    out_.Text(first_ ? "\n    " : ",\n    ");
    first_ = false;
    out_.Text("{\"leaf\": ");
    out_.Unsigned(leaf);
    Member("eax", r.eax);
    Member("ebx", r.ebx);
    Member("ecx", r.ecx);
    Member("edx", r.edx);
    out_.Character('}');
    return r;
  }

 private:
  void Member(const char* name, uint32_t value) {
    out_.Text(", \"");
    out_.Text(name);
    out_.Text("\": ");
    out_.Unsigned(value);
  }

  Console& out_;
  bool first_ = true;
};

void Flag(Console& out, const char* name, bool value) {
  out.Text("  \"");
  out.Text(name);
  out.Text(value ? "\": true,\n" : "\": false,\n");
}

void PrintLeaves(Console& out) {
  LeafPrinter leaves(out);
  const uint32_t highestBasic = leaves.Print(0).eax;
  if (highestBasic >= 1) leaves.Print(1);
  if (highestBasic >= kHighestBasicLeafRead) {
    const uint32_t executions = leaves.Print(2).eax & kLeafTwoCountMask;
    for (uint32_t i = 1; i < executions && i < kLeafTwoMostExecutions; ++i) leaves.Print(2);
  }
  // Leaf 0x80000000 is asked of every processor; only one with extended
  // leaves answers it with a number of that range.
  const uint32_t highestExtended = leaves.Print(kExtendedBase).eax;
  if (highestExtended > kExtendedBase && (highestExtended & 0xFFFF0000u) == kExtendedBase) {
    for (uint32_t leaf = kExtendedBase + 1; leaf <= highestExtended && leaf <= kHighestExtendedLeafRead; ++leaf) {
      leaves.Print(leaf);
    }
  }
}

}  // namespace

int FreestandingMain(int /*argc*/, char** /*argv*/) {
  Console out(tarnel::freestanding::kStdout);
  const bool hasCpuid = FlagToggles(kIdFlag);
  out.Text("{\n");
  Flag(out, "id_flag_changeable", hasCpuid);
  Flag(out, "ac_flag_changeable", FlagToggles(kAcFlag));
  out.Text("  \"leaves\": [");
  if (hasCpuid) PrintLeaves(out);
  out.Text("\n  ]\n}\n");
  return out.Flush() ? 0 : 1;
}
