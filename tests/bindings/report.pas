{ Prints what the TarnelCpu unit gives, one "key=value" line per export
  result: numbers in decimal, texts as "x:" and each byte in two hexadecimal
  digits (so that every byte shows as it came). }
program Report;

{$MODE DELPHI}

uses
  SysUtils, TarnelCpu;

function Hex(const Text: AnsiString): AnsiString;
var
  I: Integer;
begin
  Result := 'x:';
  for I := 1 to Length(Text) do
    Result := Result + LowerCase(IntToHex(Ord(Text[I]), 2));
end;

begin
  WriteLn('CPU_GetVendor=', Hex(TarnelCpuVendor));
  WriteLn('CPU_GetProcessorSignature=', CPU_GetProcessorSignature);
  WriteLn('CPU_GetProcessorType=', CPU_GetProcessorType);
  WriteLn('CPU_GetProcessorFamily=', CPU_GetProcessorFamily);
  WriteLn('CPU_GetProcessorModel=', CPU_GetProcessorModel);
  WriteLn('CPU_GetProcessorStepping=', CPU_GetProcessorStepping);
  WriteLn('CPU_GetProcessorFeatures=', CPU_GetProcessorFeatures);
  WriteLn('CPU_GetMMXSupport=', CPU_GetMMXSupport);
  WriteLn('CPU_Get3DNowSupport=', CPU_Get3DNowSupport);
  WriteLn('CPU_GetProcessorName=', Hex(TarnelCpuProcessorName(False)));
  WriteLn('CPU_GetProcessorNameWithSuffixes=', Hex(TarnelCpuProcessorName(True)));
  WriteLn('CPU_GetProcessorSpeed=', CPU_GetProcessorSpeed);
end.
