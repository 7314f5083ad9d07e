// The disk header: the first bytes of the stored-track image, which are also
// the start of zone 0's first stored track.
#pragma once

#include <cstdint>

#include "model/geometry/geometry.h"

namespace trackfold {

// Where the header keeps its fields, in bytes from its start.
constexpr uint32_t DiskTypeOffset = 5;        // the byte whose low four bits are the disk type
constexpr uint32_t AltTrackTableOffset = 32;  // 16 rows of 12 track numbers

static_assert(AltTrackTableOffset + ZoneCount * ZoneAltTracks <= HeaderSize,
              "the alt-track table lies inside the header");

struct DiskHeader {
    unsigned char bytes[HeaderSize];
};

// Disk type as stored, the low four bits of its byte: 0-15, of which only
// 0-6 name a row of the tables.
inline int DiskType(const DiskHeader& header) { return header.bytes[DiskTypeOffset] & 0x0F; }

// Entry `index` (0-11) of zone `zone`'s alt-track row: a track number within the zone.
inline uint8_t AltTrackEntry(const DiskHeader& header, int zone, int index)
{
    return header.bytes[AltTrackTableOffset + ZoneAltTracks * zone + index];
}

}  // namespace trackfold
