/*
 * Moves image data between the stored-track and full-track layouts, in either direction, through
 * one shared chunk buffer. WalkLayout hands runs and chunks to a Mover, which reports the alt runs
 * and copies the chunks. The stored side of a chunk is one contiguous range; the full side is a
 * list of spans, and the order of that list does the rearranging. Bytes the input could not supply
 * are zeroed and counted by zone in the caller's array.
 */
#include "file_conversion.h"

#include <cstring>

#include "conversion/report.h"

namespace trackfold {

namespace {

// The chunk's pieces as spans of the chunk buffer, in full-track order.
int PieceSpans(const Chunk& chunk, TransferBuffers& buffers, IoSpan (&spans)[MaxChunkPieces])
{
    for (int i = 0; i < chunk.pieceCount; ++i) {
        const ChunkPiece& piece = chunk.pieces[i];
        // A ZeroPiece has no position in the chunk buffer, so its span points at the shared zeros
        // instead.
        spans[i] = IoSpan{piece.storedPos == ZeroPiece ? buffers.zeros : buffers.chunk + piece.storedPos,
                          piece.length};
    }
    return chunk.pieceCount;
}

struct Mover {
    Direction direction;
    ImageFile& input;
    ImageFile& output;
    TransferBuffers& buffers;
    std::FILE* report;
    uint32_t (&missing)[ZoneCount];

    bool MoveAltRun(const TrackRun& run)
    {
        // Returns false without a message; the caller can tell an interrupt from an I/O error by
        // InterruptSignal.
        if (InterruptSignal() != 0)
            return false;
        PrintAltRun(run, report);
        return true;
    }

    bool MoveChunk(const Chunk& chunk)
    {
        if (InterruptSignal() != 0)
            return false;
        unsigned char* const buffer = buffers.chunk;
        IoSpan spans[MaxChunkPieces];
        const int count = PieceSpans(chunk, buffers, spans);
        size_t got = 0;
        const bool read = direction == Direction::Fold
            ? input.file.ReadAt(buffer, chunk.storedSize, chunk.storedOffset, got)
            : input.file.ReadScattered(spans, count, chunk.fullOffset, got, buffers.staging,
                                       sizeof buffers.staging);
        if (!read) {
            ReportSystemError(input.name.c_str(), "cannot read");
            return false;
        }
        // Reaching the end of the input is not a read failure: the read succeeds with a smaller
        // count, and the gap is filled before anything is written.
        if (got < chunk.storedSize)
            FillMissing(chunk, spans, count, got);
        const bool written = direction == Direction::Fold
            ? output.file.WriteGathered(spans, count, chunk.fullOffset, buffers.staging,
                                        sizeof buffers.staging)
            : output.file.WriteAt(buffer, chunk.storedSize, chunk.storedOffset);
        if (written)
            return true;
        ReportSystemError(output.name.c_str(), "cannot write");
        return false;
    }

    // The input ended early: what it could not supply becomes zeros, never
    // bytes left over from another chunk.
    void FillMissing(const Chunk& chunk, const IoSpan* spans, int count, size_t got)
    {
        missing[chunk.zone] += static_cast<uint32_t>(chunk.storedSize - got);
        if (direction == Direction::Fold) {
            std::memset(buffers.chunk + got, 0, chunk.storedSize - got);
            return;
        }
        for (int i = 0; i < count; ++i) {  // the spans were filled in order
            // With spans of 100 bytes and got = 150, the first is full and leaves 50; the second
            // keeps 50 bytes and has its last 50 zeroed. A span after that finds got at 0 and is
            // cleared whole.
            const size_t filled = got < spans[i].size ? got : spans[i].size;
            std::memset(spans[i].data + filled, 0, spans[i].size - filled);
            got -= filled;
        }
    }
};

}  // namespace

bool ConvertImageFiles(const DiskLayout& layout, Direction direction, ImageFile& input,
                       ImageFile& output, TransferBuffers& buffers, std::FILE* report,
                       uint32_t (&missing)[ZoneCount])
{
    Mover mover{direction, input, output, buffers, report, missing};
    return WalkLayout(
        layout, direction == Direction::Fold, [&mover](const TrackRun& run) { return mover.MoveAltRun(run); },
        [&mover](const Chunk& chunk) { return mover.MoveChunk(chunk); });
}

}  // namespace trackfold
