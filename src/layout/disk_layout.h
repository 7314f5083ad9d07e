// The layout of the disk as data: for one header, where every track of every
// zone lies in the stored-track layout and in the full-track layout. Both
// directions execute this one description: folding moves each stored run
// from its stored range to its full range and writes alt runs as zeros;
// unfolding moves each stored run back and skips the alt runs.
#pragma once

#include <cstdint>

#include "geometry/geometry.h"
#include "layout/disk_header.h"

namespace trackfold {

// Consecutive tracks of one zone, in the order the stored-track layout holds
// them: either all stored tracks, one contiguous range in each layout, or all
// alt tracks, zeros in the full-track layout and absent from the stored one.
struct TrackRun {
    int zone;
    bool alt;
    uint32_t firstTrack;    // in stored order: the run's lowest track upwards, its highest downwards
    uint32_t trackCount;
    uint32_t startBlock;    // stored runs: the block the first track holds first; it alternates from there
    uint32_t storedOffset;  // stored runs: where the first track begins in the stored-track layout
};

// A zone has at most 12 alt runs, with a stored run before, between and after them.
constexpr int MaxTrackRuns = ZoneCount * (2 * ZoneAltTracks + 1);

struct DiskLayout {
    int diskType;
    ZoneOffsets inputOffset;   // the stored-track layout, by input position
    ZoneOffsets outputOffset;  // the full-track layout, by zone
    int runCount;
    TrackRun runs[MaxTrackRuns];  // zones 0 to 15, each zone's runs in the order it is converted
};

// Describes the disk of `header`, whose disk type must be 0-6. A zone follows
// its alt-track row only while the row moves in the zone's direction inside
// the zone (upwards from entry 0 in forward zones, downwards from entry 11 in
// reverse zones); every entry not taken gives the zone one more stored track,
// which lies on in the data after the zone's own.
void DescribeLayout(const DiskHeader& header, DiskLayout& layout);

// Track `index` of `run`, counted in stored order.
constexpr uint32_t RunTrack(const TrackRun& run, uint32_t index)
{
    return IsForwardZone(run.zone) ? run.firstTrack + index : run.firstTrack - index;
}

inline uint32_t FullTrackOffset(const DiskLayout& layout, int zone, uint32_t track)
{
    return static_cast<uint32_t>(layout.outputOffset[zone]) + track * ZoneTrackSize(zone);
}

// Where a stored run (or its part from track `index` on) begins in the full
// layout when taken as one range: at its lowest track.
inline uint32_t FullRangeOffset(const DiskLayout& layout, const TrackRun& run, uint32_t index,
                                uint32_t count)
{
    const uint32_t lowest = IsForwardZone(run.zone) ? RunTrack(run, index) : RunTrack(run, index + count - 1);
    return FullTrackOffset(layout, run.zone, lowest);
}

// Stored runs move in chunks of whole tracks of at most ChunkLimit bytes, so
// that memory stays fixed whatever the image.
constexpr uint32_t ChunkLimit = 1024 * 1024;
constexpr uint32_t SmallestTrackSize = ZoneTrackSize(15);
constexpr uint32_t ChunkTracks(int zone) { return ChunkLimit / ZoneTrackSize(zone); }
constexpr int MaxChunkPieces = 2 * static_cast<int>(ChunkLimit / SmallestTrackSize);

static_assert(ChunkLimit >= 2 * BlockBufferSize, "a chunk holds at least one track of every zone");
static_assert(SmallestTrackSize == 19040 && SmallestTrackSize <= ZoneTrackSize(7),
              "zone 15 has the smallest tracks");

// `length` bytes that lie at `storedPos` within a chunk's stored range.
struct ChunkPiece {
    uint32_t storedPos;
    uint32_t length;
};

// Consecutive tracks of a stored run: one range of `size` bytes in each
// layout. The pieces, taken in order, tile the full range; a track whose
// stored form begins with block 1 is two pieces, its blocks swapped.
struct Chunk {
    int zone;
    uint32_t storedOffset;
    uint32_t fullOffset;
    uint32_t size;
    int pieceCount;
    ChunkPiece pieces[MaxChunkPieces];
};

// Describes tracks [index, index + count) of stored run `run`.
void DescribeChunk(const DiskLayout& layout, const TrackRun& run, uint32_t index, uint32_t count,
                   Chunk& chunk);

// Visits the layout in conversion order: `onAlt(run)` for every alt run,
// `onChunk(chunk)` for every chunk of every stored run. Stops at the first
// visit that returns false, and returns false then.
template <typename AltVisit, typename ChunkVisit>
bool WalkLayout(const DiskLayout& layout, AltVisit onAlt, ChunkVisit onChunk)
{
    Chunk chunk;
    for (int r = 0; r < layout.runCount; ++r) {
        const TrackRun& run = layout.runs[r];
        if (run.alt) {
            if (!onAlt(run))
                return false;
            continue;
        }
        const uint32_t step = ChunkTracks(run.zone);
        for (uint32_t index = 0; index < run.trackCount; index += step) {
            const uint32_t count = run.trackCount - index < step ? run.trackCount - index : step;
            DescribeChunk(layout, run, index, count, chunk);
            if (!onChunk(static_cast<const Chunk&>(chunk)))
                return false;
        }
    }
    return true;
}

}  // namespace trackfold
