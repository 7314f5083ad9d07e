/*
 * Walks the layout once and keeps, for each chunk that writes bytes, its ordinal in that walk,
 * sorted by its offset in the image written, so that WalkWritten can find the chunks again in that
 * order.
 */
#include "model/image/written_order.h"

namespace trackfold {

static_assert(MaxChunks < 65536, "a chunk's place fits its ordinal");

bool OrderChunks(const DiskLayout& layout, Direction direction, WrittenOrder& order)
{
    order.count = 0;
    uint32_t offsets[MaxChunks];
    int ordinal = 0;
    const bool fits = WalkLayout(
        layout, AltTracks::InChunks, [](const TrackRun&) { return true; },
        [&](const Chunk& chunk) {
            // Counted before the size test: a chunk left out still uses up an ordinal, as it does
            // in WalkWritten's own count.
            const int at = ordinal++;
            if (WrittenSize(chunk, direction) == 0)
                return true;
            if (order.count == MaxChunks)
                return false;
            // Insertion in place: a few dozen chunks, mostly in order already.
            const uint32_t offset = WrittenOffset(chunk, direction);
            int i = order.count++;
            for (; i > 0 && offsets[i - 1] > offset; --i) {
                offsets[i] = offsets[i - 1];
                order.ordinals[i] = order.ordinals[i - 1];
            }
            offsets[i] = offset;
            order.ordinals[i] = static_cast<uint16_t>(at);
            return true;
        });
    return fits;
}

}  // namespace trackfold
