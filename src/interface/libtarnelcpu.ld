/* Added to GNU ld's default script for libtarnelcpu.so (-T with INSERT: the
   default script stays, these statements go into it).

   The first export call runs the detection pass, which reads the library's
   constants: the vendor strings it compares leaf 0's vendor with, the name
   rows, the text of the names. By default they sit in a read-only segment of
   their own, after the code, which nothing before the first call touches, so
   that call took a page fault there. Here they follow the tables that the
   dynamic loader reads while it loads the library (symbols, hash table,
   relocations), in the first segment: read-only like them and not
   executable, on pages the loader has just read in. (A read fault on a mapped
   file also maps the mapping's neighbouring pages that are in memory, so the
   whole segment is present after the loader's first read.) The segment of
   its own disappears and the file is a page smaller. */
SECTIONS
{
  .rodata   : { *(.rodata .rodata.* .gnu.linkonce.r.*) }
  /* Only the start-up files' end marker, four bytes, which would otherwise
     keep a segment after the code alive on its own. */
  .eh_frame : ONLY_IF_RO { KEEP (*(.eh_frame)) *(.eh_frame.*) }
}
INSERT AFTER .relr.dyn;
