// The layout description for any header: its chunks tile the full-track
// image exactly once; their stored pieces stay inside what the zones read
// and, for a sound header, tile the stored-track image exactly once; alt
// tracks are zeros in the full-track image and absent from the stored one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "model/image/judge.h"
#include "model/layout/disk_layout.h"

using namespace trackfold;

namespace {

using Range = std::pair<uint64_t, uint64_t>;  // offset, length

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The ranges, sorted, follow one another from 0 to `end` with no gap and no overlap.
void RequireTiling(std::vector<Range> ranges, uint64_t end)
{
    std::sort(ranges.begin(), ranges.end());
    uint64_t at = 0;
    for (const Range& range : ranges) {
        Require(range.first == at && range.second > 0);
        at += range.second;
    }
    Require(at == end);
}

void CheckWalk(const DiskLayout& layout, bool altInChunks, bool sound)
{
    std::vector<Range> full, stored, zeros, altTracks;
    const bool walked = WalkLayout(
        layout, altInChunks ? AltTracks::InChunks : AltTracks::Apart,
        [&](const TrackRun& run) {
            for (uint32_t i = 0; i < run.trackCount; ++i)
                altTracks.push_back({FullTrackOffset(layout, run.zone, RunTrack(run, i)), ZoneTrackSize(run.zone)});
            return true;
        },
        [&](const Chunk& chunk) {
            Require(chunk.size <= ChunkLimit && chunk.pieceCount <= MaxChunkPieces);
            uint64_t at = chunk.fullOffset, storedBytes = 0;
            for (int i = 0; i < chunk.pieceCount; ++i) {
                const ChunkPiece& piece = chunk.pieces[i];
                full.push_back({at, piece.length});
                if (piece.storedPos == ZeroPiece) {
                    Require(altInChunks && piece.length == ZoneTrackSize(chunk.zone));
                    zeros.push_back({at, piece.length});
                } else {
                    Require(piece.storedPos + piece.length <= chunk.storedSize);
                    const uint64_t offset = uint64_t{chunk.storedOffset} + piece.storedPos;
                    Require(offset + piece.length <= StoredZoneEnd(layout, chunk.zone));
                    stored.push_back({offset, piece.length});
                    storedBytes += piece.length;
                }
                at += piece.length;
            }
            Require(at == uint64_t{chunk.fullOffset} + chunk.size && storedBytes == chunk.storedSize);
            return true;
        });
    Require(walked);
    std::sort(zeros.begin(), zeros.end());
    std::sort(altTracks.begin(), altTracks.end());
    if (altInChunks) {
        Require(zeros == altTracks);  // zeros in the full-track image
    } else {
        Require(zeros.empty());  // absent from the stored-track one
        full.insert(full.end(), altTracks.begin(), altTracks.end());
    }
    RequireTiling(full, FullImageSize);
    if (sound)
        RequireTiling(stored, StoredImageSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DiskHeader header = {};
    std::memcpy(header.bytes, data, std::min<size_t>(size, HeaderSize));
    if (DiskType(header) >= DiskTypeCount)
        return 0;
    static DiskLayout layout;
    DescribeLayout(header, layout);
    Require(layout.runCount <= MaxTrackRuns);
    const bool sound = IsSoundDiskHeader(header);
    Require(!sound || StoredZoneEnd(layout, static_cast<int>(DiskTypeZones[layout.diskType][ZoneCount - 1])) ==
                          StoredImageSize);
    CheckWalk(layout, true, sound);
    CheckWalk(layout, false, sound);
    return 0;
}
