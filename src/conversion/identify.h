// What an image is: its layout, told by its size, and its header, found
// where that layout keeps it. Works on any source of bytes, a file or memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layout/disk_layout.h"

namespace trackfold {

// Bytes of an image, however they are held.
struct ImageSource {
    // Reads `size` bytes at `offset` into `data`; false when they cannot be
    // had (an error, or the image ends).
    bool (*read)(void* context, uint64_t offset, unsigned char* data, size_t size);
    void* context;
    uint64_t size;
};

enum class Search { Found, NotFound, ReadError };

// The header of a full-track image lies at the start of zone 0's first stored
// track, which is track k when zone 0's first k tracks are alt tracks: the
// first k (0-12) whose bytes form a sound header whose zone 0 row begins with
// exactly the tracks 0 to k-1.
Search FindFullImageHeader(const ImageSource& image, DiskHeader& header);

// The first alt track of a full-track image, in conversion order, that holds
// a byte other than zero; its bytes would have no place in the stored-track
// layout. Each track is read through `scratch` in pieces of `scratchSize`
// bytes: a whole track at once for a file, a little at a time for a library
// call, whose stack may be small.
Search FindAltTrackData(const ImageSource& image, const DiskLayout& layout, unsigned char* scratch,
                        size_t scratchSize, int& zone, uint32_t& track);

enum class ImageLayout { Unknown, Stored, Full };

struct ImageIdentity {
    ImageLayout layout = ImageLayout::Unknown;
    bool hasHeader = false;       // found where the layout keeps it
    DiskHeader header = {};
    bool sound = false;           // a disk type of 0-6 and strictly ascending alt-track rows
    bool altTracksBlank = false;  // full layout with a sound header: no alt track holds data
};

// A size of StoredImageSize is the stored-track layout, FullImageSize the
// full-track layout, any other unknown. False only on a read error.
// `scratch` is as for FindAltTrackData.
bool IdentifyImage(const ImageSource& image, unsigned char* scratch, size_t scratchSize, ImageIdentity& identity);

// A full-track image that trackfold must not take for a stored-track one.
bool IsFullTrackImage(const ImageSource& image);

}  // namespace trackfold
