/*
 * Copies disk images between the stored-track and full-track layouts. Both directions give
 * WalkLayout a callback that splits a chunk into pieces through ForEachPiece, and BytesBefore
 * trims each copied piece to the stored buffer's size. The full buffer's size is not checked, so
 * it must hold a whole image.
 */
#include "model/image/memory_conversion.h"

#include <cstring>

namespace trackfold {

namespace {

// Calls move(storedOffset, fullOffset, length) for every piece of `chunk`;
// storedOffset is ZeroPiece for an alt track.
template <typename Move>
bool ForEachPiece(const Chunk& chunk, Move move)
{
    uint32_t full = chunk.fullOffset;
    for (int i = 0; i < chunk.pieceCount; ++i) {
        const ChunkPiece& piece = chunk.pieces[i];
        // Stored positions are relative to the chunk; ZeroPiece is passed on without the offset
        // added, so that the callback can still recognise it.
        move(piece.storedPos == ZeroPiece ? ZeroPiece : chunk.storedOffset + piece.storedPos, full, piece.length);
        full += chunk.pieces[i].length;
    }
    return true;
}

size_t BytesBefore(size_t end, uint32_t offset, uint32_t length)
{
    // Testing the offset first keeps the unsigned subtraction from wrapping. With end 100, offset
    // 90 and length 20, it gives 10.
    return offset >= end ? 0 : end - offset < length ? end - offset : length;
}

}  // namespace

void FoldInMemory(const DiskLayout& layout, const unsigned char* stored, size_t storedSize,
                  unsigned char* full, uint32_t (&missing)[ZoneCount])
{
    WalkLayout(
        layout, AltTracks::InChunks, [](const TrackRun&) { return true; },
        [&](const Chunk& chunk) {
            return ForEachPiece(chunk, [&](uint32_t from, uint32_t to, uint32_t length) {
                // Zeros that the layout itself calls for do not count as missing.
                if (from == ZeroPiece) {
                    std::memset(full + to, 0, length);
                    return;
                }
                const size_t present = BytesBefore(storedSize, from, length);
                if (present > 0)
                    std::memcpy(full + to, stored + from, present);
                std::memset(full + to + present, 0, length - present);
                missing[chunk.zone] += static_cast<uint32_t>(length - present);
            });
        });
}

void UnfoldInMemory(const DiskLayout& layout, const unsigned char* full, unsigned char* stored,
                    size_t storedSize)
{
    WalkLayout(
        layout, AltTracks::Apart, [](const TrackRun&) { return true; },
        [&](const Chunk& chunk) {
            // The stored offset comes first, so here it is the destination.
            return ForEachPiece(chunk, [&](uint32_t to, uint32_t from, uint32_t length) {
                const size_t room = BytesBefore(storedSize, to, length);
                if (room > 0)
                    std::memcpy(stored + to, full + from, room);
            });
        });
}

}  // namespace trackfold
