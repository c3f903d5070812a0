/* Added to GNU ld's default script for TarnelCpu.dll (-T with INSERT: the
   default script stays, this statement goes into it).

   The first export call runs the detection pass, which reads the DLL's
   constants: the vendor strings it compares leaf 0's vendor with, the name
   rows, the text of the names, the machine's function table. By default
   they are a section of their own, .rdata, whose page nothing before the
   first call touches, so that call took a page fault there. Here they follow
   the export directory in one read-only section, on the page that the loader
   reads while it binds a program's imports to the exports, or while
   GetProcAddress finds one. The section keeps the name .edata, which is how
   ld finds the export directory for the optional header: the directory comes
   first, at the start of the section, and its size in the header covers the
   constants too (no export lies in that range, so none reads as forwarded).
   The image has a section and a page fewer. */
SECTIONS
{
  .edata BLOCK(__section_alignment__) : { *(.edata) *(.rdata) *(SORT(.rdata$*)) }
}
INSERT BEFORE .rdata;
