/* Included before every source of the static Windows library. On 32-bit
 * Windows, Microsoft's linker and lld-link, under their default /SAFESEH,
 * refuse an object that does not declare itself safe for structured
 * exception handling: bit 0 of its absolute symbol @feat.00. MSVC and
 * clang-cl write it; GCC does not, so each object of ours gets one here. Its
 * code installs no exception handler, which is what the bit says. */
#if defined(__i386__) && defined(__GNUC__)
__asm__(".def @feat.00; .scl 3; .type 0; .endef\n\t.set @feat.00, 1");
#endif
