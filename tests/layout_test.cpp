// The layout description itself: its ranges tile both images exactly, and
// executing it in memory agrees with the independent model of the passes
// and undoes itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "model/image/memory_conversion.h"
#include "image_check.h"
#include "support.h"

using namespace trackfold;

namespace {

struct Range {
    uint64_t begin, end;
    bool operator<(const Range& other) const { return begin < other.begin; }
};

// "" when `ranges` cover [0, size) with no gap and no overlap, else where not.
std::string TilingFault(std::vector<Range> ranges, uint64_t size)
{
    std::sort(ranges.begin(), ranges.end());
    uint64_t at = 0;
    for (const Range& range : ranges) {
        if (range.begin != at)
            return (range.begin < at ? "overlap at byte " : "gap at byte ") + std::to_string(at);
        at = range.end;
    }
    return at == size ? "" : "the ranges end at byte " + std::to_string(at);
}

DiskHeader HeaderOf(const std::vector<unsigned char>& image)
{
    DiskHeader header;
    std::memcpy(header.bytes, image.data(), HeaderSize);
    return header;
}

std::vector<unsigned char> SampleBytes(const SampleImage& image)
{
    TempDir dir;
    EXPECT_TRUE(WriteSampleImage(dir / "disk.img", image));
    return ReadBytes(dir / "disk.img");
}

}  // namespace

class LayoutOfEveryDiskType : public testing::TestWithParam<int> {};

TEST_P(LayoutOfEveryDiskType, RangesTileBothImagesExactlyOnce)
{
    const std::vector<unsigned char> bytes = SampleBytes(SpreadSample(GetParam()));
    static DiskLayout layout;
    DescribeLayout(HeaderOf(bytes), layout);
    for (const bool altInChunks : {true, false}) {
        std::vector<Range> stored, full;
        size_t altTracks = 0;
        WalkLayout(
            layout, altInChunks ? AltTracks::InChunks : AltTracks::Apart,
            [&](const TrackRun& run) {
                altTracks += run.trackCount;
                if (!altInChunks) {  // chunks leave them out: their full range is the run's
                    const uint32_t lowest = std::min(RunTrack(run, 0), RunTrack(run, run.trackCount - 1));
                    const uint64_t begin = FullTrackOffset(layout, run.zone, lowest);
                    full.push_back({begin, begin + uint64_t{run.trackCount} * ZoneTrackSize(run.zone)});
                }
                return true;
            },
            [&](const Chunk& chunk) {
                uint64_t at = chunk.fullOffset;
                for (int i = 0; i < chunk.pieceCount; ++i) {
                    const ChunkPiece& piece = chunk.pieces[i];
                    if (piece.storedPos != ZeroPiece)
                        stored.push_back({chunk.storedOffset + uint64_t{piece.storedPos},
                                          chunk.storedOffset + uint64_t{piece.storedPos} + piece.length});
                    full.push_back({at, at + piece.length});
                    at += piece.length;
                }
                EXPECT_EQ(at, chunk.fullOffset + uint64_t{chunk.size});
                EXPECT_LE(chunk.size, ChunkLimit);
                return true;
            });
        EXPECT_EQ(TilingFault(stored, StoredImageSize), "") << "stored ranges, alt in chunks " << altInChunks;
        EXPECT_EQ(TilingFault(full, FullImageSize), "") << "full ranges, alt in chunks " << altInChunks;
        EXPECT_EQ(altTracks, size_t{ZoneCount * ZoneAltTracks});
    }
}

TEST_P(LayoutOfEveryDiskType, InMemoryConversionMatchesTheModelAndGoesBack)
{
    const SampleImage image = SpreadSample(GetParam());
    const std::vector<unsigned char> input = SampleBytes(image);
    static DiskLayout layout;
    DescribeLayout(HeaderOf(input), layout);

    std::vector<unsigned char> full(FullImageSize, 0xAA), back(StoredImageSize, 0xBB);
    uint32_t missing[ZoneCount] = {};
    FoldInMemory(layout, input.data(), input.size(), full.data(), missing);
    EXPECT_EQ(FirstDifference(full, ModelConversion(input, image).image), "");
    EXPECT_EQ(std::count(std::begin(missing), std::end(missing), 0u), ZoneCount);

    UnfoldInMemory(layout, full.data(), back.data(), back.size());
    EXPECT_TRUE(back == input) << "unfolding in memory did not give back the stored-track image";
}

INSTANTIATE_TEST_SUITE_P(Layout, LayoutOfEveryDiskType, testing::Range(0, DiskTypeCount));

// A row the zone can follow only in part, and an image cut short: the zone
// reads on past its own data, and what the image lacks is zeros, counted
// for the zone that wanted it.
TEST(Layout, InMemoryFoldOfAShortImageWithAPartialRow)
{
    SampleImage image = SpreadSample(0);
    const uint8_t row[ZoneAltTracks] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 149};
    std::memcpy(image.altTracks[10], row, sizeof row);  // zone 10 is the last zone of a type-0 image
    std::vector<unsigned char> input = SampleBytes(image);
    input.resize(input.size() - 1000);
    static DiskLayout layout;
    DescribeLayout(HeaderOf(input), layout);

    std::vector<unsigned char> full(FullImageSize, 0xAA);
    uint32_t missing[ZoneCount] = {};
    FoldInMemory(layout, input.data(), input.size(), full.data(), missing);
    const ExpectedOutput expected = ModelConversion(input, image);
    EXPECT_EQ(FirstDifference(full, expected.image), "");
    EXPECT_EQ(expected.zonesReadingPastEnd, std::vector<int>{10});
    // Twelve tracks of zone 10 read past the end, plus the 1000 bytes cut off.
    EXPECT_EQ(missing[10], 12 * ZoneTrackSize(10) + 1000);
}
