// The way back: moving a full-track image zone by zone into the stored-track
// layout. Each pass mirrors the zone pass of the same zones.
#pragma once

#include <cstdint>

#include "conversion_run.h"

// Finds the disk header in a full-track image: at the start of zone 0's
// first stored track, which is track k when zone 0's first k tracks are alt
// tracks. Takes the first k (0-12) whose bytes form a sound header whose zone
// 0 row begins with exactly the tracks 0 to k-1.
bool FindFullImageHeader(ConversionRun& run);

// The stored-track layout has no place for an alt track's bytes: refuses,
// naming the track, an image whose alt tracks are not all zeros.
bool CheckAltTracksBlank(ConversionRun& run);

// Unfolds one zone; false after an I/O error (already reported) or an interrupt.
bool UnfoldForwardZone(ConversionRun& run, int zone);  // zones 0-7
bool UnfoldReverseZone(ConversionRun& run, int zone);  // zones 8-15
