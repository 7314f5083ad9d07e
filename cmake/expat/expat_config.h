/* expat's settings where this project builds it (the Windows programs and
   the page), as Debian builds it for Linux: DTD and namespace support, 1024
   bytes of context kept around the parse position, and its hash salt from
   the system's random source (rand_s on Windows, the browser's
   crypto.getRandomValues in the page). */
#ifndef EXPAT_CONFIG_H
#define EXPAT_CONFIG_H 1

#define BYTEORDER 1234
#define XML_CONTEXT_BYTES 1024
#define XML_DTD 1
#define XML_NS 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#ifdef __EMSCRIPTEN__
/* Emscripten's C library declares getrandom but gives getentropy alone. */
#include <unistd.h>
#define HAVE_ARC4RANDOM_BUF 1
#define arc4random_buf(buffer, size) ((void)getentropy((buffer), (size)))
#endif

#endif
