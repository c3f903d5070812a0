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
   its own disappears and the file is a page smaller.

   And the functions that a first call runs come first in the code, in the
   order it runs them, so that they share as few cache lines and pages as they
   can (each function has a section of its own, -ffunction-sections); the
   speed's code and the rest follow. A function missing from the list costs
   only its place, not the link. */
SECTIONS
{
  .rodata   : { *(.rodata .rodata.* .gnu.linkonce.r.*) }
  /* Only the start-up files' end marker, four bytes, which would otherwise
     keep a segment after the code alive on its own. */
  .eh_frame : ONLY_IF_RO { KEEP (*(.eh_frame)) *(.eh_frame.*) }
}
INSERT AFTER .relr.dyn;

SECTIONS
{
  .text : {
    *(.text.CPU_*)                                                         /* every export */
    *(.text._ZN6tarnel*DetectOnce*)                                        /* the once-guard */
    *(.text._ZN6tarnel*ActiveMachine*)
    *(.text._ZN6tarnel6Detect*)                                            /* the pass */
    *(.text._ZN6tarnel*IdBitChangeable* .text._ZN6tarnel*AcBitChangeable*) /* EFLAGS tests */
    *(.text._ZN6tarnel*5Cpuid*)                                            /* the machine's, then the instruction */
    *(.text._ZN6tarnel*ReadsExtendedLeaves* .text._ZN6tarnel*FindVendor*)  /* the vendor row */
    *(.text._ZN6tarnel*BoundedCopy* .text._ZN6tarnel*EqualsIgnoringCase*)
    *(.text._ZN6tarnel*LookupProcessorName* .text._ZN6tarnel*BoundedFormat*) /* names without a brand string */
    *(.text._ZN6tarnel*GetProcessorName* .text._ZN6tarnel*GetVendor*)      /* the name and vendor exports */
    *(.text .text.*)
  }
}
INSERT BEFORE .text;
