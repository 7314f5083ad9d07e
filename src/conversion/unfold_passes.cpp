/*
 * Turns a full-track image back into stored tracks by dropping the alt tracks and putting the
 * blocks of the remaining ones back in stored order. FindFullImageHeader has to succeed first,
 * because it fills run.header and run.diskType, which the other steps read. CheckAltTracksBlank
 * then tells whether dropping the alt tracks would lose data. The two zone passes share the block
 * buffers in `run` and seek for themselves, so they do not depend on where an earlier step left
 * the files.
 */
#include "unfold_passes.h"

#include "zone_passes.h"

namespace {

// A full track is block 0, then block 1.
bool ReadFullTrack(ConversionRun& run, int zone)
{
    const uint32_t size = ZoneBlockSize(zone);
    uint32_t& missing = run.missingBytes[zone];
    return ReadImageBlock(run.input, run.block[0], size, missing) &&
           ReadImageBlock(run.input, run.block[1], size, missing);
}

// A stored track holds its start block first; startBlock then flips for the
// next stored track.
bool WriteStoredTrack(ConversionRun& run, int zone, uint32_t& startBlock)
{
    // With startBlock 1 the track goes out as block 1, block 0, and the next one as 0, 1. The flip
    // waits until both writes have succeeded.
    const uint32_t size = ZoneBlockSize(zone);
    if (!WriteImageBlock(run.output, run.block[startBlock], size) ||
        !WriteImageBlock(run.output, run.block[1 - startBlock], size))
        return false;
    startBlock = 1 - startBlock;
    return true;
}

bool IsBlank(const unsigned char* bytes, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// Row 0, 1, 5 fits only count 2: entries 0 and 1 match, and entry 2 is not 2. If it were 2, track
// 2 would be an alt track too and the header would lie further on. At count 12 the row has no
// further entry, so the first test stops the read past its end.
bool BeginsWithTracks(const DiskHeader& header, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
        if (AltTrackEntry(header, 0, static_cast<int>(k)) != k)
            return false;
    return count == ZoneAltTracks || AltTrackEntry(header, 0, static_cast<int>(count)) != count;
}

}  // namespace

bool FindFullImageHeader(ConversionRun& run)
{
    // The bound is inclusive: if all 12 alt tracks come first, the header is at track 12.
    for (uint32_t track = 0; track <= ZoneAltTracks; ++track) {
        if (!SeekImage(run.input, FullTrackOffset(run, 0, track)))
            return false;
        // A local count keeps bytes missed while probing out of run.missingBytes.
        uint32_t missing = 0;
        if (!ReadImageBlock(run.input, run.header.bytes, HeaderSize, missing))
            return false;
        if (IsSoundDiskHeader(run.header) && BeginsWithTracks(run.header, track)) {
            run.diskType = DiskType(run.header);
            return true;
        }
    }
    ReportError(run.input.path,
                "no sound disk header at the start of tracks 0 to %d of zone 0 "
                "(a disk type of 0 to %d and strictly ascending alt-track rows within their zones)",
                ZoneAltTracks, DiskTypeCount - 1);
    return false;
}

bool CheckAltTracksBlank(ConversionRun& run)
{
    for (int zone = 0; zone < ZoneCount; ++zone) {
        for (int k = 0; k < ZoneAltTracks; ++k) {
            const uint32_t track = AltTrackEntry(run.header, zone, k);
            // Alt tracks are scattered over the zone, so each needs its own seek.
            if (!SeekImage(run.input, FullTrackOffset(run, zone, track)) || !ReadFullTrack(run, zone))
                return false;
            if (!IsBlank(run.block[0], ZoneBlockSize(zone)) || !IsBlank(run.block[1], ZoneBlockSize(zone))) {
                ReportError(run.input.path,
                            "alt track, zone %d track %x, holds data that the stored-track "
                            "layout has no place for",
                            zone, static_cast<unsigned>(track));
                return false;
            }
        }
    }
    return true;
}

// Forward zones: the full image is read in order, alt tracks included, and
// the stored tracks follow one another in the output.
bool UnfoldForwardZone(ConversionRun& run, int zone)
{
    if (!SeekImage(run.input, run.outputOffset[zone]) ||
        !SeekImage(run.output, StoredZoneOffset(run, zone)))
        return false;
    uint32_t startBlock = StartBlock[run.diskType][zone];
    AltTrackCursor alt = StartAltTracks(zone);
    for (uint32_t track = 0; track < ZoneTracks[zone]; ++track) {
        // The track is read even if it proves to be an alt track, because that moves the input on
        // to the next one. An interrupt returns false without a message.
        if (InterruptSignal() != 0 || !ReadFullTrack(run, zone))
            return false;
        // Alt tracks do not flip startBlock; the alternation runs over stored tracks only.
        if (TakeAltTrack(alt, run.header, zone, track))
            PrintAltTrack(run.report, zone, track);
        else if (!WriteStoredTrack(run, zone, startBlock))
            return false;
    }
    return true;
}

// Reverse zones: each stored track is fetched from its own place, highest
// first, while the output is written in order.
bool UnfoldReverseZone(ConversionRun& run, int zone)
{
    if (!SeekImage(run.output, StoredZoneOffset(run, zone)))
        return false;
    uint32_t startBlock = StartBlock[run.diskType][zone];
    AltTrackCursor alt = StartAltTracks(zone);
    // The test comes before the decrement, so the unsigned counter runs from the last track down
    // to 0 and stops.
    for (uint32_t track = ZoneTracks[zone]; track-- > 0;) {
        if (InterruptSignal() != 0)
            return false;
        // An alt track can be skipped unread here, since each stored track seeks to its own place.
        if (TakeAltTrack(alt, run.header, zone, track)) {
            PrintAltTrack(run.report, zone, track);
            continue;
        }
        if (!SeekImage(run.input, FullTrackOffset(run, zone, track)) || !ReadFullTrack(run, zone) ||
            !WriteStoredTrack(run, zone, startBlock))
            return false;
    }
    return true;
}
