#include "file_conversion.h"

#include <cstring>

#include "conversion/report.h"

namespace trackfold {

namespace {

// The chunk's pieces as spans of the chunk buffer, in full-track order.
int PieceSpans(const Chunk& chunk, unsigned char* buffer, IoSpan (&spans)[MaxChunkPieces])
{
    for (int i = 0; i < chunk.pieceCount; ++i)
        spans[i] = IoSpan{buffer + chunk.pieces[i].storedPos, chunk.pieces[i].length};
    return chunk.pieceCount;
}

struct Mover {
    const DiskLayout& layout;
    Direction direction;
    ImageFile& input;
    ImageFile& output;
    TransferBuffers& buffers;
    std::FILE* report;
    uint32_t (&missing)[ZoneCount];

    bool MoveAltRun(const TrackRun& run)
    {
        if (InterruptSignal() != 0)
            return false;
        PrintAltRun(run, report);
        if (direction == Direction::Unfold)
            return true;  // the stored-track layout has no place for them
        const uint32_t size = run.trackCount * ZoneTrackSize(run.zone);
        if (output.file.WriteZeros(size, FullRangeOffset(layout, run, 0, run.trackCount)))
            return true;
        ReportSystemError(output.name.c_str(), "cannot write");
        return false;
    }

    bool MoveChunk(const Chunk& chunk)
    {
        if (InterruptSignal() != 0)
            return false;
        unsigned char* const buffer = buffers.chunk;
        IoSpan spans[MaxChunkPieces];
        const int count = PieceSpans(chunk, buffer, spans);
        size_t got = 0;
        const bool read = direction == Direction::Fold
            ? input.file.ReadAt(buffer, chunk.size, chunk.storedOffset, got)
            : input.file.ReadScattered(spans, count, chunk.fullOffset, got, buffers.staging,
                                       sizeof buffers.staging);
        if (!read) {
            ReportSystemError(input.name.c_str(), "cannot read");
            return false;
        }
        if (got < chunk.size)
            FillMissing(chunk, spans, count, got);
        const bool written = direction == Direction::Fold
            ? output.file.WriteGathered(spans, count, chunk.fullOffset, buffers.staging,
                                        sizeof buffers.staging)
            : output.file.WriteAt(buffer, chunk.size, chunk.storedOffset);
        if (written)
            return true;
        ReportSystemError(output.name.c_str(), "cannot write");
        return false;
    }

    // The input ended early: what it could not supply becomes zeros, never
    // bytes left over from another chunk.
    void FillMissing(const Chunk& chunk, const IoSpan* spans, int count, size_t got)
    {
        missing[chunk.zone] += static_cast<uint32_t>(chunk.size - got);
        if (direction == Direction::Fold) {
            std::memset(buffers.chunk + got, 0, chunk.size - got);
            return;
        }
        for (int i = 0; i < count; ++i) {  // the spans were filled in order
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
    Mover mover{layout, direction, input, output, buffers, report, missing};
    return WalkLayout(
        layout, [&mover](const TrackRun& run) { return mover.MoveAltRun(run); },
        [&mover](const Chunk& chunk) { return mover.MoveChunk(chunk); });
}

}  // namespace trackfold
