/*
 * Reads the header from the start of an image and decides whether its disk type and alt-track rows
 * fit the geometry tables.
 */
#include "disk_header.h"

bool ReadDiskHeader(ImageFile& input, DiskHeader& header)
{
    if (!SeekImage(input, 0))
        return false;
    const size_t got = std::fread(header.bytes, 1, HeaderSize, input.stream);
    if (got == HeaderSize)
        return true;
    // A short read without a stream error means that the file ended.
    if (std::ferror(input.stream))
        ReportSystemError(input.path, "cannot read the disk header");
    else
        ReportError(input.path, "too short to be a disk image: %u of the %u header bytes",
                    static_cast<unsigned>(got), static_cast<unsigned>(HeaderSize));
    return false;
}

bool IsSoundDiskHeader(const DiskHeader& header)
{
    if (DiskType(header) >= DiskTypeCount)
        return false;
    for (int zone = 0; zone < ZoneCount; ++zone) {
        for (int k = 0; k < ZoneAltTracks; ++k) {
            const uint32_t entry = AltTrackEntry(header, zone, k);
            // Track numbers must lie inside the zone and rise: a row beginning 3, 7, 7 fails at k
            // = 2, since 7 <= 7.
            if (entry >= ZoneTracks[zone] || (k > 0 && entry <= AltTrackEntry(header, zone, k - 1)))
                return false;
        }
    }
    return true;
}

void PrintDiskType(const DiskHeader& header, std::FILE* report)
{
    std::fprintf(report, "Disk Type = %d\n", DiskType(header));
}
