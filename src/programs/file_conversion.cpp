#include "programs/file_conversion.h"

#include <algorithm>
#include <cstring>

#include "model/image/words.h"
#include "model/image/written_order.h"
#include "programs/errors.h"
#include "model/image/report.h"

namespace trackfold {

namespace {

// The chunk's pieces as spans of the buffers, in full-track order. Alt
// tracks are written from zeros when folding; unfolding reads none.
int PieceSpans(const Chunk& chunk, TransferBuffers& buffers, IoSpan (&spans)[MaxChunkPieces])
{
    for (int i = 0; i < chunk.pieceCount; ++i) {
        const ChunkPiece& piece = chunk.pieces[i];
        spans[i] = IoSpan{piece.storedPos == ZeroPiece ? buffers.zeros : buffers.chunk + piece.storedPos, piece.length};
    }
    return chunk.pieceCount;
}

// Calls `each(spans, count, offset)` for every run of stored tracks' pieces
// between the chunk's alt tracks, with its offset in the full-track image;
// stops at the first call that returns false, and returns false then.
template <typename Visit>
bool ForEachStoredStretch(const Chunk& chunk, const IoSpan* spans, Visit each)
{
    uint64_t offset = chunk.fullOffset;
    for (int i = 0; i < chunk.pieceCount;) {
        if (chunk.pieces[i].storedPos == ZeroPiece) {
            offset += chunk.pieces[i++].length;
            continue;
        }
        const int first = i;
        const uint64_t start = offset;
        for (; i < chunk.pieceCount && chunk.pieces[i].storedPos != ZeroPiece; ++i)
            offset += chunk.pieces[i].length;
        if (!each(spans + first, i - first, start))
            return false;
    }
    return true;
}

struct Mover {
    Direction direction;
    ImageFile& input;
    ImageFile& output;
    TransferBuffers& buffers;
    ReportSink& report;
    HashSet* written;

    bool MoveAltRun(const TrackRun& run)
    {
        if (InterruptSignal() != 0)
            return false;
        PrintAltRun(run, report);
        return true;
    }

    bool MoveChunk(const Chunk& chunk)
    {
        if (InterruptSignal() != 0)
            return false;
        IoSpan spans[MaxChunkPieces];
        const int count = PieceSpans(chunk, buffers, spans);
        return direction == Direction::Fold ? FoldChunk(chunk, spans, count) : UnfoldChunk(chunk, spans, count);
    }

    // One read of the stored range, one gathered write of the full range.
    bool FoldChunk(const Chunk& chunk, const IoSpan* spans, int count)
    {
        size_t got = 0;
        if (!ReadInput(buffers.chunk, chunk.storedSize, chunk.storedOffset, got))
            return ReadFailed();
        if (got < chunk.storedSize)
            return EndedEarly(chunk.storedOffset + got);
        if (written != nullptr)
            for (int i = 0; i < count; ++i)
                UpdateHashes(*written, spans[i].data, spans[i].size);
        if (output.file.WriteGathered(spans, count, chunk.fullOffset, buffers.staging, sizeof buffers.staging))
            return true;
        return WriteFailed();
    }

    // A scattered read of each stretch of the full range between alt
    // tracks, whose bytes would go nowhere, and one write of the stored range.
    bool UnfoldChunk(const Chunk& chunk, const IoSpan* spans, int)
    {
        bool failed = false;
        uint64_t end = 0;
        const bool whole = ForEachStoredStretch(chunk, spans, [&](const IoSpan* stretch, int pieces, uint64_t offset) {
            size_t got = 0;
            if (input.held != nullptr) {
                for (int i = 0; i < pieces; ++i) {
                    size_t part = 0;
                    ReadInput(stretch[i].data, stretch[i].size, offset + got, part);
                    got += part;
                }
            } else if (!input.file.ReadScattered(stretch, pieces, offset, got, buffers.staging,
                                                 sizeof buffers.staging)) {
                failed = true;
                return false;
            }
            end = offset + got;
            return got == TotalSize(stretch, pieces);
        });
        if (failed)
            return ReadFailed();
        if (!whole)
            return EndedEarly(end);
        if (written != nullptr)
            UpdateHashes(*written, buffers.chunk, chunk.storedSize);
        if (output.file.WriteAt(buffers.chunk, chunk.storedSize, chunk.storedOffset))
            return true;
        return WriteFailed();
    }

    // Reads from the file, or copies from the image held in memory.
    bool ReadInput(unsigned char* data, size_t size, uint64_t offset, size_t& got)
    {
        if (input.held == nullptr)
            return input.file.ReadAt(data, size, offset, got);
        const HeldBytes& held = input.held->held;
        got = offset >= held.size ? 0 : static_cast<size_t>(std::min<uint64_t>(size, held.size - offset));
        std::memcpy(data, held.bytes.get() + offset, got);
        return true;
    }

    // A call cut short by an interrupt is no I/O error: the run just ends.
    bool ReadFailed()
    {
        if (InterruptSignal() == 0)
            ReportSystemError(input.name.c_str(), "cannot read");
        return false;
    }

    // Its size was checked before the run: the file was cut meanwhile. Its
    // size now says where it ends; the offset of the short read only says
    // which track noticed, as tracks are not read in the file's order.
    bool EndedEarly(uint64_t offset)
    {
        uint64_t size = offset;
        if (!input.file.Size(size) || size > offset)
            size = offset;
        char end[32];
        GroupDigits(size, end);
        ReportError(input.name.c_str(), "now ends at byte %s, inside the tracks being converted; did it change "
                    "during the run?", end);
        return false;
    }

    // Every read may have found its bytes and still have read two disks:
    // another program that wrote the input in place meanwhile leaves its
    // size as it was, but not its times (as tar tells "file changed as we
    // read it"). Asked after the last read, before the output is committed.
    bool InputUnchanged()
    {
        if (!input.file.IsOpen())
            return true;  // standard input, held whole before anything was written
        FileStamp now;
        if (!input.file.Stamp(now)) {
            ReportSystemError(input.name.c_str(), "cannot read");
            return false;
        }
        if (now == input.stamp)
            return true;
        ReportError(input.name.c_str(), "changed while it was being read (another program wrote it); the output is "
                    "left as it was: convert it again once nothing writes it");
        return false;
    }

    bool WriteFailed()
    {
        if (InterruptSignal() == 0)
            ReportSystemError(output.name.c_str(), "cannot write");
        return false;
    }
};

}  // namespace

bool ConvertImageFiles(const DiskLayout& layout, Direction direction, ImageFile& input,
                       ImageFile& output, TransferBuffers& buffers, ReportSink& report, HashSet* written)
{
    Mover mover{direction, input, output, buffers, report, written};
    const auto moveAltRun = [&mover](const TrackRun& run) { return mover.MoveAltRun(run); };
    const auto moveChunk = [&mover](const Chunk& chunk) { return mover.MoveChunk(chunk); };
    // Standard output can only be written front to back.
    const bool inOrder = written != nullptr || output.sequential;
    const bool moved =
        !inOrder
            ? WalkLayout(layout, AltTracks::InChunks, moveAltRun, moveChunk)
            : WalkLayout(layout, AltTracks::InChunks, moveAltRun, [](const Chunk&) { return true; }) &&
                  WalkWritten(layout, direction, moveChunk);
    return moved && mover.InputUnchanged();
}

}  // namespace trackfold
