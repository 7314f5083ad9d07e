/*
 * Feeds a hash set either the image as it stands or the image a conversion would produce, without
 * writing the latter anywhere. Both ways end in HashRange, which takes bytes from memory or
 * through the buffer; the caller begins and finishes the set.
 */
#include "hashing/image_hashes.h"

#include "model/image/written_order.h"

namespace trackfold {

namespace {

bool HashRange(const HashInput& input, uint64_t from, uint64_t length, HashSet& set)
{
    if (input.memory != nullptr) {
        // Testing `from` first keeps the subtraction from wrapping, and from + length, which could
        // overflow, is never formed.
        if (from > input.source.size || input.source.size - from < length)
            return false;
        UpdateHashes(set, input.memory + from, static_cast<size_t>(length));
        return true;
    }
    while (length > 0) {
        // bufferSize must be above 0, or `length` would never shrink.
        const size_t part = length < input.bufferSize ? static_cast<size_t>(length) : input.bufferSize;
        if (!input.source.read(input.source.context, from, input.buffer, part))
            return false;
        UpdateHashes(set, input.buffer, part);
        from += part;
        length -= part;
    }
    return true;
}

}  // namespace

bool HashImage(const HashInput& input, HashSet& set)
{
    return HashRange(input, 0, input.source.size, set);
}

bool HashConvertedImage(const DiskLayout& layout, Direction direction, const HashInput& input, HashSet& set)
{
    return WalkWritten(layout, direction, [&](const Chunk& chunk) {
        bool read = true;
        ForEachWrittenRange(chunk, direction, [&](uint32_t from, uint32_t length) {
            // ForEachWrittenRange cannot be stopped midway, so after a failed read the remaining
            // ranges are passed over.
            if (!read)
                return;
            if (from == ZeroPiece)
                UpdateHashesWithZeros(set, length);
            else
                read = HashRange(input, from, length, set);
        });
        return read;
    });
}

}  // namespace trackfold
