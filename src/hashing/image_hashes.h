// The hashes of an image in both layouts: as it is, read in its own order,
// and as the conversion would write it, the same chunks the conversion
// moves visited in the order of the image written (written_order.h). Any
// source of bytes will do: a file, or a library caller's memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hashing/hashes.h"
#include "model/image/judge.h"
#include "model/layout/disk_layout.h"

namespace trackfold {

// Where the hashes read their bytes: `source`, through `buffer`, or
// straight from `memory` when the whole image is held there.
struct HashInput {
    const ImageSource& source;
    const unsigned char* memory;  // null: read through `buffer`
    unsigned char* buffer;
    size_t bufferSize;
};

// Feeds `set` the `source.size` bytes of the image, from the first. False
// when a read fails.
bool HashImage(const HashInput& input, HashSet& set);

// Feeds `set` the image that `direction` writes of `source` under `layout`,
// every byte in its place: alt tracks as the zeros folding writes, blocks
// in the order the written layout keeps them. Reads each range of `source`
// through `buffer`. False when a read fails.
bool HashConvertedImage(const DiskLayout& layout, Direction direction, const HashInput& input, HashSet& set);

// Calls take(from, length) for the bytes of `chunk` in the order of the
// image `direction` writes: `from` is where they are in the image read, or
// ZeroPiece for zeros. Neighbouring pieces that are one range of the image
// read are given as one.
template <typename Take>
void ForEachWrittenRange(const Chunk& chunk, Direction direction, Take take)
{
    uint32_t pendingFrom = 0, pendingLength = 0;
    auto add = [&](uint32_t from, uint32_t length) {
        const bool joins = pendingLength > 0 && (from == ZeroPiece ? pendingFrom == ZeroPiece
                                                                  : pendingFrom != ZeroPiece &&
                                                                        pendingFrom + pendingLength == from);
        if (joins) {
            pendingLength += length;
            return;
        }
        if (pendingLength > 0)
            take(pendingFrom, pendingLength);
        pendingFrom = from;
        pendingLength = length;
    };
    if (direction == Direction::Fold) {
        for (int i = 0; i < chunk.pieceCount; ++i) {
            const ChunkPiece& piece = chunk.pieces[i];
            add(piece.storedPos == ZeroPiece ? ZeroPiece : chunk.storedOffset + piece.storedPos, piece.length);
        }
    } else {
        // The stored range is the chunk's stored pieces by their place in
        // it: take them in that order, each from its place in the full range.
        for (uint32_t at = 0; at < chunk.storedSize;) {
            uint32_t full = chunk.fullOffset, length = 0;
            for (int i = 0; i < chunk.pieceCount; ++i) {
                const ChunkPiece& piece = chunk.pieces[i];
                if (piece.storedPos == at) {
                    length = piece.length;
                    break;
                }
                full += piece.length;
            }
            if (length == 0)
                break;  // no piece begins here: the chunk is not whole, which no layout makes
            add(full, length);
            at += length;
        }
    }
    if (pendingLength > 0)
        take(pendingFrom, pendingLength);
}

}  // namespace trackfold
