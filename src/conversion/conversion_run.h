// The state of one run of either direction, and the phases both directions
// share: opening the input, and writing the output safely.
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
    ZoneOffsets inputOffset;   // the stored-track layout, by input position
    ZoneOffsets outputOffset;  // the full-track layout, by zone
    std::FILE* report = stdout;
    // Bytes that reads past the end of the input could not supply, by zone.
    uint32_t missingBytes[ZoneCount] = {};
    unsigned char block[2][BlockBufferSize];  // block 0 and block 1 of a track
};

// Where zone `zone` begins in the stored-track layout.
inline int32_t StoredZoneOffset(const ConversionRun& run, int zone)
{
    return run.inputOffset[RevDiskTypeZones[run.diskType][zone]];
}

// Where track `track` of zone `zone` begins in the full-track layout.
inline int32_t FullTrackOffset(const ConversionRun& run, int zone, uint32_t track)
{
    return run.outputOffset[zone] + static_cast<int32_t>(track * ZoneTrackSize(zone));
}

// Opens the input and makes sure the output path does not name it.
bool OpenRunInput(ConversionRun& run, const char* inputPath, const char* outputPath);

// Prints the disk type and both offset tables, as every run reports them.
void ComputeOffsets(ConversionRun& run);

// One zone's pass; false after an I/O error (already reported) or an interrupt.
using ZonePass = bool (*)(ConversionRun& run, int zone);

// Creates the output, runs `forward` over zones 0-7 and then `reverse` over
// zones 8-15, and finishes the output: an unfinished one is removed, an
// interrupt ends the process by its signal, and an input that ran out early
// is reported. Returns the exit status.
int WriteRunOutput(ConversionRun& run, const char* outputPath, ZonePass forward, ZonePass reverse);
