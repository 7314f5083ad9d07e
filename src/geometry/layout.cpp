/*
 * Computes where each zone starts by adding up the sizes of those before it, printing each offset
 * if a report stream is given. Input offsets are indexed by place in the stored image, output
 * offsets by zone number.
 */
#include "geometry.h"

void ComputeInputOffsets(int diskType, ZoneOffsets& offsets, std::FILE* report)
{
    offsets[0] = 0;
    for (int p = 1; p < ZoneCount; ++p) {
        const int zone = static_cast<int>(DiskTypeZones[diskType][p - 1]);
        // Only stored tracks take room in the input; the output counts all of ZoneTracks.
        offsets[p] = offsets[p - 1] + static_cast<int32_t>(ZoneTrackSize(zone) * ZoneStoredTracks(zone));
        if (report)
            std::fprintf(report, "Input Offset %d: %x\n", p, static_cast<unsigned>(offsets[p]));
    }
}

void ComputeOutputOffsets(ZoneOffsets& offsets, std::FILE* report)
{
    offsets[0] = 0;
    for (int z = 1; z < ZoneCount; ++z) {
        offsets[z] = offsets[z - 1] + static_cast<int32_t>(ZoneTrackSize(z - 1) * ZoneTracks[z - 1]);
        if (report)
            std::fprintf(report, "Output Offset %d: %x\n", z, static_cast<unsigned>(offsets[z]));
    }
}
