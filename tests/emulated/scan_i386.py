#!/usr/bin/env python3
"""Checks that the library's i386 object code holds no instruction newer than
the 80386 and its 80387 coprocessor.

The library claims to run on processors from the 80386 on, so every
instruction in its objects must be one the 80386 (integer) or the 80387
(floating point) executes. The scan works from a list of those instructions,
so anything else is caught, whatever its era: the 486's BSWAP, CMPXCHG and
XADD, the Pentium's CMPXCHG8B, the P6's CMOVcc, FCMOVcc, FCOMI and FUCOMI and
its long NOP (0F 1F, which compilers use as padding), and every MMX, SSE or
later instruction or register.

Two newer instructions are the library's business and are allowed each in
the one function of the x86 layer that executes it under its condition:
CPUID in tarnel::x86::Cpuid (called only after the EFLAGS ID test) and RDTSC
in tarnel::x86::ReadTimeStamp (called only when the time-stamp counter flag
is set).

Usage:
  scan_i386.py --objdump OBJDUMP --core LIST --platform LIST
      LIST files name one object a line; exits 1 on any finding.
  scan_i386.py --objdump OBJDUMP --self-test FIXTURE_OBJECT
      checks the scan itself on a fixture whose functions named accept_* must
      pass and reject_* must each be caught.
"""

import argparse
import re
import subprocess
import sys

# 80386 integer instructions, as binutils names them in Intel syntax.
I386_INTEGER = set("""
    aaa aad aam aas adc add and arpl bound bsf bsr bt btc btr bts call cbw cdq clc cld cli clts cmc cmp
    cmps cmpsb cmpsd cmpsw cwd cwde daa das dec div enter hlt idiv imul in inc ins insb insd insw int int3
    into iret iretd ja jae jb jbe jc jcxz je jecxz jg jge jl jle jmp jna jnae jnb jnbe jnc jne jng jnge jnl
    jnle jno jnp jns jnz jo jp jpe jpo js jz lahf lar lds lea leave les lfs lgdt lgs lidt lldt lmsw lods
    lodsb lodsd lodsw loop loope loopne loopnz loopz lsl lss ltr mov movs movsb movsd movsw movsx movzx mul
    neg nop not or out outs outsb outsd outsw pop popa popad popf popfd push pusha pushad pushf pushfd rcl
    rcr ret retf rol ror sahf sal sar sbb scas scasb scasd scasw seta setae setb setbe setc sete setg setge
    setl setle setna setnae setnb setnbe setnc setne setng setnge setnl setnle setno setnp setns setnz seto
    setp setpe setpo sets setz sgdt shl shld shr shrd sidt sldt smsw stc std sti stos stosb stosd stosw str
    sub test verr verw wait xchg xlat xlatb xor
""".split())

# 8087 to 80387 floating-point instructions (FUCOM and the FPREM1, FSIN, FCOS
# and FSINCOS of the 80387 included).
I387 = set("""
    f2xm1 fabs fadd faddp fbld fbstp fchs fclex fcom fcomp fcompp fcos fdecstp fdiv fdivp fdivr fdivrp
    ffree fiadd ficom ficomp fidiv fidivr fild fimul fincstp finit fist fistp fisub fisubr fld fld1 fldcw
    fldenv fldl2e fldl2t fldlg2 fldln2 fldpi fldz fmul fmulp fnclex fninit fnop fnsave fnstcw fnstenv
    fnstsw fpatan fprem fprem1 fptan frndint frstor fsave fscale fsin fsincos fsqrt fst fstcw fstenv fstp
    fstsw fsub fsubp fsubr fsubrp ftst fucom fucomp fucompp fwait fxam fxch fxtract fyl2x fyl2xp1
""".split())

# UD2 (0F 0B) exists to raise the invalid-opcode fault; the 80386 raises the
# same fault for it, so a compiler's trap is as good there as anywhere.
DELIBERATE_TRAP = {"ud2"}

# Newer instructions the library executes, each only in the one function that
# runs it under the condition that makes it legal.
CONDITIONAL = {
    "cpuid": "tarnel::x86::Cpuid(",
    "rdtsc": "tarnel::x86::ReadTimeStamp(",
}

PREFIXES = {"rep", "repz", "repnz", "repe", "repne", "lock", "data16", "addr16", "cs", "ds", "es", "fs", "gs", "ss"}
NEWER_REGISTER = re.compile(r"\b(?:[xyz]mm\d+|mm\d)\b")
SYMBOL = re.compile(r"<[^>]*>")  # objdump's name for a branch target
FUNCTION_START = re.compile(r"^[0-9a-f]+ <(.*)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t(.*)$")


def disassemble(objdump, path):
    """(function, address, mnemonic, operands) for each instruction of the object."""
    text = subprocess.run(
        [objdump, "-d", "-C", "-M", "intel", "--no-show-raw-insn", path],
        capture_output=True, text=True, check=True,
    ).stdout
    function = "?"
    for line in text.splitlines():
        start = FUNCTION_START.match(line)
        if start:
            function = start.group(1)
            continue
        instruction = INSTRUCTION.match(line)
        if not instruction:
            continue
        words = instruction.group(2).split(None, 1)
        while len(words) > 1 and words[0] in PREFIXES:
            words = words[1].split(None, 1)
        if not words:
            continue
        mnemonic = words[0]
        operands = words[1] if len(words) > 1 else ""
        yield function, instruction.group(1), mnemonic, operands


def finding(function, mnemonic, operands, platform):
    """Why this instruction does not belong, or None when it does."""
    if NEWER_REGISTER.search(SYMBOL.sub("", operands)):
        return "uses an MMX, SSE or AVX register"
    if mnemonic == "nop" and operands:
        return "long NOP (0F 1F), a P6 instruction"
    if mnemonic in CONDITIONAL:
        if platform and function.startswith(CONDITIONAL[mnemonic]):
            return None
        return f"allowed only in {CONDITIONAL[mnemonic].rstrip('(')}"
    if mnemonic in I386_INTEGER or mnemonic in I387 or mnemonic in DELIBERATE_TRAP:
        return None
    return "not an 80386 or 80387 instruction"


def scan(objdump, path, platform, seen_conditional):
    """Findings in one object; records where the conditional instructions were seen."""
    found = []
    for function, address, mnemonic, operands in disassemble(objdump, path):
        why = finding(function, mnemonic, operands, platform)
        if why:
            found.append((function, address, f"{mnemonic} {operands}".strip(), why))
        elif mnemonic in CONDITIONAL:
            seen_conditional.add(mnemonic)
    return found


def read_list(path):
    with open(path) as listing:
        return [line.strip() for line in listing if line.strip()]


def scan_lists(objdump, core_list, platform_list):
    objects = [(path, False) for path in read_list(core_list)] + [(path, True) for path in read_list(platform_list)]
    failures = 0
    seen_conditional = set()
    for path, platform in objects:
        for function, address, text, why in scan(objdump, path, platform, seen_conditional):
            print(f"{path}: {function} +0x{address}: {text}: {why}")
            failures += 1
    # The x86 layer must execute CPUID and RDTSC somewhere; not finding them
    # where they belong means the disassembly was not read as it should be.
    for mnemonic in sorted(set(CONDITIONAL) - seen_conditional):
        print(f"{mnemonic} was not found in {CONDITIONAL[mnemonic].rstrip('(')}: the scan did not read the objects")
        failures += 1
    print(f"scanned {len(objects)} objects: {failures} findings")
    return 1 if failures else 0


def self_test(objdump, fixture):
    by_function = {}
    for function, _, mnemonic, operands in disassemble(objdump, fixture):
        by_function.setdefault(function, [])
        why = finding(function, mnemonic, operands, platform=False)
        if why:
            by_function[function].append(f"{mnemonic} {operands}".strip())
    checked = 0
    errors = []
    for function, caught in sorted(by_function.items()):
        if function.startswith("accept_"):
            checked += 1
            if caught:
                errors.append(f"{function}: wrongly rejected {caught}")
        elif function.startswith("reject_"):
            checked += 1
            if not caught:
                errors.append(f"{function}: its instruction was not caught")
    if checked == 0:
        errors.append("the fixture has no accept_ or reject_ functions")
    for error in errors:
        print(error)
    print(f"{checked - len(errors)} passed, {len(errors)} failed")
    return 1 if errors else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--core")
    parser.add_argument("--platform")
    parser.add_argument("--self-test", metavar="FIXTURE_OBJECT")
    options = parser.parse_args()
    if options.self_test:
        return self_test(options.objdump, options.self_test)
    if not (options.core and options.platform):
        parser.error("give --core and --platform, or --self-test")
    return scan_lists(options.objdump, options.core, options.platform)


if __name__ == "__main__":
    sys.exit(main())
