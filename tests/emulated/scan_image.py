#!/usr/bin/env python3
"""Checks every instruction of a final linked image for anything an 80386
without a floating-point coprocessor does not execute.

The library claims to run on processors from the 80386 on, the 386SX and
486SX without a coprocessor included. What runs there is the linked image,
not the objects it was made from: start-up code and helpers that the linker
adds are scanned as well as the library's own code. An emulator alone cannot
judge this (qemu executes ENDBR32 and other newer opcodes as NOPs on every
model), so the bytes themselves are read.

The image is an ELF i386 executable (its symbol table names the functions) or
a PE image (TarnelCpu.dll is stripped, so the functions are named by the map
file that the same link wrote, --map: an address belongs to the global symbol
at or below it in the same object, else to the object; a map that does not
describe the image is refused). Every executable section is disassembled by
binutils objdump, afresh from every symbol (and for a PE every object and
symbol of the map), and every byte of it must belong to an instruction, except
the data the linker itself declares in the map (the constructor and destructor
lists of the PE linker script). An ELF image's executable segments may hold
nothing else but zero padding between those sections. Each instruction is
judged twice, once by its objdump mnemonic and operands and once by its opcode
bytes, each against a list of what the 80386 has; anything else fails,
whatever its era:
- every x87 instruction, FWAIT/WAIT included (no coprocessor to run it);
- the 486's BSWAP, CMPXCHG, XADD, INVD, WBINVD and INVLPG;
- the Pentium's CMPXCHG8B, RDMSR, MOV to CR4 and the rest;
- the P6's CMOVcc, FCMOVcc, FCOMI and FUCOMI, the long NOP (0F 1F) and the
  whole hint-NOP space 0F 18 to 0F 1F (PREFETCH, NOPL, ENDBR32/ENDBR64);
- REP or REPNE before anything but a string instruction (PAUSE, ENDBR32,
  TZCNT and POPCNT are such forms), and every MMX, SSE or AVX instruction or
  register (mm, xmm, ymm, zmm, mask registers);
- bytes objdump decodes as no instruction, "(bad)" or ".byte": data in an
  executable section, or an instruction cut short where the next function or
  object begins (the disassembly would be out of step there).

UD2 stays allowed: it exists to raise the invalid-opcode fault, and the 80386
raises the same fault for it, so a compiler's trap works there as anywhere.

A 64-bit PE image (the 64-bit TarnelCpu.dll and tarnelcpu.exe) runs on
x86-64 processors, every one of which has what the first had: the integer
instructions of long mode, CMOV, CMPXCHG8B, x87, MMX, SSE and SSE2. There
the scan refuses anything later, judged by objdump's reading against that
list: SSE3 and after, AVX and its registers, POPCNT, LZCNT, CMPXCHG16B, and
LAHF/SAHF, which the first x86-64 processors lack in long mode. Coverage,
the map and the places of CPUID and RDTSC are checked as for i386.

CPUID and RDTSC are the library's business, each allowed only in the one
function that executes it under its condition (--x86-layer):
tarnel::x86::Cpuid (called only after the EFLAGS ID test) and
tarnel::x86::ReadTimeStamp (called only when the time-stamp counter flag is
set), both from src/platform/x86/instructions.cpp; the source is read from
the map's object name for a PE and from the line information for an ELF
image. A program with its own guarded CPUID names its source with --allow.
Each allowed place must be found holding its instruction; not finding it
there means the image was not read as it should be.

Usage:
  scan_image.py --objdump OBJDUMP [--addr2line ADDR2LINE] [--map MAP]
                [--x86-layer] [--allow MNEMONIC=SOURCE ...] IMAGE
      prints each finding and, per image, the instructions checked and the
      executable sections and bytes covered; exits 1 on any finding.
  scan_image.py ... --self-test FIXTURE_IMAGE
      checks the scan itself on a fixture image: every function whose name
      holds "accept_" must pass, every one holding "reject_" must be caught,
      every other function must pass; for a PE also a table of damaged maps,
      each of which must be refused.
"""

import argparse
import collections
import os
import re
import struct
import subprocess
import sys
import tempfile

# --- objdump's reading of an instruction ----------------------------------------------

# 80386 integer instructions, as binutils names them in Intel syntax.
I386_INTEGER = set("""
    aaa aad aam aas adc add and arpl bound bsf bsr bt btc btr bts call cbw cdq clc cld cli clts cmc cmp cmps
    cmpsb cmpsd cmpsw cwd cwde daa das dec div enter hlt idiv imul in inc ins insb insd insw int int3 into
    iret iretd iretw ja jae jb jbe jc jcxz je jecxz jg jge jl jle jmp jna jnae jnb jnbe jnc jne jng jnge jnl
    jnle jno jnp jns jnz jo jp jpe jpo js jz lahf lar lds lea leave les lfs lgdt lgdtd lgdtw lgs lidt lidtd
    lidtw lldt lmsw lods lodsb lodsd lodsw loop loope loopne loopnz loopz lsl lss ltr mov movs movsb movsd
    movsw movsx movzx mul neg nop not or out outs outsb outsd outsw pop popa popad popf popfd popw push pusha
    pushad pushf pushfd pushw rcl rcr ret retf rol ror sahf sal sar sbb scas scasb scasd scasw seta setae
    setb setbe setc sete setg setge setl setle setna setnae setnb setnbe setnc setne setng setnge setnl
    setnle setno setnp setns setnz seto setp setpe setpo sets setz sgdt sgdtd sgdtw shl shld shr shrd sidt
    sidtd sidtw sldt smsw stc std sti stos stosb stosd stosw str sub test verr verw xchg xlat xlatb xor
""".split())

# UD2 (0F 0B) exists to raise the invalid-opcode fault; the 80386 raises the
# same fault for it, so a compiler's trap is as good there as anywhere.
DELIBERATE_TRAP = "ud2"

# The prefixes of the 80386 as objdump writes them before a mnemonic.
# Anything else written there (bnd, notrack, xacquire, ...) is judged as a
# mnemonic, and so refused.
PREFIX_WORDS = {"rep", "repz", "repnz", "repe", "repne", "lock", "data16", "addr16",
                "cs", "ds", "es", "fs", "gs", "ss"}

# Registers of later processors: MMX, SSE, AVX, AVX-512 masks, MPX bounds,
# control registers from CR4 on, and the test registers (gone from the Pentium on).
NEWER_REGISTER = re.compile(r"\b(?:[xyz]mm\d+|mm\d|k[0-7]|bnd[0-3]|cr(?:[4-9]|1[0-5])|tr[0-7])\b")
SYMBOL_NAME = re.compile(r"<[^>]*>")  # objdump's name for a branch target; may hold anything

# The two newer instructions the library executes, each only where its
# condition has been tested; judged by where they stand (see Guard).
#   opcode bytes     mnemonic
GUARDED_OPCODES = {
    (0x0F, 0xA2): "cpuid",
    (0x0F, 0x31): "rdtsc",
}
GUARDED = object()  # mnemonic_finding's answer for them


def mnemonic_and_operands(text):
    """objdump's mnemonic ("" for prefixes alone) and operands, past the 80386
    prefixes and x86-64's REX prefixes."""
    words = text.split(None, 1)
    while words and (words[0] in PREFIX_WORDS or REX_PREFIX.fullmatch(words[0])):
        words = words[1].split(None, 1) if len(words) > 1 else []
    return (words[0], words[1] if len(words) > 1 else "") if words else ("", "")


def mnemonic_finding(text):
    """Why objdump's reading of an instruction is no 80386 instruction, None
    when it is one, GUARDED for CPUID and RDTSC."""
    mnemonic, operands = mnemonic_and_operands(text)
    if not mnemonic:
        return None  # a prefix alone; its bytes are judged with the next instruction
    if mnemonic == "(bad)" or mnemonic.startswith("."):
        return ("bytes that decode as no instruction: data in an executable section, "
                "or an instruction cut short where a symbol begins")
    if NEWER_REGISTER.search(SYMBOL_NAME.sub("", operands)):
        return "a register of a later processor (MMX, SSE, AVX, CR4, ...)"
    if mnemonic == "nop" and operands:
        return "a NOP with operands: the hint-NOP space 0F 18-0F 1F, from the P6 on"
    if mnemonic in GUARDED_OPCODES.values():
        return GUARDED
    if mnemonic in I386_INTEGER or mnemonic == DELIBERATE_TRAP:
        return None
    if mnemonic.startswith("f") or mnemonic == "wait":
        return "an x87 instruction: the library must run without a coprocessor"
    return "not an 80386 instruction"


# --- x86-64: what every x86-64 processor has ---------------------------------------------
# The prefixes objdump writes for REX (rex, rex.W, rex.WRB, ...).
REX_PREFIX = re.compile(r"rex(?:\.[WRXB]+)?")

# The integer instructions x86-64 adds to the 80386's, and the P6's and
# Pentium's that every x86-64 processor has. CMPXCHG16B, LAHF and SAHF are
# not among them: the first x86-64 processors lack them in long mode.
X86_64_INTEGER = set("""
    bswap cdqe cmpxchg cmpxchg8b cqo cwde iretq jrcxz lodsq movabs movsq movsxd nop pause popfq pushfq
    scasq stosq cmpsq xadd ud2 lfence mfence sfence clflush prefetchnta prefetcht0 prefetcht1 prefetcht2
""".split()) | {"cmov" + cc for cc in "a ae b be c e g ge l le na nae nb nbe nc ne ng nge nl nle no np ns nz o p pe po s z"
                .split()}

# MMX, SSE and SSE2, as binutils names them in Intel syntax.
X86_64_VECTOR = set("""
    emms movd movq packssdw packsswb packuswb paddb paddw paddd paddq paddsb paddsw paddusb paddusw pand pandn
    pcmpeqb pcmpeqw pcmpeqd pcmpgtb pcmpgtw pcmpgtd pmaddwd pmulhw pmullw por psllw pslld psllq psraw psrad
    psrlw psrld psrlq psubb psubw psubd psubq psubsb psubsw psubusb psubusw punpckhbw punpckhwd punpckhdq
    punpcklbw punpcklwd punpckldq pxor
    addps addss andnps andps cmpps cmpss comiss cvtpi2ps cvtps2pi cvtsi2ss cvtss2si cvttps2pi cvttss2si divps
    divss ldmxcsr maxps maxss minps minss movaps movhlps movhps movlhps movlps movmskps movntps movss movups
    mulps mulss orps rcpps rcpss rsqrtps rsqrtss shufps sqrtps sqrtss stmxcsr subps subss ucomiss unpckhps
    unpcklps xorps pavgb pavgw pextrw pinsrw pmaxsw pmaxub pminsw pminub pmovmskb pmulhuw psadbw pshufw
    maskmovq movntq
    addpd addsd andnpd andpd cmppd cmpsd comisd cvtdq2pd cvtdq2ps cvtpd2dq cvtpd2pi cvtpd2ps cvtpi2pd cvtps2dq
    cvtps2pd cvtsd2si cvtsd2ss cvtsi2sd cvtss2sd cvttpd2dq cvttpd2pi cvttps2dq cvttsd2si divpd divsd maxpd
    maxsd minpd minsd movapd movhpd movlpd movmskpd movsd movupd mulpd mulsd orpd shufpd sqrtpd sqrtsd subpd
    subsd ucomisd unpckhpd unpcklpd xorpd movdq2q movdqa movdqu movq2dq pmuludq pshufd pshufhw pshuflw pslldq
    psrldq punpckhqdq punpcklqdq maskmovdqu movntpd movntdq movnti
    fxsave fxrstor fxsave64 fxrstor64
""".split())
# The compare forms binutils spells out: cmpeqps, cmpnltsd, ...
VECTOR_COMPARE = re.compile(r"cmp(?:eq|lt|le|unord|neq|nlt|nle|ord)(?:ps|ss|pd|sd)")
LATER_REGISTER = re.compile(r"\b(?:[yz]mm\d+|k[0-7]|bnd[0-3])\b")  # AVX, AVX-512, MPX
X87_AFTER_X86_64 = {"fisttp"}  # SSE3's


def x86_64_mnemonic_finding(text):
    """Why objdump's reading of an instruction is more than every x86-64
    processor has, None when it is not, GUARDED for CPUID and RDTSC."""
    mnemonic, operands = mnemonic_and_operands(text)
    if not mnemonic:
        return None
    if mnemonic == "(bad)" or mnemonic.startswith("."):
        return ("bytes that decode as no instruction: data in an executable section, "
                "or an instruction cut short where a symbol begins")
    if LATER_REGISTER.search(SYMBOL_NAME.sub("", operands)):
        return "a register of a later processor (AVX, AVX-512, MPX)"
    if mnemonic in GUARDED_OPCODES.values():
        return GUARDED
    if (mnemonic in I386_INTEGER - {"lahf", "sahf"} or mnemonic in X86_64_INTEGER or mnemonic in X86_64_VECTOR
            or VECTOR_COMPARE.fullmatch(mnemonic)):
        return None
    if (mnemonic.startswith("f") or mnemonic == "wait") and mnemonic not in X87_AFTER_X86_64:
        return None  # x87: every x86-64 processor has it
    return "not an instruction of every x86-64 processor"


# --- the same judgement from the opcode bytes ---------------------------------------------
# Independent of how objdump names things: the hint NOPs, for one, are all
# "nop" to it, and a prefix it prints on a line of its own still belongs to
# the instruction after it.

LEGACY_PREFIXES = {0xF0, 0xF2, 0xF3, 0x2E, 0x36, 0x3E, 0x26, 0x64, 0x65, 0x66, 0x67}
REPEAT_PREFIXES = {0xF2, 0xF3}
STRING_OPCODES = {0x6C, 0x6D, 0x6E, 0x6F, 0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}
X87_OPCODES = set(range(0xD8, 0xE0)) | {0x9B}  # ESC 0-7 and FWAIT

# One-byte opcodes that are no 80386 instruction, or that begin a newer
# encoding when their ModRM byte has mod = 3 or another reg field.
#   opcode  refused when              what it is then
ONE_BYTE_REFUSED = {
    0xD6: (lambda mod, reg: True,     "SALC, undocumented"),
    0xF1: (lambda mod, reg: True,     "ICEBP, undocumented"),
    0x62: (lambda mod, reg: mod == 3, "an EVEX prefix (AVX-512)"),
    0xC4: (lambda mod, reg: mod == 3, "a VEX prefix (AVX)"),
    0xC5: (lambda mod, reg: mod == 3, "a VEX prefix (AVX)"),
    0x8F: (lambda mod, reg: reg != 0, "an XOP prefix"),
    0xC6: (lambda mod, reg: reg != 0, "XABORT or no instruction"),
    0xC7: (lambda mod, reg: reg != 0, "XBEGIN or no instruction"),
}

# Two-byte opcodes (0F xx) of the 80386, with the ModRM reg fields allowed
# where the opcode is a group. MOV to and from the test registers (0F 24,
# 0F 26) is left out: the Pentium dropped it.
#   second byte   allowed ModRM reg fields (None: any)
TWO_BYTE_386 = {
    0x00: {0, 1, 2, 3, 4, 5},  # SLDT STR LLDT LTR VERR VERW
    0x01: {0, 1, 2, 3, 4, 6},  # SGDT SIDT LGDT LIDT SMSW LMSW (/7 is the 486's INVLPG)
    0x02: None,                # LAR
    0x03: None,                # LSL
    0x06: None,                # CLTS
    0x0B: None,                # UD2, the deliberate trap
    0x20: {0, 2, 3},           # MOV from CR0, CR2, CR3 (CR4 is the Pentium's)
    0x21: None,                # MOV from a debug register
    0x22: {0, 2, 3},           # MOV to CR0, CR2, CR3
    0x23: None,                # MOV to a debug register
    **{op: None for op in range(0x80, 0x90)},  # Jcc with a 32-bit displacement
    **{op: None for op in range(0x90, 0xA0)},  # SETcc
    0xA0: None, 0xA1: None,    # PUSH FS, POP FS
    0xA3: None,                # BT
    0xA4: None, 0xA5: None,    # SHLD
    0xA8: None, 0xA9: None,    # PUSH GS, POP GS
    0xAB: None,                # BTS
    0xAC: None, 0xAD: None,    # SHRD
    0xAF: None,                # IMUL r, r/m
    0xB2: None,                # LSS
    0xB3: None,                # BTR
    0xB4: None, 0xB5: None,    # LFS, LGS
    0xB6: None, 0xB7: None,    # MOVZX
    0xBA: {4, 5, 6, 7},        # BT BTS BTR BTC with an immediate
    0xBB: None,                # BTC
    0xBC: None, 0xBD: None,    # BSF, BSR
    0xBE: None, 0xBF: None,    # MOVSX
}
REGISTER_FORMS_OF_0F01 = {4, 6}  # SMSW and LMSW: the only 0F 01 forms with mod = 3


def opcode_finding(code):
    """Why these instruction bytes are no 80386 instruction, or None."""
    i = 0
    repeated = False
    while i < len(code) and code[i] in LEGACY_PREFIXES:
        repeated |= code[i] in REPEAT_PREFIXES
        i += 1
    if i == len(code):
        return "prefixes with no instruction after them"
    op = code[i]
    if op in X87_OPCODES:
        return "an x87 instruction: the library must run without a coprocessor"
    if op == 0x0F:
        return two_byte_finding(code[i + 1:], repeated)
    modrm = code[i + 1] if i + 1 < len(code) else 0
    if op in ONE_BYTE_REFUSED:
        refused, what = ONE_BYTE_REFUSED[op]
        if refused(modrm >> 6, (modrm >> 3) & 7):
            return f"{op:02X} here is {what}"
    if repeated and op not in STRING_OPCODES:
        return "REP/REPNE before a non-string instruction: undefined on the 80386, PAUSE and the like later"
    return None


def two_byte_finding(rest, repeated):
    """The same for an opcode 0F xx; `rest` follows the 0F."""
    if not rest:
        return "an opcode cut short"
    second = rest[0]
    modrm = rest[1] if len(rest) > 1 else 0
    mod, reg = modrm >> 6, (modrm >> 3) & 7
    if repeated:
        return "REP/REPNE before a two-byte opcode: a newer instruction (ENDBR32, TZCNT, POPCNT, SSE, ...)"
    if (0x0F, second) in GUARDED_OPCODES:
        return None  # judged by where it stands
    if 0x18 <= second <= 0x1F:
        return f"0F {second:02X}: the hint-NOP space (PREFETCH, NOPL, ENDBR32), from the P6 on"
    if second not in TWO_BYTE_386:
        return f"0F {second:02X}: no 80386 opcode"
    regs = TWO_BYTE_386[second]
    if regs is not None and reg not in regs:
        return f"0F {second:02X} /{reg}: no 80386 instruction"
    if second == 0x01 and mod == 3 and reg not in REGISTER_FORMS_OF_0F01:
        return f"0F 01 with a register operand (/{reg}): a newer system instruction"
    return None


# --- where CPUID and RDTSC may stand ---------------------------------------------------------


class Guard:
    """A newer instruction allowed in one place: a source file and, optionally,
    one function of it (its qualified name, without the parameter list)."""

    def __init__(self, mnemonic, source, function=None):
        self.mnemonic, self.source, self.function = mnemonic, source, function
        self.found = 0

    def place(self):
        return f"{self.function} ({self.source})" if self.function else self.source


X86_LAYER_SOURCE = "src/platform/x86/instructions.cpp"
X86_LAYER_GUARDS = (
    # mnemonic  function                        (both in X86_LAYER_SOURCE)
    ("cpuid",   "tarnel::x86::Cpuid"),          # called only after the EFLAGS ID test
    ("rdtsc",   "tarnel::x86::ReadTimeStamp"),  # called only when the time-stamp counter flag is set
)


# --- reading the image ------------------------------------------------------------------


class ImageError(Exception):
    """The image or its map cannot be read as this scan needs."""


class Section:
    def __init__(self, name, start, size):
        self.name, self.start, self.size = name, start, size

    @property
    def end(self):
        return self.start + self.size


class Image:
    """What the scan needs of an image: its format, executable sections and,
    for a PE, the entry point and exports to match the map against."""

    def __init__(self, path):
        self.path = path
        self.name = os.path.basename(path)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as error:
            raise ImageError(f"{path}: {error.strerror}")
        self.entry = None
        self.exports = {}
        self.machine = "i386"  # or x86-64, for a PE32+ image
        self.uncovered_executable = []  # ELF: executable memory outside executable sections
        readers = {b"\x7fELF": ("ELF", self._read_elf), b"MZ": ("PE", self._read_pe)}
        magic = next((m for m in readers if data.startswith(m)), None)
        if magic is None:
            raise ImageError(f"{path}: neither an ELF nor a PE image")
        self.format, read = readers[magic]
        try:
            self.sections = read(data)
        except (struct.error, IndexError, ValueError, UnicodeDecodeError):
            raise ImageError(f"{path}: its {self.format} headers are cut short or malformed")

    def _read_elf(self, data):
        if data[4] != 1 or data[5] != 1:
            raise ImageError(f"{self.path}: not a 32-bit little-endian ELF image")
        elf_type, machine = struct.unpack_from("<HH", data, 16)
        if machine != 3:
            raise ImageError(f"{self.path}: an ELF image for machine {machine}, not i386")
        if elf_type not in (2, 3):  # ET_EXEC, ET_DYN
            raise ImageError(f"{self.path}: not a linked image (ELF type {elf_type}): scan what the linker made")
        phoff, shoff = struct.unpack_from("<II", data, 28)
        phentsize, phnum, shentsize, shnum, shstrndx = struct.unpack_from("<HHHHH", data, 42)
        headers = [struct.unpack_from("<IIIIIIIIII", data, shoff + k * shentsize) for k in range(shnum)]
        names_offset = headers[shstrndx][4]

        def name_at(offset):
            start = names_offset + offset
            return data[start:data.index(b"\0", start)].decode()

        shf_alloc, shf_execinstr, sht_nobits = 0x2, 0x4, 8
        sections = [Section(name_at(h[0]), h[3], h[5]) for h in headers
                    if h[2] & shf_alloc and h[2] & shf_execinstr and h[1] != sht_nobits and h[5]]
        # The segments say what is executable in memory. Between its sections
        # an executable segment may hold the linker's zero padding, and
        # nothing else: other bytes there (headers, read-only data) would be
        # data in executable memory.
        pt_load, pf_x = 1, 1
        for k in range(phnum):
            p_type, p_offset, p_vaddr, _, p_filesz, p_memsz, p_flags, _ = \
                struct.unpack_from("<8I", data, phoff + k * phentsize)
            if p_type != pt_load or not p_flags & pf_x:
                continue
            for start, end in subtract((p_vaddr, p_vaddr + p_memsz), [(s.start, s.end) for s in sections]):
                in_file = data[p_offset + start - p_vaddr:p_offset + min(end, p_vaddr + p_filesz) - p_vaddr]
                if any(in_file):
                    self.uncovered_executable.append((start, end))
        return sections

    def _read_pe(self, data):
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise ImageError(f"{self.path}: an MZ file without a PE header")
        machine, nsections, _, _, _, optsize, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        (magic,) = struct.unpack_from("<H", data, opt)
        # PE32+ keeps an 8-byte image base where PE32 has BaseOfData and its
        # image base, and its data directories 16 bytes further on.
        if machine == 0x14C and magic == 0x10B:
            (base,) = struct.unpack_from("<I", data, opt + 28)
            directories = opt + 96
        elif machine == 0x8664 and magic == 0x20B:
            self.machine = "x86-64"
            (base,) = struct.unpack_from("<Q", data, opt + 24)
            directories = opt + 112
        else:
            raise ImageError(f"{self.path}: neither an i386 PE32 nor an x86-64 PE32+ image")
        (entry_rva,) = struct.unpack_from("<I", data, opt + 16)
        export_rva, export_size = struct.unpack_from("<II", data, directories)
        table = opt + optsize
        raw = []  # (name, rva, virtual size, raw size, raw offset, characteristics)
        for k in range(nsections):
            name, vsize, rva, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * k)
            (flags,) = struct.unpack_from("<I", data, table + 40 * k + 36)
            raw.append((name.rstrip(b"\0").decode(), rva, vsize, rawsize, rawptr, flags))

        def offset_of(rva):
            for _, start, vsize, rawsize, rawptr, _ in raw:
                if start <= rva < start + min(vsize, rawsize):
                    return rawptr + rva - start
            raise ImageError(f"{self.path}: RVA {rva:#x} lies in no section's file data")

        if entry_rva:
            self.entry = base + entry_rva
        if export_size:
            directory = offset_of(export_rva)
            nnames, functions, names, ordinals = struct.unpack_from("<IIII", data, directory + 24)
            for k in range(nnames):
                (name_rva,) = struct.unpack_from("<I", data, offset_of(names) + 4 * k)
                (index,) = struct.unpack_from("<H", data, offset_of(ordinals) + 2 * k)
                (rva,) = struct.unpack_from("<I", data, offset_of(functions) + 4 * index)
                start = offset_of(name_rva)
                name = data[start:data.index(b"\0", start)].decode()
                if not export_rva <= rva < export_rva + export_size:  # not a forwarder
                    self.exports[name] = base + rva
        scn_cnt_code, scn_mem_execute = 0x20, 0x20000000
        return [Section(name, base + rva, vsize) for name, rva, vsize, _, _, flags in raw
                if flags & (scn_cnt_code | scn_mem_execute) and vsize]


def subtract(span, holes):
    """The pieces of [start, end) outside every hole, as (start, end) pairs."""
    start, end = span
    parts = []
    for hole_start, hole_end in sorted(holes):
        if hole_end <= start or hole_start >= end:
            continue
        if hole_start > start:
            parts.append((start, hole_start))
        start = max(start, hole_end)
    if start < end:
        parts.append((start, end))
    return parts


# --- the map file of a PE link ----------------------------------------------------------


class MapSection:
    """One output section of a GNU ld map: its input sections (address, size,
    object), the global symbols in them and the data the linker put there."""

    def __init__(self, name, start):
        self.name, self.start = name, start
        self.inputs = []   # (start, size, section name, object)
        self.symbols = []  # (address, name, index into inputs)
        self.data = []     # (start, size, what)

    def add_input(self, name, start, size, obj):
        if MAP_DATA_INPUTS.match(name):
            self.data.append((start, size, f"{name} of {obj}"))
        else:
            self.inputs.append((start, size, name, obj))

    def content_end(self):
        ends = [start + size for start, size, _, _ in self.inputs] + [start + size for start, size, _ in self.data]
        return max(ends, default=self.start)


MAP_OUTPUT_SECTION = re.compile(r"^(\.\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+))?\s*$")
MAP_INPUT_SECTION = re.compile(r"^ (\.\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) (.+))?$")
MAP_PLACEMENT = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)(?: (.+))?$")  # the line after a long name
MAP_DATA = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) (BYTE|SHORT|LONG|QUAD|SQUAD) ")
MAP_FILL = re.compile(r"^ \*fill\*\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)")
MAP_SYMBOL = re.compile(r"^ {16}0x([0-9a-f]+) {16}(\S.*)$")
# Input sections that the PE linker script places in .text and that hold
# pointers, not code: the constructor and destructor lists.
MAP_DATA_INPUTS = re.compile(r"^\.(?:ctors|dtors)(?:\..*)?$")


def read_map(path):
    """The output sections of a GNU ld map file, by name."""
    try:
        with open(path, errors="replace") as f:
            lines = f.read().splitlines()
    except OSError as error:
        raise ImageError(f"map {path}: {error.strerror}: the link must write it (-Wl,-Map=...)")
    try:
        lines = lines[lines.index("Linker script and memory map") + 1:]
    except ValueError:
        raise ImageError(f"map {path}: no 'Linker script and memory map' part: not a GNU ld map")
    sections = {}
    current = None
    pending = None  # an output or input section whose name stood alone on its line
    for line in lines:
        if pending:
            placed = MAP_PLACEMENT.match(line)
            kind, name = pending
            pending = None
            if placed:
                start, size = int(placed.group(1), 16), int(placed.group(2), 16)
                if kind == "output":
                    current = sections.setdefault(name, MapSection(name, start))
                elif current:
                    current.add_input(name, start, size, (placed.group(3) or "").strip())
                continue
        output = MAP_OUTPUT_SECTION.match(line)
        if output:
            if output.group(2) is None:
                pending = ("output", output.group(1))
                current = None
            else:
                current = sections.setdefault(output.group(1), MapSection(output.group(1), int(output.group(2), 16)))
            continue
        if not line.startswith(" "):
            current = None  # LOAD, OUTPUT and other statements end a section
            continue
        if current is None:
            continue
        data = MAP_DATA.match(line)
        if data:
            current.data.append((int(data.group(1), 16), int(data.group(2), 16), data.group(3)))
            continue
        if MAP_FILL.match(line):
            continue  # padding between input sections: disassembled like code
        symbol = MAP_SYMBOL.match(line)
        if symbol and " = " not in symbol.group(2) and not symbol.group(2).startswith("PROVIDE"):
            current.symbols.append((int(symbol.group(1), 16), symbol.group(2).strip(), len(current.inputs) - 1))
            continue
        placed = MAP_INPUT_SECTION.match(line)
        if placed:
            if placed.group(2) is None:
                pending = ("input", placed.group(1))
            else:
                current.add_input(placed.group(1), int(placed.group(2), 16), int(placed.group(3), 16),
                                  placed.group(4).strip())
    return sections


class MapNames:
    """Names instruction addresses of a PE image from its map: the global
    symbol at or below the address within the same input section, else the
    input section's object."""

    def __init__(self, image, map_path):
        self.path = map_path
        self.sections = read_map(map_path)
        self.check_matches(image)

    def check_matches(self, image):
        """Refuses a map that does not describe this image: another link's map,
        an old one, or one of another program."""
        where = f"map {self.path} does not match {image.name}"
        symbol_addresses = {}
        for section in image.sections:
            described = self.sections.get(section.name)
            if described is None:
                raise ImageError(f"{where}: it has no {section.name} section")
            if described.start != section.start:
                raise ImageError(f"{where}: {section.name} at {described.start:#x} in the map, "
                                 f"{section.start:#x} in the image")
            if described.content_end() != section.end:
                raise ImageError(f"{where}: {section.name} ends at {described.content_end():#x} in the map, "
                                 f"{section.end:#x} in the image")
            for address, name, _ in described.symbols:
                if not section.start <= address <= section.end:
                    raise ImageError(f"{where}: {name} at {address:#x} lies outside {section.name}")
                symbol_addresses.setdefault(name, set()).add(address)
        for name, address in sorted(image.exports.items()):
            if name in symbol_addresses and address not in symbol_addresses[name]:
                raise ImageError(f"{where}: export {name} is at {address:#x} in the image, "
                                 f"{min(symbol_addresses[name]):#x} in the map")
        if image.exports and not set(image.exports) & set(symbol_addresses):
            raise ImageError(f"{where}: none of the image's exports is named in the map's code")
        if image.entry is not None and not any(image.entry in a for a in symbol_addresses.values()):
            raise ImageError(f"{where}: the entry point {image.entry:#x} is no symbol of the map's code")

    def data_regions(self, section):
        return [(start, start + size, what) for start, size, what in self.sections[section.name].data if size]

    def boundaries(self, section):
        """Addresses where decoding must start afresh: every input section and symbol."""
        described = self.sections[section.name]
        return ({start for start, size, _, _ in described.inputs if size}
                | {address for address, _, _ in described.symbols})

    def locate(self, section, address):
        """((function, offset) or None, object) for an address; the function
        is None where no global symbol of its object precedes it, and then
        the offset is reckoned from the object's start."""
        described = self.sections[section.name]
        index = None
        for k, (start, size, _, _) in enumerate(described.inputs):
            if start <= address < start + size:
                index = k
        if index is None:
            return None, "no input section of the map"
        input_start, obj = described.inputs[index][0], described.inputs[index][3]
        best = (input_start, None)
        for symbol_address, name, symbol_index in described.symbols:
            if symbol_index == index and best[0] <= symbol_address <= address:
                best = (symbol_address, name)
        return (best[1], address - best[0]), obj


def object_is_source(obj, source):
    """Whether a map's object name (a path, or 'archive(member)') is the object
    compiled from `source` (CMake names it source + '.o' or '.obj')."""
    member = re.search(r"\(([^()]*)\)$", obj)
    stem = re.sub(r"\.(?:o|obj)$", "", member.group(1) if member else obj)
    if "/" in stem:
        return stem == source or stem.endswith("/" + source)
    return stem == os.path.basename(source)


# --- disassembly ----------------------------------------------------------------------------

LABEL = re.compile(r"^([0-9a-f]+) <(.*)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} ?)+)\s*(?:\t(.*))?$")


class Instruction:
    def __init__(self, address, code, text, label):
        self.address, self.code, self.text, self.label = address, code, text, label

    @property
    def end(self):
        return self.address + len(self.code)


def disassemble(objdump, image, section, start=None, stop=None):
    """The instructions objdump reads in a section (or part of it), each with
    the symbol label it printed last (ELF images only; a stripped PE has none)."""
    # -d, not -D: only -d stops objdump reading an instruction past the end
    # of the symbol or address range it decodes, so that a cut shows.
    command = [objdump, "-d", "-w", "-z", "-C", "-M", "intel", "-j", section.name]
    if start is not None:
        command += [f"--start-address={start:#x}", f"--stop-address={stop:#x}"]
    result = subprocess.run(command + [image.path], capture_output=True, text=True)
    if result.returncode != 0:
        raise ImageError(f"{' '.join(command)} {image.path}: {result.stderr.strip()}")
    label = None
    instructions = []
    for line in result.stdout.splitlines():
        found = LABEL.match(line)
        if found:
            label = (int(found.group(1), 16), found.group(2))
            continue
        found = INSTRUCTION.match(line)
        if found:
            code = bytes.fromhex(found.group(2).replace(" ", ""))
            instructions.append(Instruction(int(found.group(1), 16), code, (found.group(3) or "").strip(), label))
    return instructions


# --- the scan ------------------------------------------------------------------------------


class Finding:
    def __init__(self, section, address, function, text, why):
        self.section, self.address, self.function, self.text, self.why = section, address, function, text, why

    def __str__(self):
        place = [f"{self.section} {self.address:#010x}"] if self.address is not None else []
        place += [self.function] if self.function else []
        parts = [" ".join(place)] if place else []
        parts += [self.text] if self.text else []
        return ": ".join(parts + [self.why])


class Scan:
    """The scan of one image: its findings and what it covered."""

    def __init__(self, options, image_path, map_path=None):
        self.options = options
        self.image = Image(image_path)
        self.guards = [Guard(m, X86_LAYER_SOURCE, f) for m, f in X86_LAYER_GUARDS] if options.x86_layer else []
        self.guards += [Guard(*allow.split("=", 1)) for allow in options.allow]
        self.findings = []
        self.instructions = 0
        self.code_bytes = 0
        self.data_bytes = 0
        self.names = None
        self.labels = set()
        self.data_notes = []  # what the map's data let go undecoded
        if self.image.format == "PE":
            if map_path is None:
                raise ImageError(f"{self.image.name}: a PE image is scanned with its map (--map)")
            self.names = MapNames(self.image, map_path)
        elif map_path is not None:
            raise ImageError(f"{self.image.name}: an ELF image names its functions itself; --map is for a PE")
        self.guarded_seen = []  # (section, instruction, mnemonic) of each CPUID and RDTSC
        for start, end in self.image.uncovered_executable:
            self.add(Finding("segment", start, None, "",
                             f"{end - start} bytes of executable memory outside every executable section, "
                             "not all zero padding"))
        for section in self.image.sections:
            self.scan_section(section)
        self.judge_guarded()

    def add(self, finding):
        self.findings.append(finding)

    def add_at(self, section, instruction, text, why):
        name = self.name_of(section, instruction.address, instruction.label)
        self.add(Finding(section.name, instruction.address, name, text, why))

    # Decoding --------------------------------------------------------------------------
    def scan_section(self, section):
        """Disassembles one executable section, checks that the instructions
        cover every byte outside the map's data, and judges each."""
        if self.names:
            data = self.names.data_regions(section)
            for start, end, what in data:
                self.data_bytes += end - start
                self.data_notes.append(f"{section.name} {start:#010x}: {end - start} bytes of linker data "
                                       f"({what}), not decoded")
            code_spans = subtract((section.start, section.end), [(s, e) for s, e, _ in data])
            # Decoding starts afresh at every object and symbol of the map, so
            # that an instruction cut short at one of them shows, and no
            # mis-step carries on behind it.
            cuts = self.names.boundaries(section)
            pieces = []
            for start, end in code_spans:
                points = sorted({start, end} | {c for c in cuts if start < c < end})
                pieces += list(zip(points, points[1:]))
            runs = [(start, end, disassemble(self.options.objdump, self.image, section, start, end))
                    for start, end in pieces]
        else:
            # objdump starts afresh at every ELF symbol on its own.
            runs = [(section.start, section.end, disassemble(self.options.objdump, self.image, section))]
        for start, end, instructions in runs:
            self.check_coverage(section, start, end, instructions)
            self.judge(section, instructions)

    def check_coverage(self, section, start, end, instructions):
        expected = start
        label = None
        for instruction in instructions:
            if instruction.address != expected:
                if instruction.label and instruction.label[0] <= expected:
                    label = instruction.label
                self.add(Finding(section.name, expected, self.name_of(section, expected, label), "",
                                 f"the disassembly jumps to {instruction.address:#x}: bytes not read or read twice"))
            expected = instruction.end
            label = instruction.label
            if label:
                self.labels.add(label[1])
        if expected != end:
            self.add(Finding(section.name, expected, self.name_of(section, expected, label), "",
                             f"the disassembly stops here, {end - expected} bytes short of {end:#x}"))
        self.code_bytes += sum(len(i.code) for i in instructions if start <= i.address and i.end <= end)

    # Judging ---------------------------------------------------------------------------
    def judge(self, section, instructions):
        # Prefixes that objdump printed alone: the processor reads them with
        # the instruction that follows, so they are judged together, unless a
        # symbol begins in between.
        pending = None
        for instruction in instructions:
            if pending and pending.label != instruction.label:
                self.prefixes_alone(section, pending)
                pending = None
            code = (pending.code if pending else b"") + instruction.code
            if all(b in LEGACY_PREFIXES for b in code) and mnemonic_finding(instruction.text) is None:
                pending = Instruction(pending.address if pending else instruction.address, code,
                                      instruction.text, instruction.label)
                continue
            pending = None
            self.instructions += 1
            if self.image.machine == "x86-64":
                byte_reading, reading = None, x86_64_mnemonic_finding(instruction.text)
            else:
                byte_reading, reading = opcode_finding(code), mnemonic_finding(instruction.text)
            if reading is GUARDED:
                mnemonic = mnemonic_and_operands(instruction.text)[0]
                if code != bytes(next(op for op, m in GUARDED_OPCODES.items() if m == mnemonic)):
                    byte_reading = f"not the plain {mnemonic.upper()} encoding"
                else:
                    self.guarded_seen.append((section, instruction, mnemonic))
                reading = None
            whys = [why for why in (reading, byte_reading) if why]
            if whys:
                text = f"{instruction.text} ({code.hex(' ')})"
                self.add_at(section, instruction, text, "; ".join(dict.fromkeys(whys)))
        if pending:
            self.prefixes_alone(section, pending)

    def prefixes_alone(self, section, pending):
        self.add_at(section, pending, pending.code.hex(" "),
                    "prefixes with no instruction after them before a new symbol")

    def judge_guarded(self):
        """CPUID and RDTSC: each only in its allowed place, each place used."""
        sources = self.sources_of([instruction.address for _, instruction, _ in self.guarded_seen])
        for (section, instruction, mnemonic), source in zip(self.guarded_seen, sources):
            function, obj = self.locate(section, instruction.address, instruction.label)
            origin = source if source is not None else obj
            guard = next((g for g in self.guards
                          if g.mnemonic == mnemonic and self.in_place(g, function, source, obj)), None)
            if guard:
                guard.found += 1
                continue
            allowed = [g.place() for g in self.guards if g.mnemonic == mnemonic]
            why = f"{mnemonic.upper()} is allowed only in {' and '.join(allowed)}" if allowed \
                else f"{mnemonic.upper()} is no 80386 instruction and has no allowed place in this image"
            if origin:
                why += f"; this one comes from {origin}"
            elif self.image.format == "ELF":
                why += "; the image has no line information to place it (build with -g)"
            self.add_at(section, instruction, instruction.text, why)
        for guard in self.guards:
            if not guard.found:
                self.add(Finding(None, None, None, "",
                                 f"{guard.mnemonic.upper()} was not found in {guard.place()}: "
                                 "the scan did not read the image as it should"))

    @staticmethod
    def in_place(guard, function, source, obj):
        if guard.function and (function is None or (function[0] or "").split("(", 1)[0] != guard.function):
            return False
        if source is not None:
            return source == guard.source or source.endswith("/" + guard.source)
        return obj is not None and object_is_source(obj, guard.source)

    def sources_of(self, addresses):
        """ELF: the source file of each address, from the line information
        (None where it has none); PE: None each, the map's object tells."""
        if self.image.format != "ELF" or not addresses:
            return [None] * len(addresses)
        if not self.options.addr2line:
            raise ImageError(f"{self.image.name}: give --addr2line to place CPUID and RDTSC in an ELF image")
        result = subprocess.run([self.options.addr2line, "-e", self.image.path] + [f"{a:#x}" for a in addresses],
                                capture_output=True, text=True, check=True)
        sources = []
        for line in result.stdout.splitlines():
            path = line.rsplit(":", 1)[0]
            sources.append(None if path.startswith("??") else os.path.normpath(path))
        return sources

    # Naming ----------------------------------------------------------------------------
    def locate(self, section, address, label):
        """((function, offset) or None, object or None) for an address: from the
        map for a PE, from the symbol label objdump printed last for an ELF image."""
        if self.names:
            return self.names.locate(section, address)
        if label is None:
            return None, None
        return (label[1], address - label[0]), None

    def name_of(self, section, address, label):
        """How a finding names its place: function+offset, else [object]+offset."""
        function, obj = self.locate(section, address, label)
        if function is None:
            return None
        name, offset = function
        return f"{name}+{offset:#x}" if name else f"[{os.path.basename(obj)}]+{offset:#x}"

    def functions(self):
        """Every function name the scan can attribute an instruction to."""
        if self.names:
            return {name for s in self.names.sections.values() for _, name, _ in s.symbols}
        return self.labels

    def summary(self):
        sections = ", ".join(f"{s.name} {s.size} bytes" for s in self.image.sections)
        total = sum(s.size for s in self.image.sections)
        return (f"{self.image.name} ({self.image.format} {self.image.machine}): {self.instructions} instructions checked; "
                f"{len(self.image.sections)} executable sections ({sections}), "
                f"{self.code_bytes + self.data_bytes} of {total} bytes covered "
                f"({self.code_bytes} as instructions, {self.data_bytes} as the map's linker data); "
                f"{len(self.findings)} findings")


def scan_image(options):
    try:
        scan = Scan(options, options.image, options.map)
    except (ImageError, subprocess.CalledProcessError) as error:
        print(error)
        return 1
    for finding in scan.findings:
        print(f"{scan.image.name}: {finding}")
    for note in scan.data_notes:
        print(f"{scan.image.name}: note: {note}")
    print(scan.summary())
    return 1 if scan.findings else 0


# --- the scan's own test ------------------------------------------------------------------------

def moved(text, delta, symbol=None):
    """The map with every address (or only one symbol's) moved by delta."""
    def move(found):
        digits = len(found.group(2))
        return f"{found.group(1)}0x{int(found.group(2), 16) + delta:0{digits}x}{found.group(3)}"
    if symbol:
        return re.sub(rf"^( {{16}})0x([0-9a-f]{{8}}|[0-9a-f]{{16}})( +{re.escape(symbol)})$", move, text, flags=re.M)
    return re.sub(r"(\s)0x([0-9a-f]{8}|[0-9a-f]{16})(\s)", move, text)


def without_last_code_part(text):
    """The map without the last input section or data of its .text."""
    lines = text.split("\n")
    first = next(k for k, line in enumerate(lines) if line.startswith(".text "))
    end = next(k for k in range(first + 1, len(lines)) if lines[k] and not lines[k].startswith(" "))
    last = max(k for k in range(first + 1, end) if re.match(r"^\s+(?:\.\S+\s+)?0x[0-9a-f]+\s+0x[0-9a-f]+ ", lines[k]))
    return "\n".join(lines[:last] + lines[last + 1:])


def renamed(old, new):
    return lambda text: text.replace(old, new)


# Damaged maps of the PE fixture: each must be refused with a message that
# the intact map does not give.
#   case                                  damage to the map text                         refusal names
MAP_CASES = (
    ("missing map",                        None,                                          "the link must write it"),
    ("another link: every address moved",  lambda t: moved(t, 0x1000),                    "does not match"),
    ("no code section",                    renamed("\n.text ", "\n.code "),               "has no .text section"),
    ("a smaller link: code ends earlier",  without_last_code_part,                        "ends at"),
    ("an export moved",                    lambda t: moved(t, 0x10, "accept_trap"),       "export accept_trap"),
    ("guarded function renamed",           renamed("x86::Cpuid(", "x86::CpuidLeaf("),     "CPUID is allowed only"),
    ("guarded function's object renamed",  renamed("(instructions.cpp.obj)", "(other.obj)"), "CPUID is allowed only"),
)


def self_test(options):
    errors = []
    try:
        scan = Scan(options, options.image, options.map)
    except (ImageError, subprocess.CalledProcessError) as error:
        print(error)
        return 1
    caught = collections.defaultdict(list)
    for finding in scan.findings:
        caught[(finding.function or "").rsplit("+", 1)[0]].append(finding)
    functions = set(caught) | scan.functions()
    accepted = rejected = 0
    for function in sorted(functions):
        if "reject_" in function:
            rejected += 1
            if not caught[function]:
                errors.append(f"{function}: its instruction was not caught")
        elif caught[function]:
            accepted += "accept_" in function
            errors += [f"{function or scan.image.name}: wrongly refused: {f}" for f in caught[function]]
        else:
            accepted += "accept_" in function
    if not accepted or not rejected:
        errors.append("the fixture has no accept_ or no reject_ functions")
    print(scan.summary())
    if scan.image.format == "PE":
        errors += map_cases(options, {str(f) for f in scan.findings})
    for error in errors:
        print(error)
    print(f"self-test of {scan.image.name}: {accepted} accept_ and {rejected} reject_ functions, "
          f"{len(MAP_CASES) if scan.image.format == 'PE' else 0} damaged maps; {len(errors)} errors")
    return 1 if errors else 0


def map_cases(options, intact):
    errors = []
    with open(options.map, errors="replace") as f:
        text = f.read()
    with tempfile.TemporaryDirectory() as scratch:
        for case, damage, refusal in MAP_CASES:
            path = os.path.join(scratch, "damaged.map")
            if damage is not None:
                damaged = damage(text)
                if damaged == text:
                    errors.append(f"damaged map '{case}': the damage changed nothing; the fixture's map has moved on")
                    continue
                with open(path, "w") as f:
                    f.write(damaged)
            try:
                messages = [str(f) for f in Scan(options, options.image, path).findings]
            except ImageError as error:
                messages = [str(error)]
            if not any(refusal in m for m in messages if m not in intact):
                errors.append(f"damaged map '{case}': not refused with '{refusal}'; "
                              f"{len(messages)} findings, the first: {messages[0] if messages else 'none'}")
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--addr2line", help="places CPUID and RDTSC of an ELF image in their source")
    parser.add_argument("--map", help="the linker map of a PE image, written by the same link")
    parser.add_argument("--x86-layer", action="store_true",
                        help="the image holds the library's x86 layer: CPUID and RDTSC allowed and required there")
    parser.add_argument("--allow", action="append", default=[], metavar="MNEMONIC=SOURCE",
                        help="a newer instruction allowed (and required) in the code of one source file")
    parser.add_argument("--self-test", action="store_true", help="the image is the scan's fixture")
    parser.add_argument("image")
    options = parser.parse_args()
    for allow in options.allow:
        if "=" not in allow or allow.split("=", 1)[0] not in GUARDED_OPCODES.values():
            parser.error(f"--allow {allow}: give cpuid=SOURCE or rdtsc=SOURCE")
    return self_test(options) if options.self_test else scan_image(options)


if __name__ == "__main__":
    sys.exit(main())
