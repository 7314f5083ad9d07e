// Fixed geometry of the zoned disk and the two image layouts built on it.
#pragma once

#include <array>
#include <cstdint>

namespace trackfold {

constexpr int ZoneCount = 16;
constexpr int ForwardZoneCount = 8;  // zones 0-7 are stored upwards, 8-15 downwards
constexpr int DiskTypeCount = 7;
constexpr uint32_t BlockSectors = 85;
constexpr uint32_t TrackSectors = 2 * BlockSectors;  // block 0, then block 1
constexpr int ZoneAltTracks = 12;
constexpr uint32_t HeaderSize = 232;
// Room for one sector of any zone: the largest holds 232 bytes.
constexpr uint32_t SectorBufferSize = 256;
constexpr uint32_t BlockBufferSize = BlockSectors * SectorBufferSize;
// Room for one track of any zone: block 0, then block 1.
constexpr uint32_t TrackBufferSize = 2 * BlockBufferSize;

constexpr uint32_t StoredImageSize = 64931840;
constexpr uint32_t FullImageSize = 70627520;

// Bytes per sector of each zone.
constexpr uint32_t ZoneSecSize[ZoneCount] = {
    232, 216, 208, 192, 176, 160, 144, 128, 216, 208, 192, 176, 160, 144, 128, 112};

// Tracks of each zone, its 12 alt tracks included.
constexpr uint32_t ZoneTracks[ZoneCount] = {
    158, 158, 149, 149, 149, 149, 149, 114, 158, 158, 149, 149, 149, 149, 149, 114};

// [disk type][input position] -> zone stored at that position of the input image.
constexpr uint32_t DiskTypeZones[DiskTypeCount][ZoneCount] = {
    {0, 1, 2, 9, 8, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10},
    {0, 1, 2, 3, 10, 9, 8, 4, 5, 6, 7, 15, 14, 13, 12, 11},
    {0, 1, 2, 3, 4, 11, 10, 9, 8, 5, 6, 7, 15, 14, 13, 12},
    {0, 1, 2, 3, 4, 5, 12, 11, 10, 9, 8, 6, 7, 15, 14, 13},
    {0, 1, 2, 3, 4, 5, 6, 13, 12, 11, 10, 9, 8, 7, 15, 14},
    {0, 1, 2, 3, 4, 5, 6, 7, 14, 13, 12, 11, 10, 9, 8, 15},
    {0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8},
};

constexpr uint32_t ZoneBlockSize(int zone) { return ZoneSecSize[zone] * BlockSectors; }
constexpr uint32_t ZoneTrackSize(int zone) { return ZoneSecSize[zone] * TrackSectors; }
constexpr uint32_t ZoneStoredTracks(int zone) { return ZoneTracks[zone] - ZoneAltTracks; }
constexpr bool IsForwardZone(int zone) { return zone < ForwardZoneCount; }

// One entry per disk type and zone, computed from DiskTypeZones.
using ZoneTable = std::array<std::array<uint32_t, ZoneCount>, DiskTypeCount>;

constexpr bool EachTypeStoresEveryZoneOnce()
{
    for (int t = 0; t < DiskTypeCount; ++t) {
        bool seen[ZoneCount] = {};
        for (int p = 0; p < ZoneCount; ++p) {
            if (DiskTypeZones[t][p] >= ZoneCount || seen[DiskTypeZones[t][p]])
                return false;
            seen[DiskTypeZones[t][p]] = true;
        }
    }
    return true;
}
static_assert(EachTypeStoresEveryZoneOnce(), "each disk type stores each zone at exactly one position");

constexpr ZoneTable ZonePositions()
{
    ZoneTable positions{};
    for (int t = 0; t < DiskTypeCount; ++t)
        for (int p = 0; p < ZoneCount; ++p)
            positions[t][DiskTypeZones[t][p]] = static_cast<uint32_t>(p);
    return positions;
}

// Stored tracks alternate their start block across the whole input image,
// so a zone joins that alternation at the parity of the stored tracks
// before it.
constexpr ZoneTable ZoneStartBlocks()
{
    ZoneTable blocks{};
    for (int t = 0; t < DiskTypeCount; ++t) {
        uint32_t storedBefore = 0;
        for (int p = 0; p < ZoneCount; ++p) {
            const int zone = static_cast<int>(DiskTypeZones[t][p]);
            blocks[t][zone] = storedBefore % 2;
            storedBefore += ZoneStoredTracks(zone);
        }
    }
    return blocks;
}

// [disk type][zone] -> input position of that zone.
constexpr ZoneTable RevDiskTypeZones = ZonePositions();

// [disk type][zone] -> block that the zone's first stored track holds first in
// the input image.
constexpr ZoneTable StartBlock = ZoneStartBlocks();

static_assert(ZoneSecSize[0] <= SectorBufferSize, "zone 0 has the largest sectors");
static_assert(ZoneBlockSize(0) == 19720 && ZoneBlockSize(0) <= BlockBufferSize,
              "the largest block must fit a block buffer");
static_assert(HeaderSize == ZoneSecSize[0], "the disk header is one sector of zone 0");

// Byte offsets of the zones in the two images.
// Stored offsets [p]: where position p of the stored-track image begins.
// Full offsets [z]: where zone z begins in the full-track image.
using ZoneOffsets = int32_t[ZoneCount];

// Fills `offsets` for disk type `diskType` (0-6).
void ComputeStoredOffsets(int diskType, ZoneOffsets& offsets);
void ComputeFullOffsets(ZoneOffsets& offsets);

}  // namespace trackfold
