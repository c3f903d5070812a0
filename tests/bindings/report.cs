// Prints what TarnelCpu.Cpu gives, one "key=value" line per export result:
// numbers in decimal, texts as "x:" and each character's code in two
// hexadecimal digits (so that every byte shows as it came).
using System;
using System.Text;
using TarnelCpu;

static class Report
{
    static string Hex(string text)
    {
        StringBuilder hex = new StringBuilder("x:");
        foreach (char c in text) hex.Append(((int)c).ToString("x2"));
        return hex.ToString();
    }

    static void Main()
    {
        Console.WriteLine("CPU_GetVendor=" + Hex(Cpu.GetVendor()));
        Console.WriteLine("CPU_GetProcessorSignature=" + Cpu.GetProcessorSignature());
        Console.WriteLine("CPU_GetProcessorType=" + Cpu.GetProcessorType());
        Console.WriteLine("CPU_GetProcessorFamily=" + Cpu.GetProcessorFamily());
        Console.WriteLine("CPU_GetProcessorModel=" + Cpu.GetProcessorModel());
        Console.WriteLine("CPU_GetProcessorStepping=" + Cpu.GetProcessorStepping());
        Console.WriteLine("CPU_GetProcessorFeatures=" + Cpu.GetProcessorFeatures());
        Console.WriteLine("CPU_GetMMXSupport=" + Cpu.GetMMXSupport());
        Console.WriteLine("CPU_Get3DNowSupport=" + Cpu.Get3DNowSupport());
        Console.WriteLine("CPU_GetProcessorName=" + Hex(Cpu.GetProcessorName(false)));
        Console.WriteLine("CPU_GetProcessorNameWithSuffixes=" + Hex(Cpu.GetProcessorName(true)));
        Console.WriteLine("CPU_GetProcessorSpeed=" + Cpu.GetProcessorSpeed());
    }
}
