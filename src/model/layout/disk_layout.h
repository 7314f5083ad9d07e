// The layout of the disk as data: for one header, where every track of every
// zone lies in the stored-track layout and in the full-track layout. Both
// directions execute this one description: folding moves each stored run
// from its stored range to its full range and writes alt runs as zeros;
// unfolding moves each stored run back and skips the alt runs.
#pragma once

#include <cstdint>

#include "model/geometry/geometry.h"
#include "model/layout/disk_header.h"

namespace trackfold {

// Consecutive tracks of one zone, in the order the stored-track layout holds
// them: either all stored tracks, one contiguous range in each layout, or all
// alt tracks, zeros in the full-track layout and absent from the stored one.
struct TrackRun {
    // Narrow fields: a layout lives on the stack of every library call, which
    // must fit a thread with the smallest stack the system allows.
    int8_t zone;
    bool alt;
    uint16_t firstTrack;    // in stored order: the run's lowest track upwards, its highest downwards
    uint16_t trackCount;
    uint16_t startBlock;    // stored runs: the block the first track holds first; it alternates from there
    uint32_t storedOffset;  // stored runs: where the first track begins in the stored-track layout
};
static_assert(sizeof(TrackRun) == 12, "a run packs into 12 bytes");

// A zone has at most 12 alt runs, with a stored run before, between and after them.
constexpr int MaxTrackRuns = ZoneCount * (2 * ZoneAltTracks + 1);

struct DiskLayout {
    int diskType;
    ZoneOffsets storedOffset;  // the stored-track layout, by position in the stored image
    ZoneOffsets fullOffset;    // the full-track layout, by zone
    int runCount;
    TrackRun runs[MaxTrackRuns];  // zones 0 to 15, each zone's runs in the order it is converted
};

// Describes the disk of `header`, whose disk type must be 0-6. A zone follows
// its alt-track row only while the row moves in the zone's direction inside
// the zone (upwards from entry 0 in forward zones, downwards from entry 11 in
// reverse zones); every entry not taken gives the zone one more stored track,
// which lies on in the data after the zone's own.
void DescribeLayout(const DiskHeader& header, DiskLayout& layout);

// Where zone `zone`'s reads of the stored-track image end: after its own
// stored tracks, and after one more track for every alt-track entry the zone
// did not take. Only the last zone of a sound header ends at StoredImageSize.
uint32_t StoredZoneEnd(const DiskLayout& layout, int zone);

// The bytes of the stored-track image that the layout reads: StoredImageSize
// for a sound header, more when a zone reads on past the image's end.
uint64_t StoredBytesRead(const DiskLayout& layout);

// The zone whose reads run furthest into the stored-track image past its
// `size` bytes, counted from the image's end, or -1 when an image of `size`
// bytes (at least StoredImageSize) holds every byte the layout reads: a zone
// that takes fewer alt tracks than its row names reads on into the zone after
// it in the image, and the last one past the image's end.
int ZoneReadingPast(const DiskLayout& layout, uint64_t size);

// Track `index` of `run`, counted in stored order.
constexpr uint32_t RunTrack(const TrackRun& run, uint32_t index)
{
    return IsForwardZone(run.zone) ? run.firstTrack + index : run.firstTrack - index;
}

inline uint32_t FullTrackOffset(const DiskLayout& layout, int zone, uint32_t track)
{
    return static_cast<uint32_t>(layout.fullOffset[zone]) + track * ZoneTrackSize(zone);
}

// The layout moves in chunks: consecutive tracks of one zone, at most
// ChunkLimit bytes of the full layout, so that memory stays fixed whatever
// the image. A chunk is one range of each layout; its alt tracks, if it
// takes any, are zeros in the full range and nothing in the stored one.
constexpr uint32_t ChunkLimit = 1024 * 1024;
constexpr uint32_t SmallestTrackSize = ZoneTrackSize(15);
constexpr int MaxChunkTracks = static_cast<int>(ChunkLimit / SmallestTrackSize);
constexpr int MaxChunkPieces = 2 * MaxChunkTracks;

static_assert(ChunkLimit >= TrackBufferSize, "a chunk holds at least one track of every zone");
static_assert(SmallestTrackSize == 19040 && SmallestTrackSize <= ZoneTrackSize(7),
              "zone 15 has the smallest tracks");

// Marks a piece of zeros: an alt track.
constexpr uint32_t ZeroPiece = 0xFFFFFFFF;

// `length` bytes of the chunk's full range, which lie at `storedPos` within
// its stored range, or are zeros.
struct ChunkPiece {
    uint32_t storedPos;
    uint32_t length;
};

// The pieces, taken in order, tile the full range; a stored track that
// begins with block 1 is two pieces, its blocks swapped.
struct Chunk {
    int zone;
    uint32_t storedOffset;
    uint32_t storedSize;
    uint32_t fullOffset;
    uint32_t size;
    int pieceCount;
    ChunkPiece pieces[MaxChunkPieces];
};

// Builds a chunk track by track, in stored order.
struct ChunkBuilder {
    const DiskLayout& layout;
    Chunk& chunk;
    int trackCount = 0;
    struct Track {
        const TrackRun* run;
        uint32_t index;
    } tracks[MaxChunkTracks];

    // False when track `index` of `run` does not fit: the chunk is then to
    // be finished and begun anew.
    bool Add(const TrackRun& run, uint32_t index);
    // Completes `chunk` from the tracks added and empties the builder.
    void Finish();
};

// Whether a chunk holds the alt tracks of its zone as zeros (folding writes
// them) or stored tracks only (unfolding has no place for them).
enum class AltTracks { InChunks, Apart };

// Visits the layout in conversion order: `onAlt(run)` for every alt run and
// `onChunk(chunk)` for every chunk. With AltTracks::InChunks, a chunk runs on
// through the alt tracks of its zone and holds them as zeros; otherwise a
// chunk holds stored tracks only. Stops at the first visit that returns
// false, and returns false then.
template <typename AltVisit, typename ChunkVisit>
bool WalkLayout(const DiskLayout& layout, AltTracks alt, AltVisit onAlt, ChunkVisit onChunk)
{
    const bool altInChunks = alt == AltTracks::InChunks;
    Chunk chunk;
    ChunkBuilder builder{layout, chunk, 0, {}};
    auto flush = [&]() {
        if (builder.trackCount == 0)
            return true;
        builder.Finish();
        return static_cast<bool>(onChunk(static_cast<const Chunk&>(chunk)));
    };
    for (int r = 0; r < layout.runCount; ++r) {
        const TrackRun& run = layout.runs[r];
        if (r > 0 && run.zone != layout.runs[r - 1].zone && !flush())
            return false;
        if (run.alt) {
            if ((!altInChunks && !flush()) || !onAlt(run))
                return false;
            if (!altInChunks)
                continue;
        }
        for (uint32_t index = 0; index < run.trackCount; ++index)
            if (!builder.Add(run, index) && (!flush() || !builder.Add(run, index)))
                return false;
    }
    return flush();
}

}  // namespace trackfold
