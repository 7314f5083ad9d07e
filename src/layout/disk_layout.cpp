#include "disk_layout.h"

namespace trackfold {

namespace {

// Walks zone `zone` the way the disk is converted: its tracks in the zone's
// direction, one alt-track entry compared per track, so that a row out of
// order or leaving the zone is taken only in part. Alt tracks leave the start
// block and the stored offset where they are.
void DescribeZone(const DiskHeader& header, int zone, DiskLayout& layout)
{
    const bool forward = IsForwardZone(zone);
    const int altStep = forward ? 1 : -1;
    int altIndex = forward ? 0 : ZoneAltTracks - 1;
    uint32_t startBlock = StartBlock[layout.diskType][zone];
    uint32_t storedOffset = static_cast<uint32_t>(layout.inputOffset[RevDiskTypeZones[layout.diskType][zone]]);
    TrackRun* current = nullptr;
    for (uint32_t step = 0; step < ZoneTracks[zone]; ++step) {
        const uint32_t track = forward ? step : ZoneTracks[zone] - 1 - step;
        const bool alt = altIndex >= 0 && altIndex < ZoneAltTracks &&
                         AltTrackEntry(header, zone, altIndex) == track;
        if (alt)
            altIndex += altStep;
        if (!current || current->alt != alt) {
            current = &layout.runs[layout.runCount++];
            *current = TrackRun{zone, alt, track, 0, startBlock, storedOffset};
        }
        ++current->trackCount;
        if (!alt) {
            startBlock ^= 1;
            storedOffset += ZoneTrackSize(zone);
        }
    }
}

}  // namespace

void DescribeLayout(const DiskHeader& header, DiskLayout& layout)
{
    layout.diskType = DiskType(header);
    ComputeInputOffsets(layout.diskType, layout.inputOffset);
    ComputeOutputOffsets(layout.outputOffset);
    layout.runCount = 0;
    for (int zone = 0; zone < ZoneCount; ++zone)
        DescribeZone(header, zone, layout);
}

void DescribeChunk(const DiskLayout& layout, const TrackRun& run, uint32_t index, uint32_t count,
                   Chunk& chunk)
{
    const uint32_t trackSize = ZoneTrackSize(run.zone);
    const uint32_t blockSize = ZoneBlockSize(run.zone);
    const bool forward = IsForwardZone(run.zone);
    chunk.zone = run.zone;
    chunk.storedOffset = run.storedOffset + index * trackSize;
    chunk.fullOffset = FullRangeOffset(layout, run, index, count);
    chunk.size = count * trackSize;
    chunk.pieceCount = 0;
    // In full-track order: the chunk's tracks as stored upwards, or reversed.
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = forward ? k : count - 1 - k;
        const uint32_t at = i * trackSize;
        if ((run.startBlock ^ ((index + i) & 1)) == 0) {
            chunk.pieces[chunk.pieceCount++] = ChunkPiece{at, trackSize};
        } else {
            chunk.pieces[chunk.pieceCount++] = ChunkPiece{at + blockSize, blockSize};
            chunk.pieces[chunk.pieceCount++] = ChunkPiece{at, blockSize};
        }
    }
}

}  // namespace trackfold
