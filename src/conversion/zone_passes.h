// Moving the disk zone by zone from the input layout into the output layout.
#pragma once

#include <cstdint>
#include <cstdio>

#include "../geometry/geometry.h"
#include "conversion_run.h"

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
