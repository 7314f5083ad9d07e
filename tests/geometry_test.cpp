/*
 * Holds the geometry's lookup tables and offset functions to published numbers, so that a changed
 * constant shows up as a named disk type, zone or position. The input layout depends on the disk
 * type, which decides the order of the zones; the output layout keeps the zones in number order
 * for every type. The layout tests also add the last zone's size to its offset, which ties the
 * offsets to the image sizes that the zone sums must reach.
 */
#include <gtest/gtest.h>

#include "model/geometry/geometry.h"

using namespace trackfold;

// Where each zone lies in the input, and the block its first stored track
// begins with, as the disk's description gives them for every disk type.
TEST(Tables, PositionsAndStartBlocksMatchThePublishedTables)
{
    // Indexed by zone, giving a position: zone 3 of disk type 0 lies at position 5, so its input
    // offset is the sixth of that type's row below, 0x1942a40.
    static const uint32_t positions[DiskTypeCount][ZoneCount] = {
        {0, 1, 2, 5, 6, 7, 8, 9, 4, 3, 15, 14, 13, 12, 11, 10},
        {0, 1, 2, 3, 7, 8, 9, 10, 6, 5, 4, 15, 14, 13, 12, 11},
        {0, 1, 2, 3, 4, 9, 10, 11, 8, 7, 6, 5, 15, 14, 13, 12},
        {0, 1, 2, 3, 4, 5, 11, 12, 10, 9, 8, 7, 6, 15, 14, 13},
        {0, 1, 2, 3, 4, 5, 6, 13, 12, 11, 10, 9, 8, 7, 15, 14},
        {0, 1, 2, 3, 4, 5, 6, 7, 14, 13, 12, 11, 10, 9, 8, 15},
        {0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8},
    };
    // Also indexed by zone, not by position.
    static const uint32_t startBlocks[DiskTypeCount][ZoneCount] = {
        {0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1},
        {0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0},
        {0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1},
        {0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0},
        {0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1},
        {0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},
        {0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1},
    };
    for (int t = 0; t < DiskTypeCount; ++t)
        for (int z = 0; z < ZoneCount; ++z) {
            // EXPECT lets the loops go on after a mismatch, so one run lists every wrong entry.
            EXPECT_EQ(RevDiskTypeZones[t][z], positions[t][z]) << "disk type " << t << " zone " << z;
            EXPECT_EQ(StartBlock[t][z], startBlocks[t][z]) << "disk type " << t << " zone " << z;
        }
}

TEST(Tables, ZonesAddUpToTheImageSizes)
{
    uint32_t input = 0, output = 0, tracks = 0;
    for (int z = 0; z < ZoneCount; ++z) {
        // A track has the same size in both layouts; only the number of tracks per zone differs.
        // No disk type enters the sum, so the input size is the same for all of them.
        input += ZoneTrackSize(z) * ZoneStoredTracks(z);
        output += ZoneTrackSize(z) * ZoneTracks[z];
        tracks += ZoneTracks[z];
        EXPECT_LE(ZoneBlockSize(z), BlockBufferSize) << "zone " << z;
    }
    EXPECT_EQ(input, StoredImageSize);
    EXPECT_EQ(output, FullImageSize);
    EXPECT_EQ(tracks, 2350u);
}

// The zone offsets as published for every disk type (input) and for all (output).
TEST(Layout, InputOffsetsMatchThePublishedTable)
{
    // Indexed by position, unlike the tables above. The first four columns agree in every row
    // because zones 0 to 2 come first on every type.
    static const uint32_t expected[DiskTypeCount][ZoneCount] = {
        {0, 0x57dd20, 0xa9ab00, 0xf39620, 0x1425c60, 0x1942a40, 0x1d865c0, 0x216f1a0, 0x24fcde0,
         0x282fa80, 0x2a4d880, 0x2c27ac0, 0x2eff7c0, 0x3232460, 0x35c00a0, 0x39a8c80},
        {0, 0x57dd20, 0xa9ab00, 0xf39620, 0x137d1a0, 0x17c0d20, 0x1cad360, 0x21ca140, 0x25b2d20,
         0x2940960, 0x2c73600, 0x2e91400, 0x306b640, 0x3343340, 0x3675fe0, 0x3a03c20},
        {0, 0x57dd20, 0xa9ab00, 0xf39620, 0x137d1a0, 0x1765d80, 0x1b4e960, 0x1f924e0, 0x247eb20,
         0x299b900, 0x2d29540, 0x305c1e0, 0x3279fe0, 0x3454220, 0x372bf20, 0x3a5ebc0},
        {0, 0x57dd20, 0xa9ab00, 0xf39620, 0x137d1a0, 0x1765d80, 0x1af39c0, 0x1e81600, 0x226a1e0,
         0x26add60, 0x2b9a3a0, 0x30b7180, 0x33e9e20, 0x3607c20, 0x37e1e60, 0x3ab9b60},
        {0, 0x57dd20, 0xa9ab00, 0xf39620, 0x137d1a0, 0x1765d80, 0x1af39c0, 0x1e26660, 0x2159300,
         0x24e6f40, 0x28cfb20, 0x2d136a0, 0x31ffce0, 0x371cac0, 0x393a8c0, 0x3b14b00},
        {0, 0x57dd20, 0xa9ab00, 0xf39620, 0x137d1a0, 0x1765d80, 0x1af39c0, 0x1e26660, 0x2044460,
         0x231c160, 0x264ee00, 0x29dca40, 0x2dc5620, 0x32091a0, 0x36f57e0, 0x3c125c0},
        {0, 0x57dd20, 0xa9ab00, 0xf39620, 0x137d1a0, 0x1765d80, 0x1af39c0, 0x1e26660, 0x2044460,
         0x221e6a0, 0x24f63a0, 0x2829040, 0x2bb6c80, 0x2f9f860, 0x33e33e0, 0x38cfa20},
    };
    for (int t = 0; t < DiskTypeCount; ++t) {
        ZoneOffsets offsets;
        ComputeStoredOffsets(t, offsets);
        for (int p = 0; p < ZoneCount; ++p)
            EXPECT_EQ(static_cast<uint32_t>(offsets[p]), expected[t][p]) << "disk type " << t << " position " << p;
        // Turns a position back into a zone. For disk type 0 the last position holds zone 10:
        // 0x39a8c80 plus its 0x443b80 bytes ends at 0x3dec800, or 64931840.
        const int last = static_cast<int>(DiskTypeZones[t][ZoneCount - 1]);
        EXPECT_EQ(static_cast<uint32_t>(offsets[ZoneCount - 1]) + ZoneTrackSize(last) * ZoneStoredTracks(last),
                  StoredImageSize);
    }
}

TEST(Layout, OutputOffsetsMatchThePublishedTable)
{
    static const uint32_t expected[ZoneCount] = {
        0, 0x5f15e0, 0xb79d00, 0x10801a0, 0x1523720, 0x1963d80, 0x1d414c0, 0x20bbce0,
        0x23196e0, 0x28a1e00, 0x2df5dc0, 0x3299340, 0x36d99a0, 0x3ab70e0, 0x3e31900, 0x4149200};
    ZoneOffsets offsets;
    ComputeFullOffsets(offsets);
    for (int z = 0; z < ZoneCount; ++z)
        EXPECT_EQ(static_cast<uint32_t>(offsets[z]), expected[z]) << "zone " << z;
    // Offsets are only starts, so this sum is what checks the length of zone 15.
    EXPECT_EQ(static_cast<uint32_t>(offsets[15]) + ZoneTrackSize(15) * ZoneTracks[15], FullImageSize);
}
