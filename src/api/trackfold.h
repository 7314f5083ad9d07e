/*
 * trackfold: convert the image of a zoned disk between its stored-track
 * layout (64,931,840 bytes) and its full-track layout (70,627,520 bytes), in
 * memory.
 *
 * Every function works on buffers that the caller owns and never writes past
 * the sizes it is given. Nothing here allocates, does I/O, keeps state or
 * throws: any number of threads may call it at once. Every function returns
 * a status, 0 for success; trackfold_strerror() says what any other means.
 * No call needs more than 8 KiB of stack: each works on a thread of the
 * smallest stack the system allows (PTHREAD_STACK_MIN, 16 KiB on Linux) and
 * in WebAssembly's default stack.
 *
 *     trackfold_info info;
 *     if (trackfold_identify(image, size, &info) == 0 && info.layout == TRACKFOLD_LAYOUT_STORED)
 *         status = trackfold_fold(image, size, full, TRACKFOLD_FULL_SIZE);
 */
#ifndef TRACKFOLD_H
#define TRACKFOLD_H

#include <stddef.h>
#include <stdint.h>

#include "trackfold_version.h" /* TRACKFOLD_VERSION_MAJOR, _MINOR, _PATCH, _NUMBER, _STRING */

#if defined(_WIN32) && !defined(TRACKFOLD_STATIC)
#  ifdef TRACKFOLD_BUILDING
#    define TRACKFOLD_API __declspec(dllexport)
#  else
#    define TRACKFOLD_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define TRACKFOLD_API __attribute__((visibility("default")))
#else
#  define TRACKFOLD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library that was loaded, to compare with the header's. */
TRACKFOLD_API unsigned trackfold_version_number(void);
TRACKFOLD_API const char* trackfold_version_string(void); /* as TRACKFOLD_VERSION_STRING: "MAJOR.MINOR.PATCH" */

#define TRACKFOLD_STORED_SIZE 64931840u /* a complete stored-track image */
#define TRACKFOLD_FULL_SIZE   70627520u /* a full-track image, always */
#define TRACKFOLD_HEADER_SIZE 232u      /* the disk header that begins a stored-track image */
#define TRACKFOLD_REPORT_SIZE 8192u     /* room for the longest report, its NUL included */

enum trackfold_status {
    TRACKFOLD_OK = 0,
    /* Folded in full, but the stored image was shorter than the tracks it
       must supply: the bytes it lacked are zeros in the full image. */
    TRACKFOLD_SHORT_INPUT = 1,
    TRACKFOLD_NULL_POINTER = 2,           /* a pointer argument was NULL */
    TRACKFOLD_HEADER_TOO_SHORT = 3,       /* fewer than TRACKFOLD_HEADER_SIZE bytes */
    TRACKFOLD_UNKNOWN_DISK_TYPE = 4,      /* the header names a disk type above 6 */
    TRACKFOLD_OUTPUT_TOO_SMALL = 5,       /* the output buffer cannot hold the image */
    TRACKFOLD_FULL_TOO_SHORT = 6,         /* a full-track image of fewer than TRACKFOLD_FULL_SIZE bytes */
    TRACKFOLD_NO_SOUND_HEADER = 7,        /* no sound header where a full-track image keeps it */
    TRACKFOLD_ALT_TRACK_DATA = 8,         /* an alt track holds data the stored layout has no place for */
    TRACKFOLD_ALREADY_FULL = 9,           /* folding an image that is already in the full-track layout */
    /* Since 1.2: the input and the output ranges, as their sizes give them,
       share bytes; nothing was written. */
    TRACKFOLD_OVERLAPPING_BUFFERS = 10,
    /* Since 1.5: longer than a stored-track image and not of the full-track
       size, with no sound disk header at its start (and not exactly as long
       as its layout reads, as an image padded by its owner is): no disk
       image (a zip archive, say); nothing was written. Since 1.7.0 also a
       file shorter than a stored-track image whose header is not sound, in
       either direction: padding it would not make it a disk image. */
    TRACKFOLD_NOT_A_DISK_IMAGE = 11,
    /* Added after 1.6.0: neither layout's size, and it reads as either: a sound
       header at its start, zeros wherever a full-track image has alt tracks,
       and nothing but zeros past a stored-track image's end (a stored-track
       image of a nearly blank disk, padded or cut, or a full-track image the
       same). Cut or pad it to the size of the layout meant; nothing was
       written. */
    TRACKFOLD_LAYOUT_UNCLEAR = 12,
    /* Since 1.8.0, of the hash calls: the hash library cannot give one of
       the four hashes (OpenSSL in FIPS mode refuses MD5);
       trackfold_hashes.failure names the algorithm and why. No hash is
       given, none empty or wrong. */
    TRACKFOLD_HASH_UNAVAILABLE = 13,
    /* Since 1.8.0, of trackfold_hash_read: the caller's read function
       failed; no hash is given. */
    TRACKFOLD_READ_FAILED = 14,
    /* Since 1.11.0, of trackfold_read_stream: the stream goes on past
       TRACKFOLD_FULL_SIZE bytes (a damaged archive, or one made to fill
       memory); nothing more was read. */
    TRACKFOLD_STREAM_TOO_LONG = 15,
    /* Since 1.3: not a status, but one past the last, for loops over them;
       it grows when a status is added. */
    TRACKFOLD_STATUS_COUNT
};

enum trackfold_layout {
    TRACKFOLD_LAYOUT_UNKNOWN = 0,
    TRACKFOLD_LAYOUT_STORED = 1,
    TRACKFOLD_LAYOUT_FULL = 2
};

typedef struct trackfold_info {
    int layout;           /* enum trackfold_layout, from the size alone */
    int disk_type;        /* 0-15 as the header holds it; -1 when no header was found */
    int sound;            /* 1: disk type 0-6 and every alt row strictly ascending within its zone */
    int alt_tracks_blank; /* full layout, or neither layout's size read as a full-track image (as
                             far as it reaches): 1 when every alt track holds only zeros */
    uint8_t alt_tracks[16][12]; /* the header's alt-track table, zone by zone; zeros without a header */
} trackfold_info;

/* Says what `image` is. Its layout comes from its size: TRACKFOLD_STORED_SIZE
   bytes are the stored-track layout, TRACKFOLD_FULL_SIZE the full-track
   layout, anything else unknown. The header is read where that layout keeps
   it: the first bytes of a stored-track image; in a full-track image the
   start of zone 0's first stored track, the first of its tracks 0-12 that
   holds a sound header whose zone 0 row names exactly the tracks before it.
   Of a size of neither layout, the header is the one trackfold_fold judges
   by: a full-track image's when the alt tracks say it is one (padded or
   cut), alt_tracks_blank then 1. An unknown layout is no error: `info` says
   so. */
TRACKFOLD_API int trackfold_identify(const void* image, size_t size, trackfold_info* info);

/* Writes the full-track image of the stored-track image `stored` into `full`
   (at least TRACKFOLD_FULL_SIZE bytes). A stored image shorter than the
   tracks it must supply is still folded, with zeros for what it lacks, and
   TRACKFOLD_SHORT_INPUT is returned. A full-track image is refused
   (TRACKFOLD_ALREADY_FULL), as `trackfold` refuses it. A buffer longer than
   TRACKFOLD_STORED_SIZE (other than TRACKFOLD_FULL_SIZE) is folded from its
   first bytes when they begin with a sound disk header, or when it is
   exactly as long as its layout reads, and refused otherwise
   (TRACKFOLD_NOT_A_DISK_IMAGE). Of any size but the two layouts', the alt
   tracks decide, read where a full-track image keeps them: all zero, it is
   a full-track image with bytes appended or cut short, and refused
   (TRACKFOLD_ALREADY_FULL); where its first bytes are also a sound header
   and its bytes from TRACKFOLD_STORED_SIZE to TRACKFOLD_FULL_SIZE hold no
   data, it reads as either layout (TRACKFOLD_LAYOUT_UNCLEAR). Since 1.10.0,
   the same holds of TRACKFOLD_STORED_SIZE bytes: a full-track image cut to
   that size is refused, and one that reads as either layout is folded as its
   size says (TRACKFOLD_OK, as always; trackfold warns, and
   trackfold_identify sets `alt_tracks_blank`). The two ranges
   [stored, stored + stored_size) and [full, full + full_size) must not
   overlap (TRACKFOLD_OVERLAPPING_BUFFERS). */
TRACKFOLD_API int trackfold_fold(const void* stored, size_t stored_size, void* full, size_t full_size);

/* Writes the stored-track image (TRACKFOLD_STORED_SIZE bytes) of the
   full-track image `full` into `stored`. Refuses, writing nothing, what
   cannot go back without loss: an image too short, one with no sound header,
   one whose alt tracks hold data, and one longer than TRACKFOLD_FULL_SIZE
   that reads as either layout (TRACKFOLD_LAYOUT_UNCLEAR, as trackfold_fold
   says). Of exactly TRACKFOLD_FULL_SIZE bytes, one that reads as either is
   unfolded as its size says (trackunfold warns); one whose alt tracks hold
   data, with a sound header at its start and zeros from
   TRACKFOLD_STORED_SIZE on, is a stored-track image padded
   (TRACKFOLD_ALT_TRACK_DATA, which trackfold_explain names so). Folding the
   result gives `full` again. */
TRACKFOLD_API int trackfold_unfold(const void* full, size_t full_size, void* stored, size_t stored_size);

/* Writes into `text` (`capacity` bytes; TRACKFOLD_REPORT_SIZE always
   suffice) the report that `trackfold` prints for the stored-track image
   whose header is `header`: the disk type, the zone offsets of both layouts
   and the alt tracks, a line each, ending in a NUL. `*length`, when not
   NULL, gets the report's length without the NUL. */
TRACKFOLD_API int trackfold_report(const void* header, size_t header_size, char* text, size_t capacity,
                                   size_t* length);

/* Since 1.2: judges a stored-track image from its first bytes and its size
   alone, before it is read: `header` holds the first `header_size` bytes of
   an image of `image_size` bytes. Returns TRACKFOLD_HEADER_TOO_SHORT,
   TRACKFOLD_UNKNOWN_DISK_TYPE, TRACKFOLD_NOT_A_DISK_IMAGE (as for
   trackfold_fold), TRACKFOLD_SHORT_INPUT when the image lacks
   bytes its layout reads (as `trackfold` refuses it), or TRACKFOLD_OK; then
   `*read_size` is how many bytes from its start folding reads:
   TRACKFOLD_STORED_SIZE for a sound header, more when an alt-track row makes
   a zone read on. Bytes past that need not be read.
   What 232 bytes cannot show: an image of TRACKFOLD_FULL_SIZE bytes may be
   a full-track image whose header lies further in, so it is refused
   (TRACKFOLD_ALREADY_FULL), as trackfold refuses any file of that size; of
   an image of neither layout's size only the alt tracks tell a full-track
   image padded or cut from a stored-track one, so it is judged as a
   stored-track image, and trackfold_fold, given it whole, may still refuse
   it (TRACKFOLD_ALREADY_FULL, TRACKFOLD_LAYOUT_UNCLEAR). */
TRACKFOLD_API int trackfold_fold_size(const void* header, size_t header_size, uint64_t image_size,
                                      size_t* read_size);

/* Since 1.2: writes into `text` (`capacity` bytes, TRACKFOLD_MESSAGE_SIZE
   always suffice; always NUL-terminated) what the programs print after
   "PROGRAM: NAME: " when they refuse an image for `status`, a status that
   trackfold_fold, trackfold_unfold or trackfold_fold_size returned for it,
   figures included: "unknown disk type 7 (byte 5 of the header); known
   types are 0 to 6". `image` holds the first `available` bytes of the image,
   which has `image_size` bytes in all; the header is enough for every status
   but TRACKFOLD_ALT_TRACK_DATA, which needs the whole full-track image. A
   status that says nothing of the image gets trackfold_strerror's sentence. */
#define TRACKFOLD_MESSAGE_SIZE 256u
TRACKFOLD_API int trackfold_explain(int status, const void* image, size_t available, uint64_t image_size,
                                    char* text, size_t capacity);

/* Since 1.2: what trackfold_identify says of an image of `image_size`
   bytes, from its first `header_size` bytes alone, so that a caller need not
   hold the rest: all of it for a stored-track image (only its header is
   read); for a full-track image only its layout, as its header lies further
   in (trackfold_identify tells the rest from the whole image). Since 1.3:
   returns TRACKFOLD_HEADER_TOO_SHORT, with the layout filled in and
   disk_type -1, when a stored-track image is given fewer than
   TRACKFOLD_HEADER_SIZE bytes. */
TRACKFOLD_API int trackfold_identify_header(const void* header, size_t header_size, uint64_t image_size,
                                            trackfold_info* info);

/* Since 1.8.0: the remedy of a refusal that padding cures. `status`,
   `image`, `available` and `image_size` as for trackfold_explain; writes
   into `*pad_size` the size that padding the image with zeros to makes it
   convert (an image with a sound header too short for the tracks its layout
   reads: TRACKFOLD_SHORT_INPUT; a full-track image cut short, given to
   trackfold_unfold: TRACKFOLD_FULL_TOO_SHORT), or 0 when padding would not
   help, as for a blank header of TRACKFOLD_STORED_SIZE bytes, or the image
   does not give that status. */
TRACKFOLD_API int trackfold_pad_size(int status, const void* image, size_t available, uint64_t image_size,
                                     uint64_t* pad_size);

/* Since 1.8.0: the hashes of an image in both layouts, as the lists of
   disk images give them (size, CRC32, MD5, SHA-1, SHA-256): of the image as
   it is, and, where it converts, of the image trackfold or trackunfold
   would write of it, byte for byte, without writing it. Which program
   converts it, and whether, is what trackfold_identify and `trackinfo`
   judge from the image's size and content.

   Unlike the calls above, these hash through the system's hash library
   (OpenSSL's libcrypto and zlib; on Windows CNG and zlib), which allocates
   its own contexts, and need up to 48 KiB of stack. */
typedef struct trackfold_hash_values {
    uint64_t size;
    uint32_t crc32;     /* as zlib, zip and PNG compute it */
    uint8_t md5[16];
    uint8_t sha1[20];
    uint8_t sha256[32];
} trackfold_hash_values;

typedef struct trackfold_hashes {
    int layout;                  /* enum trackfold_layout of the image, from its size alone */
    trackfold_hash_values image; /* the image as it is */
    int converts;                /* 1 when it converts: `converted` holds the hashes of the result */
    int converted_layout;        /* the layout it converts into; TRACKFOLD_LAYOUT_UNKNOWN when it does not */
    int verdict;                 /* TRACKFOLD_OK when it converts, or why not (a status that
                                    trackfold_explain puts in words) */
    trackfold_hash_values converted; /* zeros when it does not convert */
    char failure[TRACKFOLD_MESSAGE_SIZE]; /* TRACKFOLD_HASH_UNAVAILABLE: the algorithm and why; else "" */
} trackfold_hashes;

/* Hashes the `size` bytes at `image` and, where it converts, the image it
   converts into, filling `hashes`. Returns TRACKFOLD_OK (whether or not it
   converts: `hashes->converts` says), TRACKFOLD_NULL_POINTER or
   TRACKFOLD_HASH_UNAVAILABLE. */
TRACKFOLD_API int trackfold_hash(const void* image, size_t size, trackfold_hashes* hashes);

/* Reads `size` bytes of the image at `offset` into `data`; returns 0 when
   it read them all, anything else when it could not. */
typedef int (*trackfold_read_function)(void* context, uint64_t offset, void* data, size_t size);

/* The same hashes of an image of `image_size` bytes that the caller holds
   elsewhere (a file, a stream it can seek), read through `read` in pieces of
   at most 16 KiB into a buffer of the library's: the caller needs no buffer
   the size of the image. The image's bytes are read twice, in two orders,
   as each layout's hashes need its own bytes first to last: once in the
   image's order, then in the order of the converted image, whose zones and
   tracks lie in another order (a zone stored downwards comes out from its
   end), so that one pass in either order could only hash both from a copy
   of the whole image. Returns as trackfold_hash, or TRACKFOLD_READ_FAILED
   when `read` fails; an image that changes between the reads gets hashes
   of two images, so the caller that cannot rule that out checks that it
   did not (as the programs check the file's time stamps). */
TRACKFOLD_API int trackfold_hash_read(trackfold_read_function read, void* context, uint64_t image_size,
                                      trackfold_hashes* hashes);

/* Gives up to `size` bytes of the caller's stream, front to back, into
   `data`: the number given, 0 at its end, or a negative number when it
   cannot read. A pipe, a socket, or a member of an archive that the
   caller's own archive library inflates (libarchive's archive_read_data,
   zlib's gzread): the library opens no archive itself, so that it stays
   free of I/O and of any archive library, and each caller keeps the one
   it has. */
typedef long long (*trackfold_stream_function)(void* context, void* data, size_t size);

/* Since 1.11.0. Reads the whole image of a stream into the caller's
   `buffer` of `capacity` bytes, `*size` then its length, so that
   trackfold_fold, trackfold_unfold, trackfold_identify and trackfold_hash
   take it as any image held in memory. No stream holds an image longer
   than the full-track layout: one that goes on past TRACKFOLD_FULL_SIZE
   bytes is read no further (TRACKFOLD_STREAM_TOO_LONG), however large the
   buffer, so a buffer of TRACKFOLD_FULL_SIZE bytes takes every image. Returns TRACKFOLD_OK,
   TRACKFOLD_NULL_POINTER, TRACKFOLD_READ_FAILED (the stream function
   failed), TRACKFOLD_OUTPUT_TOO_SMALL (the stream holds more than a
   smaller `capacity`) or TRACKFOLD_STREAM_TOO_LONG; `*size` is what was
   read in every case. */
TRACKFOLD_API int trackfold_read_stream(trackfold_stream_function read, void* context, void* buffer,
                                        size_t capacity, uint64_t* size);

/* A sentence that says what `status` means; never NULL. */
TRACKFOLD_API const char* trackfold_strerror(int status);

#ifdef __cplusplus
}
#endif

#endif /* TRACKFOLD_H */
