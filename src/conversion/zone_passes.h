// Moving the disk zone by zone from the input layout into the output layout.
#pragma once

#include <cstdint>
#include <cstdio>

#include "../geometry/geometry.h"
#include "disk_header.h"
#include "image_files.h"

// Everything a run owns, lent to the passes. One instance lives for the run;
// its block buffers are reused for every track.
struct ConversionRun {
    ImageFile input;
    ImageFile output;
    DiskHeader header;
    int diskType = 0;
    ZoneOffsets inputOffset;
    ZoneOffsets outputOffset;
    std::FILE* report = stdout;
    // Bytes that reads past the end of the input could not supply, by zone.
    uint32_t missingBytes[ZoneCount] = {};
    unsigned char block[2][BlockBufferSize];  // block 0 and block 1 of a track
};

// Converts one zone; false after an I/O error (already reported) or an interrupt.
bool ConvertForwardZone(ConversionRun& run, int zone);  // zones 0-7
bool ConvertReverseZone(ConversionRun& run, int zone);  // zones 8-15

// Walks a zone's alt-track row the way the passes do: upwards from entry 0
// for forward zones, downwards from entry 11 for reverse zones, one entry
// compared per track, so a row out of order is matched only in part.
struct AltTrackCursor {
    int index;
    int step;
};
AltTrackCursor StartAltTracks(int zone);
// True when `track` is the zone's next alt track; the cursor then moves on.
bool TakeAltTrack(AltTrackCursor& cursor, const DiskHeader& header, int zone, uint32_t track);

void PrintAltTrack(std::FILE* report, int zone, uint32_t track);
