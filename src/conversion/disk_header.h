// The disk header: the first bytes of the input image, which are also the
// start of zone 0's first stored track.
#pragma once

#include <cstdint>

#include "../geometry/geometry.h"
#include "image_files.h"

constexpr uint32_t DiskTypeByte = 5;        // low four bits; the high four are ignored
constexpr uint32_t AltTrackTableByte = 32;  // 16 rows of 12 track numbers

struct DiskHeader {
    unsigned char bytes[HeaderSize];
};

// Reads HeaderSize bytes from the start of `input`. An image too short to hold
// them is refused with a message; nothing is printed on success.
bool ReadDiskHeader(ImageFile& input, DiskHeader& header);

// Disk type as stored: 0-15, of which only 0-6 name a row of the tables.
inline int DiskType(const DiskHeader& header) { return header.bytes[DiskTypeByte] & 0x0F; }

// Entry `index` (0-11) of zone `zone`'s alt-track row: a track number within the zone.
inline uint8_t AltTrackEntry(const DiskHeader& header, int zone, int index)
{
    return header.bytes[AltTrackTableByte + ZoneAltTracks * zone + index];
}

// A header both passes follow in full: a disk type with a row in the tables,
// and every alt-track row strictly ascending within its zone.
bool IsSoundDiskHeader(const DiskHeader& header);

void PrintDiskType(const DiskHeader& header, std::FILE* report);
