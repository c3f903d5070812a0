// The Windows entry point, and the image's own: the DLL links no C runtime
// start-up code, so the loader calls this directly. Loading and unloading
// examine nothing; the first export call does. Declared without the Windows
// headers, which the library core never includes; the types are those of the
// Win32 entry point.
extern "C" int __stdcall DllMain(void* /*instance*/, unsigned long /*reason*/, void* /*reserved*/) {
  return 1;  // TRUE, for every reason
}
