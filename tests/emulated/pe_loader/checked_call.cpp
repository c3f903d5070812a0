#include "emulated/pe_loader/checked_call.h"

#include <cstddef>

namespace tarnel::pe_loader {

namespace {

// What the thunk takes and gives back; the assembly below addresses the
// fields by offset.
struct CallFrame {
  uint32_t function;
  uint32_t argumentCount;
  uint32_t arguments[Arguments::kMost];
  uint32_t result;       // EAX after the call
  uint32_t stackAtCall;  // ESP at the call instruction, the arguments pushed
  uint32_t stackAfter;   // ESP after the return
  // Set into the registers before the call; what the registers held after it.
  uint32_t ebx, esi, edi, ebp;
  uint32_t eflags;             // after the call
  uint8_t fpuEnvironment[28];  // FNSTENV after the call, 32-bit protected-mode layout
};
static_assert(offsetof(CallFrame, argumentCount) == 4 && offsetof(CallFrame, arguments) == 8 &&
              offsetof(CallFrame, result) == 20 && offsetof(CallFrame, stackAtCall) == 24 &&
              offsetof(CallFrame, stackAfter) == 28 && offsetof(CallFrame, ebx) == 32 &&
              offsetof(CallFrame, ebp) == 44 && offsetof(CallFrame, eflags) == 48 &&
              offsetof(CallFrame, fpuEnvironment) == 52);

// Values no compiled code would leave in these registers by chance.
constexpr uint32_t kEbxMark = 0xB0B1B2B3;
constexpr uint32_t kEsiMark = 0x51525354;
constexpr uint32_t kEdiMark = 0xD0D1D2D3;
constexpr uint32_t kEbpMark = 0xB4B5B6B7;

constexpr uint32_t kDirectionFlag = 1u << 10;
constexpr uint32_t kAlignmentCheckFlag = 1u << 18;
constexpr uint32_t kFpuTagWordOffset = 8;  // in the FNSTENV image
constexpr uint16_t kAllFpuRegistersEmpty = 0xFFFF;

}  // namespace

// The thunk: cdecl, one argument, the CallFrame. The callee may leave any
// register and the stack pointer anywhere, so the frame's address and this
// function's own stack pointer are kept in memory of their own, and both are
// taken back from there after the call. A callee may call back into this
// program, which may make a checked call of its own (a program's LoadLibraryA
// runs the DLL's entry point), so the outer call's two are kept on the stack
// meanwhile. The flags are saved before any instruction that changes them;
// then the direction and alignment-check flags are cleared and the x87 unit
// reset, so that what a faulty callee left does not reach this program's own
// code or the next call.
asm(R"(
    .local checked_call_frame, checked_call_stack, checked_call_stack_after
    .comm checked_call_frame, 4, 4
    .comm checked_call_stack, 4, 4
    .comm checked_call_stack_after, 4, 4

    .text
    .globl CheckedCallThunk
    .type CheckedCallThunk, @function
CheckedCallThunk:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    pushl checked_call_frame
    pushl checked_call_stack
    movl %eax, checked_call_frame
    movl %esp, checked_call_stack
    movl 4(%eax), %ecx
1:  testl %ecx, %ecx
    jz 2f
    pushl 4(%eax,%ecx,4)
    decl %ecx
    jmp 1b
2:  movl %esp, 24(%eax)
    movl (%eax), %edx
    movl 32(%eax), %ebx
    movl 36(%eax), %esi
    movl 40(%eax), %edi
    movl 44(%eax), %ebp
    cld
    call *%edx
    movl %esp, checked_call_stack_after
    movl checked_call_stack, %esp
    pushfl
    pushl %eax
    movl checked_call_frame, %eax
    popl 20(%eax)
    popl 48(%eax)
    pushl 48(%eax)
    andl $0xFFFBFBFF, (%esp)
    popfl
    movl %ebx, 32(%eax)
    movl %esi, 36(%eax)
    movl %edi, 40(%eax)
    movl %ebp, 44(%eax)
    movl checked_call_stack_after, %ecx
    movl %ecx, 28(%eax)
    fnstenv 52(%eax)
    fninit
    popl checked_call_stack
    popl checked_call_frame
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size CheckedCallThunk, . - CheckedCallThunk
)");
extern "C" void CheckedCallThunk(CallFrame* frame);

namespace {

void CheckRegister(Verdict& verdict, Callee callee, const char* name, uint32_t before, uint32_t after) {
  if (before != after) {
    FailCall(verdict, callee, " changed ", name, " from ", Hex{before}, " to ", Hex{after});
  }
}

uint16_t FpuTagWord(const CallFrame& frame) {
  return static_cast<uint16_t>(frame.fpuEnvironment[kFpuTagWordOffset] |
                               (frame.fpuEnvironment[kFpuTagWordOffset + 1] << 8));
}

uint32_t CurrentFlags() {
  uint32_t flags;
  asm volatile("pushfl\n\tpopl %0" : "=r"(flags));
  return flags;
}

}  // namespace

uint32_t CheckedCall(Verdict& verdict, Callee callee, uint32_t function, Convention convention, Arguments arguments) {
  CallFrame frame = {};
  frame.function = function;
  frame.argumentCount = arguments.count < Arguments::kMost ? arguments.count : Arguments::kMost;
  for (uint32_t i = 0; i < frame.argumentCount; ++i) frame.arguments[i] = arguments.values[i];
  frame.ebx = kEbxMark;
  frame.esi = kEsiMark;
  frame.edi = kEdiMark;
  frame.ebp = kEbpMark;
  const uint32_t flagsBefore = CurrentFlags();
  CheckedCallThunk(&frame);

  const uint32_t popped = convention == Convention::kStdcall ? 4 * frame.argumentCount : 0;
  if (frame.stackAfter != frame.stackAtCall + popped) {
    const int32_t moved = static_cast<int32_t>(frame.stackAfter - frame.stackAtCall);
    FailCall(verdict, callee, " returned with the stack pointer ", Signed{moved},
             " bytes from where it was at the call; ", convention == Convention::kStdcall ? "stdcall" : "cdecl",
             " leaves it ", popped, " bytes above");
  }
  CheckRegister(verdict, callee, "EBX", kEbxMark, frame.ebx);
  CheckRegister(verdict, callee, "ESI", kEsiMark, frame.esi);
  CheckRegister(verdict, callee, "EDI", kEdiMark, frame.edi);
  CheckRegister(verdict, callee, "EBP", kEbpMark, frame.ebp);
  if (frame.eflags & kDirectionFlag) FailCall(verdict, callee, " returned with the direction flag set");
  // The library inverts AC to tell an 80386 from a 486, and must put it back.
  if ((frame.eflags ^ flagsBefore) & kAlignmentCheckFlag) {
    FailCall(verdict, callee, " returned with the alignment-check flag changed");
  }
  if (FpuTagWord(frame) != kAllFpuRegistersEmpty) {
    FailCall(verdict, callee, " left values on the x87 register stack (tag word ", Hex{FpuTagWord(frame)}, ")");
  }
  return frame.result;
}

}  // namespace tarnel::pe_loader
