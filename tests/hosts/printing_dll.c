/* A TarnelCpu.dll that prints to standard output while it is loaded and
 * unloaded, as a careless build might: the scripted stand-in's exports
 * (tests/bindings/scripted_library.c) with the real ordinals, and an entry
 * point that writes to the standard output handle when it is loaded and
 * when it is unloaded. tarnelcpu.exe's report must stay what it is whatever
 * it prints. (What a DLL prints through the shared msvcrt.dll, which the
 * process started before the DLL came and which holds the handle it found
 * then, no program can keep apart.) */
#include <windows.h>

static void Print(const char* text, DWORD size) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, size, &written, NULL);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  static const char kLoaded[] = "{\"no\":1}\r\n";
  static const char kUnloaded[] = "goodbye";
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) Print(kLoaded, sizeof kLoaded - 1);
  if (reason == DLL_PROCESS_DETACH) Print(kUnloaded, sizeof kUnloaded - 1);
  return TRUE;
}
