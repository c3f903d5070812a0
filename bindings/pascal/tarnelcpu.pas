{ SPDX-License-Identifier: MIT
  TarnelCpu for Delphi and Free Pascal: which x86 processor is this?

  Add this unit to a project (uses TarnelCpu). It declares the library's
  eleven functions as the library has them, with the C calling convention
  (cdecl) and their 32-bit results (Cardinal, unsigned; Integer for the
  speed and the name's result), and two functions that give the texts as
  strings: TarnelCpuVendor and TarnelCpuProcessorName.

    WriteLn(TarnelCpuVendor);                      GenuineIntel
    WriteLn(TarnelCpuProcessorName(True));         Intel Pentium (MMX)
    if CPU_Get3DNowSupport <> 0 then ...

  On Windows the program imports TarnelCpu.dll, which goes beside it: the
  win32 zip's for a 32-bit program, the win64 zip's for a 64-bit one. On
  Linux it needs libtarnelcpu.so.1 (the package libtarnelcpu1) to run; Free
  Pascal links it by the name libtarnelcpu.so, which libtarnelcpu-dev
  installs. }
unit TarnelCpu;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  TarnelCpuLibrary = 'TarnelCpu.dll';
{$ELSE}
  TarnelCpuLibrary = 'libtarnelcpu.so.1';
{$ENDIF}

  { The room each text export is given; no text is that long (a name with
    both suffixes takes at most 64 bytes). }
  TarnelCpuTextSize = 128;

{ Cardinal is 32 bits in every Delphi and Free Pascal, and so is Integer in
  every Delphi and in Free Pascal's Delphi mode: the library's uint32_t and
  int32_t. }

{ 0, or $80000000 when 3DNow! is present. }
function CPU_Get3DNowSupport: Cardinal; cdecl; external TarnelCpuLibrary;
{ 0, or $00800000 when MMX is present. }
function CPU_GetMMXSupport: Cardinal; cdecl; external TarnelCpuLibrary;
{ The signature's family field (bits 11-8), 0 to 15. }
function CPU_GetProcessorFamily: Cardinal; cdecl; external TarnelCpuLibrary;
{ EDX of CPUID leaf 1, the standard feature flags; 0 without leaf 1. }
function CPU_GetProcessorFeatures: Cardinal; cdecl; external TarnelCpuLibrary;
{ The same function as CPU_GetProcessorFamily: the family field, not the model field. }
function CPU_GetProcessorModel: Cardinal; cdecl; external TarnelCpuLibrary;
{ Writes exactly Length bytes into Buffer: the name, then NULs; no NUL when
  the name fills the buffer. Returns 1, or 0 when there is no name.
  TarnelCpuProcessorName does this for you. }
function CPU_GetProcessorName(Buffer: PAnsiChar; Length: Cardinal; AddSuffixes: Integer): Integer; cdecl;
  external TarnelCpuLibrary;
{ EAX of CPUID leaf 1; $300 (80386) or $400 (80486) without CPUID. }
function CPU_GetProcessorSignature: Cardinal; cdecl; external TarnelCpuLibrary;
{ The clock speed in MHz, or 0 when none was found. }
function CPU_GetProcessorSpeed: Integer; cdecl; external TarnelCpuLibrary;
{ The signature's stepping field (bits 3-0). }
function CPU_GetProcessorStepping: Cardinal; cdecl; external TarnelCpuLibrary;
{ The signature's type field (bits 15-12); 1 is an OverDrive processor. }
function CPU_GetProcessorType: Cardinal; cdecl; external TarnelCpuLibrary;
{ Writes exactly Length bytes into Buffer: the 12-character vendor string,
  then NULs; no NUL when Length is 12 or less. Returns Buffer.
  TarnelCpuVendor does this for you. }
function CPU_GetVendor(Buffer: PAnsiChar; Length: Cardinal): PAnsiChar; cdecl; external TarnelCpuLibrary;

{ The vendor string; '' on a processor without CPUID. }
function TarnelCpuVendor: AnsiString;
{ The processor's name, with ' Overdrive' and ' (MMX)' where they apply
  when AddSuffixes is True; '' when the library has no name. }
function TarnelCpuProcessorName(AddSuffixes: Boolean): AnsiString;

implementation

type
  TTextBuffer = array[0..TarnelCpuTextSize - 1] of AnsiChar;

{ The text up to the first NUL, or the whole buffer where the text filled it. }
function TextOf(const Buffer: TTextBuffer): AnsiString;
var
  Length: Integer;
begin
  Length := 0;
  while (Length < TarnelCpuTextSize) and (Buffer[Length] <> #0) do
    Inc(Length);
  SetString(Result, PAnsiChar(@Buffer[0]), Length);
end;

function TarnelCpuVendor: AnsiString;
var
  Buffer: TTextBuffer;
begin
  CPU_GetVendor(@Buffer[0], TarnelCpuTextSize);
  Result := TextOf(Buffer);
end;

function TarnelCpuProcessorName(AddSuffixes: Boolean): AnsiString;
var
  Buffer: TTextBuffer;
begin
  if CPU_GetProcessorName(@Buffer[0], TarnelCpuTextSize, Ord(AddSuffixes)) = 1 then
    Result := TextOf(Buffer)
  else
    Result := '';
end;

end.
