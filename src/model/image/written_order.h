// The image a conversion writes, in its own byte order. The conversion
// visits the disk zone by zone in the order of the layout it reads, and a
// zone stored downwards from its highest track comes out from its end: the
// bytes it writes are in order only within a chunk. A hash of the image
// needs them from its first byte to its last; this walks the same chunks
// in that order, so that what is hashed is what the conversion writes.
#pragma once

#include <cstdint>

#include "model/image/judge.h"
#include "model/layout/disk_layout.h"

namespace trackfold {

// A chunk is at most ChunkLimit bytes of one zone, and ends early only at
// the zone's end: every zone begins at most one chunk that is not full.
constexpr int MaxChunks = ZoneCount + static_cast<int>(FullImageSize / (ChunkLimit - TrackBufferSize)) + 1;

// Where `chunk` lies in the image `direction` writes. Folding writes the
// full range, unfolding the stored range.
inline uint32_t WrittenOffset(const Chunk& chunk, Direction direction)
{
    return direction == Direction::Fold ? chunk.fullOffset : chunk.storedOffset;
}

inline uint32_t WrittenSize(const Chunk& chunk, Direction direction)
{
    return direction == Direction::Fold ? chunk.size : chunk.storedSize;
}

// The chunks of the conversion, by their place in WalkLayout's order (with
// AltTracks::InChunks, as the conversion walks), sorted by where they lie in
// the image written. Chunks that write nothing (alt tracks only, when
// unfolding) are left out.
struct WrittenOrder {
    int count = 0;
    uint16_t ordinals[MaxChunks];
};

// False when the layout has more chunks than MaxChunks, which no header does.
bool OrderChunks(const DiskLayout& layout, Direction direction, WrittenOrder& order);

// Calls onChunk(chunk) for every chunk that writes bytes, in the order of
// the image written. Each chunk is found by walking the layout again: a
// walk costs far less than the bytes of one chunk, and needs no memory for
// the chunks that wait. Stops at the first visit that returns false, and
// returns false then.
template <typename ChunkVisit>
bool WalkWritten(const DiskLayout& layout, Direction direction, ChunkVisit onChunk)
{
    WrittenOrder order;
    if (!OrderChunks(layout, direction, order))
        return false;
    for (int k = 0; k < order.count; ++k) {
        int ordinal = 0;
        bool visited = true;
        WalkLayout(
            layout, AltTracks::InChunks, [](const TrackRun&) { return true; },
            [&](const Chunk& chunk) {
                if (ordinal++ != order.ordinals[k])
                    return true;
                visited = onChunk(chunk);
                return false;
            });
        if (!visited)
            return false;
    }
    return true;
}

}  // namespace trackfold
