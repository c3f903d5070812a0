/* Added to ld's default script for the programs on this runtime. Their
   _start calls FreestandingMain at once and runs no static constructor, so
   a program that has one fails to link instead of running without it. (A
   static destructor fails already: it needs __cxa_atexit, which nothing
   here defines.) */
ASSERT(__init_array_end == __init_array_start, "a static constructor, which nothing would run in a program on the freestanding runtime")
