/* Added to ld's default script for TarnelCpu.dll and tarnelcpu.exe. Their
   entry points are their own (DllMain, the tool's), with no C runtime
   start-up code before them, so a static constructor would never run: the
   link fails instead. An empty list is its two end markers, -1 and 0, one
   pointer each: the link defines __tarnel_pointer_bytes (4 for 32-bit
   Windows, 8 for 64-bit). (A static destructor or a thread-local variable
   fails already: they need atexit or emutls, which neither image links.) */
ASSERT(___DTOR_LIST__ - ___CTOR_LIST__ == 2 * __tarnel_pointer_bytes,
       "a static constructor, which nothing would run in an image without a C runtime")
