/*
 * Accepts a header only if its disk type is known and each zone's alt-track row ascends inside the
 * zone.
 */
#include "disk_header.h"

namespace trackfold {

bool IsSoundDiskHeader(const DiskHeader& header)
{
    if (DiskType(header) >= DiskTypeCount)
        return false;
    for (int zone = 0; zone < ZoneCount; ++zone) {
        for (int k = 0; k < ZoneAltTracks; ++k) {
            const uint32_t entry = AltTrackEntry(header, zone, k);
            // Equal neighbours fail too, so no track is listed twice.
            if (entry >= ZoneTracks[zone] || (k > 0 && entry <= AltTrackEntry(header, zone, k - 1)))
                return false;
        }
    }
    return true;
}

}  // namespace trackfold
