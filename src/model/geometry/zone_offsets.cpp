/*
 * Finds where each zone begins in either image by summing the sizes of the zones before it.
 */
#include "model/geometry/geometry.h"

namespace trackfold {

void ComputeStoredOffsets(int diskType, ZoneOffsets& offsets)
{
    offsets[0] = 0;
    for (int p = 1; p < ZoneCount; ++p) {
        const int zone = static_cast<int>(DiskTypeZones[diskType][p - 1]);
        // Alt tracks take no room here: zone 0 adds 146 of its 158 tracks.
        offsets[p] = offsets[p - 1] + static_cast<int32_t>(ZoneTrackSize(zone) * ZoneStoredTracks(zone));
    }
}

void ComputeFullOffsets(ZoneOffsets& offsets)
{
    offsets[0] = 0;
    for (int z = 1; z < ZoneCount; ++z)
        offsets[z] = offsets[z - 1] + static_cast<int32_t>(ZoneTrackSize(z - 1) * ZoneTracks[z - 1]);
}

}  // namespace trackfold
