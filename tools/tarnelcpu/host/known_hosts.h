// The hypervisors and x86 emulators the tool can name, and what each shows
// a program that it is there: one row each, with where the row was taken
// from. The host is named from these rows alone (host.cpp walks them).
#pragma once

#include <cstdint>

namespace tarnel::tool {

// Where a host shows itself.
enum class HostSign : uint8_t {
  kSignature,  // the 12 bytes of leaf 0x40000000 (EBX, EDX... as EBX, ECX, EDX)
  kVendor,     // the 12 characters of leaf 0's vendor string
  kBrand,      // the start of the brand string of leaves 0x80000002-4, its leading blanks left out
};

enum class HostKind : uint8_t {
  kHypervisor,  // a virtual machine: the program's x86 code runs on an x86 processor
  kEmulator,    // x86 code translated for another processor, whose CPUID it makes up
};

struct KnownHost {
  HostSign sign;
  const char* shows;  // the signature, vendor or brand start it shows
  const char* name;
  HostKind kind;
};

// A signature is compared with the blanks and NULs at either end left out:
// some hypervisors fill their 12 bytes with NULs where the sources write
// blanks (" KVMKVMKVM  " for "KVMKVMKVM\0\0\0"). The first row that matches
// names the host.
// clang-format off
inline constexpr KnownHost kKnownHosts[] = {
    // sign               shows              name                             kind
    // systemd, src/basic/virt.c (vm_table), and Linux, arch/x86/include/uapi/asm/kvm_para.h (KVM_SIGNATURE)
    {HostSign::kSignature, "KVMKVMKVM",       "KVM",                           HostKind::kHypervisor},
    // systemd, src/basic/virt.c: qemu with KVM and Hyper-V enlightenments
    {HostSign::kSignature, "Linux KVM Hv",    "KVM (Hyper-V interface)",       HostKind::kHypervisor},
    // Microsoft's hypervisor interface documentation, "Feature and Interface Discovery"
    // (MicrosoftDocs/Virtualization-Documentation, tlfs/feature-discovery.md); systemd, src/basic/virt.c
    {HostSign::kSignature, "Microsoft Hv",    "Hyper-V",                       HostKind::kHypervisor},
    // VMware knowledge base article 1009458, as systemd's src/basic/virt.c cites it
    {HostSign::kSignature, "VMwareVMware",    "VMware",                        HostKind::kHypervisor},
    // systemd, src/basic/virt.c; FreeBSD, sys/x86/x86/identcpu.c (vm_cpuids)
    {HostSign::kSignature, "XenVMMXenVMM",    "Xen",                           HostKind::kHypervisor},
    // systemd, src/basic/virt.c: qemu without KVM, its own translation (TCG)
    {HostSign::kSignature, "TCGTCGTCGTCG",    "QEMU (TCG)",                    HostKind::kEmulator},
    // FreeBSD, sys/x86/x86/identcpu.c (vm_cpuids); systemd, src/basic/virt.c
    {HostSign::kSignature, "bhyve bhyve",     "bhyve",                         HostKind::kHypervisor},
    // FreeBSD, sys/x86/x86/identcpu.c (vm_cpuids)
    {HostSign::kSignature, "VBoxVBoxVBox",    "VirtualBox",                    HostKind::kHypervisor},
    // kernelwernel/VMAware, src/vmaware.hpp (vmid_template): " prl hyperv ", and the same
    // with each word's bytes the other way round, as some versions of Parallels give it
    {HostSign::kSignature, "prl hyperv",      "Parallels",                     HostKind::kHypervisor},
    {HostSign::kSignature, "lrpepyh  vr",     "Parallels",                     HostKind::kHypervisor},
    // Linux, Documentation/virt/acrn/cpuid.rst and arch/x86/kernel/cpu/acrn.c
    {HostSign::kSignature, "ACRNACRNACRN",    "ACRN",                          HostKind::kHypervisor},
    // systemd, src/basic/virt.c
    {HostSign::kSignature, "QNXQVMBSQG",      "QNX Hypervisor",                HostKind::kHypervisor},
    // systemd, src/basic/virt.c: Apple's Virtualization framework
    {HostSign::kSignature, "Apple VZ",        "Apple Virtualization",          HostKind::kHypervisor},
    // FreeBSD, sys/x86/x86/identcpu.c (vm_cpuids): NetBSD's hypervisor
    {HostSign::kSignature, "___ NVMM ___",    "NVMM",                          HostKind::kHypervisor},
    // kernelwernel/VMAware, src/vmaware.hpp (vmid_template): Microsoft's x86 emulation on ARM
    {HostSign::kSignature, "MicrosoftXTA",    "Windows on ARM",                HostKind::kEmulator},
    // FEX-Emu/FEX, docs/CPUID.md: "FEXIFEXIEMU\0" in leaf 0x40000000
    {HostSign::kSignature, "FEXIFEXIEMU",     "FEX",                           HostKind::kEmulator},
    // the InstLatx64 collection, "Virtual CPU 0000F4A_X1_x32_CPUID.txt": a 32-bit program under Windows 11 on ARM
    {HostSign::kVendor,    "Virtual CPU ",    "Windows on ARM",                HostKind::kEmulator},
    // a record of what Rosetta 2 reports on macOS ("VirtualApple @ 2.50GHz processor"), and
    // kernelwernel/VMAware, src/vmaware.hpp, which names it by the same text
    {HostSign::kBrand,     "VirtualApple",    "Rosetta 2",                     HostKind::kEmulator},
    // ptitSeb/box64, src/tools/my_cpuid.c (getBoxCpuName): "Box64 on " and the host's name,
    // right-aligned in the 48 bytes
    {HostSign::kBrand,     "Box64 on ",       "box64",                         HostKind::kEmulator},
};
// clang-format on

}  // namespace tarnel::tool
