/* A DLL whose entry point refuses DLL_PROCESS_ATTACH, as a DLL does when it
 * cannot start; LoadLibraryA must then fail with ERROR_DLL_INIT_FAILED.
 * Never shipped, only loaded by exercise_exe.c under check_loader.py. */

/* An address in the data, so that the DLL has a base relocation, as every
 * DLL the loader places must. */
static const char refusal[] = "refused";
const char* const refusalText = refusal;

int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
  (void)instance;
  (void)reserved;
  return reason != 1 && refusalText[0] != '\0'; /* FALSE for DLL_PROCESS_ATTACH */
}
