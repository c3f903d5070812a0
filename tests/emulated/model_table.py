"""What the library must report on each processor model of QEMU's user-mode
emulator (Debian 12's qemu-user 7.2), worked out by hand.

Vendor and signature: from each model's definition (family, model and stepping
as QEMU gives them, packed into the CPUID signature with the extended family
and model fields); the CPUID probe confirms both on every run. The name and
its suffixes follow from the naming rules:

- GenuineIntel never has its extended leaves read, so its name comes from the
  Intel table on the family and the model field (bits 7-4, so Skylake's model
  0x5E counts as 14): family 4 model 8 "Intel 486DX4"; family 5 "Intel
  Pentium"; family 6 model 5 "Intel Pentium II" unless leaf 2 reports
  descriptor 0x40, 0x44 or 0x45, and family 6 model 6 the generic name unless
  it reports 0x41 (QEMU's leaf 2 gives only 2C 30 7D and 4D, so neither model
  takes a descriptor-dependent name); other family 6 models "Intel 'P6' Model
  N"; family 15 the generic "Intel CPU - Family 15 Model N".
- AuthenticAMD with extended leaves up to 0x80000004 or beyond: the brand
  string verbatim (QEMU's model id).
- Any other vendor (HygonGenuine, or the empty vendor of the featureless
  "base" model) uses the family alone: family 0 has no name, family 5 to 15
  "Unknown CPU - Family F Model M".
- " (MMX)" follows every name whose processor has MMX; no QEMU model is an
  OverDrive (type 1), so " Overdrive" never appears.

MMX is bit 23 of leaf 1 EDX; 3DNow! bit 31 of leaf 0x80000001 EDX, read only
for AuthenticAMD here (QEMU's athlon, phenom and max models have it).

One row a model; QEMU's alias names ("pentium2", "Skylake-Client-IBRS") are
checked against the row of the model they stand for.
"""

MMX = 0x00800000
NOW = 0x80000000  # 3DNow!

P6 = "Intel 'P6' Model"  # the Intel family 6 format, followed by the model field

# fmt: off
MODELS = [
    # model                     vendor          signature  name with suffixes                                    MMX  3DNow!
    ("486-v1",                  "GenuineIntel", 0x00480,   "Intel 486DX4",                                       0,   0),
    ("pentium-v1",              "GenuineIntel", 0x00543,   "Intel Pentium (MMX)",                                MMX, 0),
    ("pentium2-v1",             "GenuineIntel", 0x00652,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("pentium3-v1",             "GenuineIntel", 0x00673,   f"{P6} 7 (MMX)",                                      MMX, 0),
    ("qemu32-v1",               "GenuineIntel", 0x00663,   "Intel CPU - Family 6 Model 6 (MMX)",                 MMX, 0),
    ("kvm32-v1",                "GenuineIntel", 0x00F61,   "Intel CPU - Family 15 Model 6 (MMX)",                MMX, 0),
    ("kvm64-v1",                "GenuineIntel", 0x00F61,   "Intel CPU - Family 15 Model 6 (MMX)",                MMX, 0),
    ("coreduo-v1",              "GenuineIntel", 0x006E8,   f"{P6} 14 (MMX)",                                     MMX, 0),
    ("core2duo-v1",             "GenuineIntel", 0x006FB,   f"{P6} 15 (MMX)",                                     MMX, 0),
    ("n270-v1",                 "GenuineIntel", 0x106C2,   f"{P6} 12 (MMX)",                                     MMX, 0),
    ("Conroe-v1",               "GenuineIntel", 0x006F3,   f"{P6} 15 (MMX)",                                     MMX, 0),
    ("Penryn-v1",               "GenuineIntel", 0x10673,   f"{P6} 7 (MMX)",                                      MMX, 0),
    ("Nehalem-v1",              "GenuineIntel", 0x106A3,   f"{P6} 10 (MMX)",                                     MMX, 0),
    ("Nehalem-v2",              "GenuineIntel", 0x106A3,   f"{P6} 10 (MMX)",                                     MMX, 0),
    ("Westmere-v1",             "GenuineIntel", 0x206C1,   f"{P6} 12 (MMX)",                                     MMX, 0),
    ("Westmere-v2",             "GenuineIntel", 0x206C1,   f"{P6} 12 (MMX)",                                     MMX, 0),
    ("SandyBridge-v1",          "GenuineIntel", 0x206A1,   f"{P6} 10 (MMX)",                                     MMX, 0),
    ("SandyBridge-v2",          "GenuineIntel", 0x206A1,   f"{P6} 10 (MMX)",                                     MMX, 0),
    ("IvyBridge-v1",            "GenuineIntel", 0x306A9,   f"{P6} 10 (MMX)",                                     MMX, 0),
    ("IvyBridge-v2",            "GenuineIntel", 0x306A9,   f"{P6} 10 (MMX)",                                     MMX, 0),
    ("Haswell-v1",              "GenuineIntel", 0x306C4,   f"{P6} 12 (MMX)",                                     MMX, 0),
    ("Haswell-v2",              "GenuineIntel", 0x306C1,   f"{P6} 12 (MMX)",                                     MMX, 0),
    ("Haswell-v3",              "GenuineIntel", 0x306C4,   f"{P6} 12 (MMX)",                                     MMX, 0),
    ("Haswell-v4",              "GenuineIntel", 0x306C1,   f"{P6} 12 (MMX)",                                     MMX, 0),
    ("Broadwell-v1",            "GenuineIntel", 0x306D2,   f"{P6} 13 (MMX)",                                     MMX, 0),
    ("Broadwell-v2",            "GenuineIntel", 0x306D2,   f"{P6} 13 (MMX)",                                     MMX, 0),
    ("Broadwell-v3",            "GenuineIntel", 0x306D2,   f"{P6} 13 (MMX)",                                     MMX, 0),
    ("Broadwell-v4",            "GenuineIntel", 0x306D2,   f"{P6} 13 (MMX)",                                     MMX, 0),
    ("Skylake-Client-v1",       "GenuineIntel", 0x506E3,   f"{P6} 14 (MMX)",                                     MMX, 0),
    ("Skylake-Client-v2",       "GenuineIntel", 0x506E3,   f"{P6} 14 (MMX)",                                     MMX, 0),
    ("Skylake-Client-v3",       "GenuineIntel", 0x506E3,   f"{P6} 14 (MMX)",                                     MMX, 0),
    ("Skylake-Client-v4",       "GenuineIntel", 0x506E3,   f"{P6} 14 (MMX)",                                     MMX, 0),
    ("Skylake-Server-v1",       "GenuineIntel", 0x50654,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Skylake-Server-v2",       "GenuineIntel", 0x50654,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Skylake-Server-v3",       "GenuineIntel", 0x50654,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Skylake-Server-v4",       "GenuineIntel", 0x50654,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Skylake-Server-v5",       "GenuineIntel", 0x50654,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Cascadelake-Server-v1",   "GenuineIntel", 0x50656,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Cascadelake-Server-v2",   "GenuineIntel", 0x50656,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Cascadelake-Server-v3",   "GenuineIntel", 0x50656,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Cascadelake-Server-v4",   "GenuineIntel", 0x50656,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Cascadelake-Server-v5",   "GenuineIntel", 0x50656,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Cooperlake-v1",           "GenuineIntel", 0x5065A,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Cooperlake-v2",           "GenuineIntel", 0x5065A,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Icelake-Server-v1",       "GenuineIntel", 0x80660,   "Intel CPU - Family 6 Model 6 (MMX)",                 MMX, 0),
    ("Icelake-Server-v2",       "GenuineIntel", 0x80660,   "Intel CPU - Family 6 Model 6 (MMX)",                 MMX, 0),
    ("Icelake-Server-v3",       "GenuineIntel", 0x80660,   "Intel CPU - Family 6 Model 6 (MMX)",                 MMX, 0),
    ("Icelake-Server-v4",       "GenuineIntel", 0x606A0,   f"{P6} 10 (MMX)",                                     MMX, 0),
    ("Icelake-Server-v5",       "GenuineIntel", 0x606A0,   f"{P6} 10 (MMX)",                                     MMX, 0),
    ("Icelake-Server-v6",       "GenuineIntel", 0x606A0,   f"{P6} 10 (MMX)",                                     MMX, 0),
    ("KnightsMill-v1",          "GenuineIntel", 0x80650,   "Intel Pentium II (MMX)",                             MMX, 0),
    ("Denverton-v1",            "GenuineIntel", 0x506F1,   f"{P6} 15 (MMX)",                                     MMX, 0),
    ("Denverton-v2",            "GenuineIntel", 0x506F1,   f"{P6} 15 (MMX)",                                     MMX, 0),
    ("Denverton-v3",            "GenuineIntel", 0x506F1,   f"{P6} 15 (MMX)",                                     MMX, 0),
    ("Snowridge-v1",            "GenuineIntel", 0x80661,   "Intel CPU - Family 6 Model 6 (MMX)",                 MMX, 0),
    ("Snowridge-v2",            "GenuineIntel", 0x80661,   "Intel CPU - Family 6 Model 6 (MMX)",                 MMX, 0),
    ("Snowridge-v3",            "GenuineIntel", 0x80661,   "Intel CPU - Family 6 Model 6 (MMX)",                 MMX, 0),
    ("Snowridge-v4",            "GenuineIntel", 0x80661,   "Intel CPU - Family 6 Model 6 (MMX)",                 MMX, 0),
    ("athlon-v1",               "AuthenticAMD", 0x00623,   "QEMU Virtual CPU version 2.5+ (MMX)",                MMX, NOW),
    ("phenom-v1",               "AuthenticAMD", 0x100F23,  "AMD Phenom(tm) 9550 Quad-Core Processor (MMX)",      MMX, NOW),
    ("qemu64-v1",               "AuthenticAMD", 0x60FB1,   "QEMU Virtual CPU version 2.5+ (MMX)",                MMX, 0),
    ("Opteron_G1-v1",           "AuthenticAMD", 0x00F61,   "AMD Opteron 240 (Gen 1 Class Opteron) (MMX)",        MMX, 0),
    ("Opteron_G2-v1",           "AuthenticAMD", 0x00F61,   "AMD Opteron 22xx (Gen 2 Class Opteron) (MMX)",       MMX, 0),
    ("Opteron_G3-v1",           "AuthenticAMD", 0x100F23,  "AMD Opteron 23xx (Gen 3 Class Opteron) (MMX)",       MMX, 0),
    ("Opteron_G4-v1",           "AuthenticAMD", 0x600F12,  "AMD Opteron 62xx class CPU (MMX)",                   MMX, 0),
    ("Opteron_G5-v1",           "AuthenticAMD", 0x600F20,  "AMD Opteron 63xx class CPU (MMX)",                   MMX, 0),
    ("EPYC-v1",                 "AuthenticAMD", 0x800F12,  "AMD EPYC Processor (MMX)",                           MMX, 0),
    ("EPYC-v2",                 "AuthenticAMD", 0x800F12,  "AMD EPYC Processor (with IBPB) (MMX)",               MMX, 0),
    ("EPYC-v3",                 "AuthenticAMD", 0x800F12,  "AMD EPYC Processor (MMX)",                           MMX, 0),
    ("EPYC-Rome-v1",            "AuthenticAMD", 0x830F10,  "AMD EPYC-Rome Processor (MMX)",                      MMX, 0),
    ("EPYC-Rome-v2",            "AuthenticAMD", 0x830F10,  "AMD EPYC-Rome Processor (MMX)",                      MMX, 0),
    ("EPYC-Milan-v1",           "AuthenticAMD", 0xA00F11,  "AMD EPYC-Milan Processor (MMX)",                     MMX, 0),
    ("max",                     "AuthenticAMD", 0x00663,   "QEMU TCG CPU version 2.5+ (MMX)",                    MMX, NOW),
    ("Dhyana-v1",               "HygonGenuine", 0x900F01,  "Unknown CPU - Family 15 Model 0 (MMX)",              MMX, 0),
    ("Dhyana-v2",               "HygonGenuine", 0x900F01,  "Unknown CPU - Family 15 Model 0 (MMX)",              MMX, 0),
    ("base",                    "",             0x00000,   "",                                                   0,   0),
]
# fmt: on

# What the models present once QEMU's properties change them, as the
# machines that emulate x86 and the virtual machines that cap CPUID do
# (`-cpu MODEL,PROPERTY=VALUE,...`): each run as a model is, and checked
# against the probe. The rules above give the names: a basic maximum of 1
# reads no leaf 2, so the Pentium II keeps the name that needs no
# descriptor; an extended maximum of 0x80000000 reads neither 3DNow! nor a
# brand, so the Athlon takes AMD's generic name; the vendor "Virtual CPU "
# of Windows 11 on ARM has no row and names family 15 model 4 by the family
# alone; a brand of all 48 bytes (no NUL, as box64 presents it) and one
# with leading blanks are the name verbatim.
BOX64_BRAND = " " * 19 + "Box64 on Cortex-A76 @2.40 GHz"  # 48 bytes
PHENOM_BRAND = "   AMD Phenom(tm) 9550 Quad-Core Processor"

# fmt: off
VARIANTS = [
    # label                  -cpu                                                         vendor          signature  name with suffixes                                   MMX  3DNow!
    ("low basic maximum",    "pentium2,level=1",                                          "GenuineIntel", 0x00652,   "Intel Pentium II (MMX)",                            MMX, 0),
    ("no extended leaves",   "athlon,xlevel=0x80000000",                                  "AuthenticAMD", 0x00623,   "AMD CPU - Family 6 Model 2 (MMX)",                  MMX, 0),
    ("foreign vendor",       "pentium3,vendor=Virtual CPU ,family=15,model=4,stepping=10", "Virtual CPU ", 0x00F4A,   "Unknown CPU - Family 15 Model 4 (MMX)",             MMX, 0),
    ("48-byte brand",        "athlon,model-id=" + BOX64_BRAND,                            "AuthenticAMD", 0x00623,   BOX64_BRAND + " (MMX)",                              MMX, NOW),
    ("brand with blanks",    "phenom,model-id=" + PHENOM_BRAND,                           "AuthenticAMD", 0x100F23,  PHENOM_BRAND + " (MMX)",                             MMX, NOW),
]
# fmt: on

# Models without CMOV. Debian's i386 C library is built for the P6 family and
# its start-up code executes CMOV, so a statically linked program faults
# there with SIGILL before main; the freestanding host runs instead.
WITHOUT_CMOV = {"486-v1", "pentium-v1", "base"}
