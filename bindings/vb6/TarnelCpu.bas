Attribute VB_Name = "TarnelCpu"
' TarnelCpu for Visual Basic 6: which x86 processor is this?
'
' Put TarnelCpu.dll and TarnelCpuVB.dll beside the program (or the .vbp
' while you work in the development environment), and add this module.
'
' The nine functions without arguments are declared from TarnelCpu.dll
' itself. Its two text functions are __cdecl, which a Declare statement
' cannot call (run-time error 49, "Bad DLL calling convention"); they are
' declared from TarnelCpuVB.dll, which exports them under the same names as
' __stdcall. VendorString and ProcessorName below hide the buffer rule: a
' text that fills the buffer gets no terminating NUL.
'
' Every result is a Long, which is signed: CPU_Get3DNowSupport's 0x80000000
' reads as -2147483648, so test the feature results against 0, and read the
' signature and the features as bits (And &H...).
Option Explicit

Public Declare Function CPU_Get3DNowSupport Lib "TarnelCpu.dll" () As Long
Public Declare Function CPU_GetMMXSupport Lib "TarnelCpu.dll" () As Long
Public Declare Function CPU_GetProcessorFamily Lib "TarnelCpu.dll" () As Long
Public Declare Function CPU_GetProcessorFeatures Lib "TarnelCpu.dll" () As Long
Public Declare Function CPU_GetProcessorModel Lib "TarnelCpu.dll" () As Long
Public Declare Function CPU_GetProcessorSignature Lib "TarnelCpu.dll" () As Long
Public Declare Function CPU_GetProcessorSpeed Lib "TarnelCpu.dll" () As Long
Public Declare Function CPU_GetProcessorStepping Lib "TarnelCpu.dll" () As Long
Public Declare Function CPU_GetProcessorType Lib "TarnelCpu.dll" () As Long

' ByVal As String passes the text's ANSI bytes, and what the function wrote
' there comes back into the string.
Public Declare Function CPU_GetVendor Lib "TarnelCpuVB.dll" _
    (ByVal Buffer As String, ByVal Length As Long) As Long
Public Declare Function CPU_GetProcessorName Lib "TarnelCpuVB.dll" _
    (ByVal Buffer As String, ByVal Length As Long, ByVal AddSuffixes As Long) As Long

' The longest processor name plus its suffixes, with room to spare.
Private Const NameRoom As Long = 128

' The text before the first NUL, or all of it when it has none.
Private Function BeforeNul(ByVal Text As String) As String
    Dim At As Long
    At = InStr(Text, vbNullChar)
    If At = 0 Then BeforeNul = Text Else BeforeNul = Left$(Text, At - 1)
End Function

' The vendor string ("GenuineIntel", "AuthenticAMD", ...), "" without CPUID.
Public Function VendorString() As String
    Dim Buffer As String
    Buffer = String$(13, vbNullChar)
    CPU_GetVendor Buffer, 13
    VendorString = BeforeNul(Buffer)
End Function

' The processor name, with " Overdrive" and " (MMX)" where they apply when
' WithSuffixes is True; "" when there is none.
Public Function ProcessorName(Optional ByVal WithSuffixes As Boolean = False) As String
    Dim Buffer As String
    Buffer = String$(NameRoom, vbNullChar)
    If CPU_GetProcessorName(Buffer, NameRoom, IIf(WithSuffixes, 1, 0)) = 0 Then
        ProcessorName = ""
    Else
        ProcessorName = BeforeNul(Buffer)
    End If
End Function

' Whether the processor has MMX and 3DNow!: the masked bits are never 1.
Public Function HasMMX() As Boolean
    HasMMX = CPU_GetMMXSupport() <> 0
End Function

Public Function Has3DNow() As Boolean
    Has3DNow = CPU_Get3DNowSupport() <> 0
End Function
