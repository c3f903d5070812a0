/* Added to ld's default script for TarnelCpu.dll. The DLL's entry point is
   DllMain itself, with no C runtime start-up code before it, so a static
   constructor would never run: the link fails instead. An empty list is its
   two end markers, -1 and 0, 4 bytes each. (A static destructor or a
   thread-local variable fails already: they need atexit or emutls, which the
   DLL does not link.) */
ASSERT(___DTOR_LIST__ - ___CTOR_LIST__ == 8, "TarnelCpu.dll: a static constructor, which nothing would run")
