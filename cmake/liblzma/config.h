/* liblzma's configuration for the builds that carry it in themselves
 * (cmake/archive-libraries.cmake), 64-bit Windows with mingw-w64 and
 * WebAssembly with Emscripten: its decoders alone, as libarchive reads 7z
 * (LZMA, LZMA2, the branch filters, delta) and xz streams with them; every
 * check an xz stream may carry; one thread, as libarchive asks for no more. */
#ifndef TRACKFOLD_LIBLZMA_CONFIG_H
#define TRACKFOLD_LIBLZMA_CONFIG_H

#define PACKAGE_NAME "XZ Utils"
#define PACKAGE_URL "https://tukaani.org/xz/"

#define HAVE_CHECK_CRC32 1
#define HAVE_CHECK_CRC64 1
#define HAVE_CHECK_SHA256 1

#define HAVE_DECODERS 1
#define HAVE_DECODER_LZMA1 1
#define HAVE_DECODER_LZMA2 1
#define HAVE_DECODER_X86 1
#define HAVE_DECODER_POWERPC 1
#define HAVE_DECODER_IA64 1
#define HAVE_DECODER_ARM 1
#define HAVE_DECODER_ARMTHUMB 1
#define HAVE_DECODER_ARM64 1
#define HAVE_DECODER_SPARC 1
#define HAVE_DECODER_DELTA 1
#define HAVE_LZIP_DECODER 1

#define HAVE_STDBOOL_H 1
#define HAVE__BOOL 1
#define HAVE_STDINT_H 1
#define HAVE_INTTYPES_H 1
#define HAVE___BUILTIN_BSWAPXX 1
#define HAVE___BUILTIN_ASSUME_ALIGNED 1
#define TUKLIB_SYMBOL_PREFIX lzma_

/* Both are little-endian; x86-64 reads a word at any address. */
#if defined(__x86_64__)
#define TUKLIB_FAST_UNALIGNED_ACCESS 1
#endif

#endif
