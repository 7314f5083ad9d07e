// The disk header: the first bytes of the stored-track image, which are also
// the start of zone 0's first stored track.
#pragma once

#include <cstdint>

#include "model/geometry/geometry.h"

namespace trackfold {

constexpr uint32_t DiskTypeByte = 5;        // low four bits; the high four are ignored
constexpr uint32_t AltTrackTableByte = 32;  // 16 rows of 12 track numbers

static_assert(AltTrackTableByte + ZoneCount * ZoneAltTracks <= HeaderSize,
              "the alt-track table lies inside the header");

struct DiskHeader {
    unsigned char bytes[HeaderSize];
};

// Disk type as stored: 0-15, of which only 0-6 name a row of the tables.
inline int DiskType(const DiskHeader& header) { return header.bytes[DiskTypeByte] & 0x0F; }

// Entry `index` (0-11) of zone `zone`'s alt-track row: a track number within the zone.
inline uint8_t AltTrackEntry(const DiskHeader& header, int zone, int index)
{
    return header.bytes[AltTrackTableByte + ZoneAltTracks * zone + index];
}

}  // namespace trackfold
