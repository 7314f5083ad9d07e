/*
 * Turns a disk header into runs of stored and alt tracks, and tracks into chunks that map one
 * layout onto the other. DescribeLayout sets the offsets, then appends the runs zone by zone; the
 * functions that measure reads and the chunk builder work from those runs alone. The builder takes
 * tracks through Add until one does not fit, and Finish then works out the ranges and pieces.
 */
#include "model/layout/disk_layout.h"

#include <algorithm>

namespace trackfold {

namespace {

// Walks zone `zone` the way the disk is converted: its tracks in the zone's
// direction, one alt-track entry compared per track, so that a row out of
// order or leaving the zone is taken only in part. Alt tracks leave the start
// block and the stored offset where they are.
void DescribeZone(const DiskHeader& header, int zone, DiskLayout& layout)
{
    const bool forward = IsForwardZone(zone);
    const int altStep = forward ? 1 : -1;
    int altIndex = forward ? 0 : ZoneAltTracks - 1;
    uint32_t startBlock = StartBlock[layout.diskType][zone];
    uint32_t storedOffset = static_cast<uint32_t>(layout.storedOffset[RevDiskTypeZones[layout.diskType][zone]]);
    TrackRun* current = nullptr;
    for (uint32_t step = 0; step < ZoneTracks[zone]; ++step) {
        const uint32_t track = forward ? step : ZoneTracks[zone] - 1 - step;
        // An entry that is never met holds back those after it: in a forward row 5, 3, 9, track 5
        // is taken, but 3 has already gone by, so 9 stays a stored track too.
        const bool alt = altIndex >= 0 && altIndex < ZoneAltTracks &&
                         AltTrackEntry(header, zone, altIndex) == track;
        if (alt)
            altIndex += altStep;
        if (!current || current->alt != alt) {
            current = &layout.runs[layout.runCount++];
            *current = TrackRun{static_cast<int8_t>(zone), alt, static_cast<uint16_t>(track), 0,
                                static_cast<uint16_t>(startBlock), storedOffset};
        }
        ++current->trackCount;
        if (!alt) {
            // Only stored tracks alternate, so a run after alt tracks carries on from the last
            // stored one.
            startBlock ^= 1;
            storedOffset += ZoneTrackSize(zone);
        }
    }
}

}  // namespace

void DescribeLayout(const DiskHeader& header, DiskLayout& layout)
{
    layout.diskType = DiskType(header);
    ComputeStoredOffsets(layout.diskType, layout.storedOffset);
    ComputeFullOffsets(layout.fullOffset);
    // DescribeZone appends at runCount and reads the disk type and stored offsets, so all are set
    // before the loop.
    layout.runCount = 0;
    for (int zone = 0; zone < ZoneCount; ++zone)
        DescribeZone(header, zone, layout);
}

uint32_t StoredZoneEnd(const DiskLayout& layout, int zone)
{
    uint32_t end = 0;
    for (int r = 0; r < layout.runCount; ++r) {
        const TrackRun& run = layout.runs[r];
        if (run.zone == zone && !run.alt && run.storedOffset + run.trackCount * ZoneTrackSize(zone) > end)
            end = run.storedOffset + run.trackCount * ZoneTrackSize(zone);
    }
    return end;
}

uint64_t StoredBytesRead(const DiskLayout& layout)
{
    uint64_t end = 0;
    for (int zone = 0; zone < ZoneCount; ++zone)
        end = std::max<uint64_t>(end, StoredZoneEnd(layout, zone));
    return end;
}

int ZoneReadingPast(const DiskLayout& layout, uint64_t size)
{
    for (int position = ZoneCount - 1; position >= 0; --position) {
        const int zone = static_cast<int>(DiskTypeZones[layout.diskType][position]);
        if (StoredZoneEnd(layout, zone) > size)
            return zone;
    }
    return -1;
}

bool ChunkBuilder::Add(const TrackRun& run, uint32_t index)
{
    const uint32_t used = static_cast<uint32_t>(trackCount) * ZoneTrackSize(run.zone);
    // In zone 15, 55 tracks of 19040 bytes take 1047200 bytes; one more would pass ChunkLimit.
    if (trackCount == MaxChunkTracks || used + ZoneTrackSize(run.zone) > ChunkLimit)
        return false;
    tracks[trackCount++] = Track{&run, index};
    return true;
}

void ChunkBuilder::Finish()
{
    // Needs at least one track, and all from one zone; WalkLayout sees to both by flushing at a
    // zone change and skipping an empty builder.
    const TrackRun& first = *tracks[0].run;
    const int zone = first.zone;
    const uint32_t trackSize = ZoneTrackSize(zone);
    const uint32_t blockSize = ZoneBlockSize(zone);
    const bool forward = IsForwardZone(zone);
    chunk.zone = zone;
    chunk.size = static_cast<uint32_t>(trackCount) * trackSize;
    chunk.storedSize = 0;
    chunk.storedOffset = 0;
    for (int t = 0; t < trackCount; ++t) {
        if (tracks[t].run->alt)
            continue;
        // A size of 0 marks the first stored track; later ones follow it without a gap, so only
        // the size grows.
        if (chunk.storedSize == 0)
            chunk.storedOffset = tracks[t].run->storedOffset + tracks[t].index * trackSize;
        chunk.storedSize += trackSize;
    }
    // Reverse zones add tracks from the highest down, so the last one added begins the full range.
    const Track& lowest = forward ? tracks[0] : tracks[trackCount - 1];
    chunk.fullOffset = FullTrackOffset(layout, zone, RunTrack(*lowest.run, lowest.index));

    // In full-track order: the tracks as stored upwards, or reversed.
    chunk.pieceCount = 0;
    for (int k = 0; k < trackCount; ++k) {
        const Track& track = forward ? tracks[k] : tracks[trackCount - 1 - k];
        const TrackRun& run = *track.run;
        if (run.alt) {
            chunk.pieces[chunk.pieceCount++] = ChunkPiece{ZeroPiece, trackSize};
            continue;
        }
        const uint32_t at = run.storedOffset + track.index * trackSize - chunk.storedOffset;
        // With startBlock 1, index 1 gives 0 and is copied whole, while index 2 gives 1 and has
        // its blocks swapped.
        if ((run.startBlock ^ (track.index & 1)) == 0) {
            chunk.pieces[chunk.pieceCount++] = ChunkPiece{at, trackSize};
        } else {
            chunk.pieces[chunk.pieceCount++] = ChunkPiece{at + blockSize, blockSize};
            chunk.pieces[chunk.pieceCount++] = ChunkPiece{at, blockSize};
        }
    }
    trackCount = 0;
}

}  // namespace trackfold
