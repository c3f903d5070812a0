// SPDX-License-Identifier: MIT
// TarnelCpu for C# and every .NET language: which x86 processor is this?
//
// Copy this file into a project. TarnelCpu.Cpu has one method per export of
// the library: the numbers at their width and sign (uint; int for the
// speed), the texts as string, one character per byte, without the NULs that
// pad them. It calls TarnelCpu.dll on Windows (the DLL of the process's
// bitness beside the program: the win32 zip's for a 32-bit or x86 process,
// the win64 zip's for a 64-bit one, which an AnyCPU program on 64-bit
// Windows is) and libtarnelcpu.so.1 on Linux, where the runtime package
// libtarnelcpu1 is enough. C# 2 or later, .NET Framework, .NET and Mono.
//
//   string vendor = TarnelCpu.Cpu.GetVendor();                  // "GenuineIntel"
//   string name = TarnelCpu.Cpu.GetProcessorName(true);         // "Intel Pentium (MMX)"
//   bool has3DNow = TarnelCpu.Cpu.Get3DNowSupport() != 0;
using System;
using System.Runtime.InteropServices;

namespace TarnelCpu
{
    public static class Cpu
    {
        // The room each text export is given; no text is that long (a name
        // with both suffixes takes at most 64 bytes).
        public const int TextSize = 128;

        // 0, or 0x80000000 when 3DNow! is present.
        public static uint Get3DNowSupport() { return OnWindows ? Windows.CPU_Get3DNowSupport() : Linux.CPU_Get3DNowSupport(); }
        // 0, or 0x00800000 when MMX is present.
        public static uint GetMMXSupport() { return OnWindows ? Windows.CPU_GetMMXSupport() : Linux.CPU_GetMMXSupport(); }
        // The signature's family field (bits 11-8), 0 to 15.
        public static uint GetProcessorFamily() { return OnWindows ? Windows.CPU_GetProcessorFamily() : Linux.CPU_GetProcessorFamily(); }
        // EDX of CPUID leaf 1, the standard feature flags; 0 without leaf 1.
        public static uint GetProcessorFeatures() { return OnWindows ? Windows.CPU_GetProcessorFeatures() : Linux.CPU_GetProcessorFeatures(); }
        // The same function as GetProcessorFamily: the family field, not the model field.
        public static uint GetProcessorModel() { return OnWindows ? Windows.CPU_GetProcessorModel() : Linux.CPU_GetProcessorModel(); }
        // EAX of CPUID leaf 1; 0x300 (80386) or 0x400 (80486) without CPUID.
        public static uint GetProcessorSignature() { return OnWindows ? Windows.CPU_GetProcessorSignature() : Linux.CPU_GetProcessorSignature(); }
        // The clock speed in MHz, or 0 when none was found.
        public static int GetProcessorSpeed() { return OnWindows ? Windows.CPU_GetProcessorSpeed() : Linux.CPU_GetProcessorSpeed(); }
        // The signature's stepping field (bits 3-0).
        public static uint GetProcessorStepping() { return OnWindows ? Windows.CPU_GetProcessorStepping() : Linux.CPU_GetProcessorStepping(); }
        // The signature's type field (bits 15-12); 1 is an OverDrive processor.
        public static uint GetProcessorType() { return OnWindows ? Windows.CPU_GetProcessorType() : Linux.CPU_GetProcessorType(); }

        // The processor's name, with " Overdrive" and " (MMX)" where they
        // apply when addSuffixes is true; "" when the library has no name.
        public static string GetProcessorName(bool addSuffixes)
        {
            byte[] buffer = new byte[TextSize];
            int suffixes = addSuffixes ? 1 : 0;
            int found = OnWindows ? Windows.CPU_GetProcessorName(buffer, TextSize, suffixes)
                                  : Linux.CPU_GetProcessorName(buffer, TextSize, suffixes);
            return found == 1 ? TextOf(buffer) : "";
        }

        // The 12-character vendor string; "" on a processor without CPUID.
        public static string GetVendor()
        {
            byte[] buffer = new byte[TextSize];
            if (OnWindows) Windows.CPU_GetVendor(buffer, TextSize);
            else Linux.CPU_GetVendor(buffer, TextSize);
            return TextOf(buffer);
        }

        // A text export writes the whole buffer: the text, then NULs, and no
        // NUL at all when the text fills it. Each byte is one character.
        static string TextOf(byte[] buffer)
        {
            int length = Array.IndexOf(buffer, (byte)0);
            if (length < 0) length = buffer.Length;
            char[] characters = new char[length];
            for (int i = 0; i < length; ++i) characters[i] = (char)buffer[i];
            return new string(characters);
        }

        static readonly bool OnWindows = Environment.OSVersion.Platform == PlatformID.Win32NT ||
                                         Environment.OSVersion.Platform == PlatformID.Win32Windows;

        // The exports as each system's library has them. Every one takes the C
        // calling convention: the caller removes the arguments, on 32-bit
        // Windows too, where [DllImport] would otherwise assume stdcall. The
        // library's file name differs, and [DllImport] takes only a constant,
        // so each system has its declarations. CPU_GetVendor returns its
        // buffer, a pointer: IntPtr, which is 64 bits wide where pointers are.
        static class Windows
        {
            const string Library = "TarnelCpu.dll";
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_Get3DNowSupport();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetMMXSupport();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetProcessorFamily();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetProcessorFeatures();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetProcessorModel();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int CPU_GetProcessorName([Out] byte[] buffer, uint length, int addSuffixes);
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetProcessorSignature();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int CPU_GetProcessorSpeed();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetProcessorStepping();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetProcessorType();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern IntPtr CPU_GetVendor([Out] byte[] buffer, uint length);
        }

        static class Linux
        {
            const string Library = "libtarnelcpu.so.1";
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_Get3DNowSupport();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetMMXSupport();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetProcessorFamily();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetProcessorFeatures();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetProcessorModel();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int CPU_GetProcessorName([Out] byte[] buffer, uint length, int addSuffixes);
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetProcessorSignature();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern int CPU_GetProcessorSpeed();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetProcessorStepping();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern uint CPU_GetProcessorType();
            [DllImport(Library, CallingConvention = CallingConvention.Cdecl)] public static extern IntPtr CPU_GetVendor([Out] byte[] buffer, uint length);
        }
    }
}
