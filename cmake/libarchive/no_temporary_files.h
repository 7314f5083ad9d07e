/* Read before libarchive's archive_util.c on Windows, and only there. Its
 * __archive_mktemp, which only libarchive's writers call (none is built
 * here: cmake/archive-libraries.cmake), names a temporary file through the
 * CryptoAPI of advapi32.dll, which would be the one DLL the programs import
 * for it. Here that name cannot be had, and the call fails as it would
 * where the CryptoAPI refuses, so that the programs import only what they
 * did: kernel32, msvcrt and bcrypt. */
#include <windows.h>
#include <wincrypt.h>
#undef CryptAcquireContext
#define CryptAcquireContext(provider, container, name, type, flags) \
    ((void)(provider), SetLastError(ERROR_NOT_SUPPORTED), FALSE)
#define CryptGenRandom(provider, length, buffer) ((void)(provider), (void)(buffer), FALSE)
#define CryptReleaseContext(provider, flags) ((void)(provider), TRUE)
