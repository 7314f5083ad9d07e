#include "zone_passes.h"

#include <cstring>

AltTrackCursor StartAltTracks(int zone)
{
    return IsForwardZone(zone) ? AltTrackCursor{0, 1} : AltTrackCursor{ZoneAltTracks - 1, -1};
}

bool TakeAltTrack(AltTrackCursor& cursor, const DiskHeader& header, int zone, uint32_t track)
{
    if (cursor.index < 0 || cursor.index >= ZoneAltTracks)
        return false;
    if (AltTrackEntry(header, zone, cursor.index) != track)
        return false;
    cursor.index += cursor.step;
    return true;
}

void PrintAltTrack(std::FILE* report, int zone, uint32_t track)
{
    std::fprintf(report, "Alt Track, Zone %d Track %x\n", zone, static_cast<unsigned>(track));
}

namespace {

// A stored track holds its start block first; startBlock then flips for the
// next stored track.
bool ReadStoredTrack(ConversionRun& run, int zone, uint32_t& startBlock)
{
    const uint32_t size = ZoneBlockSize(zone);
    uint32_t& missing = run.missingBytes[zone];
    if (!ReadImageBlock(run.input, run.block[startBlock], size, missing) ||
        !ReadImageBlock(run.input, run.block[1 - startBlock], size, missing))
        return false;
    startBlock = 1 - startBlock;
    return true;
}

void BlankAltTrack(ConversionRun& run, int zone)
{
    const uint32_t size = ZoneBlockSize(zone);
    std::memset(run.block[0], 0, size);
    std::memset(run.block[1], 0, size);
}

bool WriteTrack(ConversionRun& run, int zone)
{
    const uint32_t size = ZoneBlockSize(zone);
    return WriteImageBlock(run.output, run.block[0], size) &&
           WriteImageBlock(run.output, run.block[1], size);
}

// Fills the block buffers with track `track`: zeros for an alt track, else
// the next stored track of the input.
bool LoadTrack(ConversionRun& run, int zone, uint32_t track, AltTrackCursor& alt,
               uint32_t& startBlock)
{
    if (!TakeAltTrack(alt, run.header, zone, track))
        return ReadStoredTrack(run, zone, startBlock);
    BlankAltTrack(run, zone);
    PrintAltTrack(run.report, zone, track);
    return true;
}

}  // namespace

// Forward zones are stored upwards, so tracks are read and written in step
// and the output needs one seek for the whole zone.
bool ConvertForwardZone(ConversionRun& run, int zone)
{
    if (!SeekImage(run.input, StoredZoneOffset(run, zone)) ||
        !SeekImage(run.output, run.outputOffset[zone]))
        return false;
    uint32_t startBlock = StartBlock[run.diskType][zone];
    AltTrackCursor alt = StartAltTracks(zone);
    for (uint32_t track = 0; track < ZoneTracks[zone]; ++track) {
        if (InterruptSignal() != 0 || !LoadTrack(run, zone, track, alt, startBlock) ||
            !WriteTrack(run, zone))
            return false;
    }
    return true;
}

// Reverse zones are stored downwards: the input is read in order while each
// track is written at its own place, highest first.
bool ConvertReverseZone(ConversionRun& run, int zone)
{
    if (!SeekImage(run.input, StoredZoneOffset(run, zone)))
        return false;
    uint32_t startBlock = StartBlock[run.diskType][zone];
    AltTrackCursor alt = StartAltTracks(zone);
    for (uint32_t track = ZoneTracks[zone]; track-- > 0;) {
        if (InterruptSignal() != 0 || !LoadTrack(run, zone, track, alt, startBlock) ||
            !SeekImage(run.output, FullTrackOffset(run, zone, track)) || !WriteTrack(run, zone))
            return false;
    }
    return true;
}
