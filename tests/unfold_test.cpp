// Round trips between the two layouts: trackunfold undoes trackfold, byte for
// byte, and reports what trackfold reported.
#include <gtest/gtest.h>

#include "support.h"
#include "sample_image.h"

using namespace trackfold;

namespace {

struct RoundTripCase {
    const char* name;
    int diskType;
    int zone;       // -1: the spread table alone
    uint32_t first; // else: that zone's twelve alt tracks from `first` up
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, BothWaysGiveBackTheImage)
{
    const RoundTripCase& c = GetParam();
    SampleImage image;
    image.diskTypeByte = static_cast<uint8_t>(c.diskType);
    SpreadAltTracks(image.altTracks);
    if (c.zone >= 0)
        for (int k = 0; k < ZoneAltTracks; ++k)
            image.altTracks[c.zone][k] = static_cast<uint8_t>(c.first + k);

    TempDir dir;
    const std::string stored = (dir / "stored.img").string(), full = (dir / "full.img").string();
    const std::string back = (dir / "back.img").string(), again = (dir / "again.img").string();
    ASSERT_TRUE(WriteSampleImage(stored.c_str(), image));

    const ToolResult fold = RunTool(TRACKFOLD_EXE, {stored, full}, dir);
    const ToolResult unfold = RunTool(TRACKUNFOLD_EXE, {full, back}, dir);
    ASSERT_EQ(fold.exitCode, 0) << fold.err;
    ASSERT_EQ(unfold.exitCode, 0) << unfold.err;
    EXPECT_EQ(unfold.err, "");
    EXPECT_EQ(unfold.out, fold.out);
    EXPECT_TRUE(ReadBytes(back) == ReadBytes(stored)) << "trackunfold did not give back the stored-track image";

    // And the other way round: the full-track image comes back from its unfolding.
    const ToolResult refold = RunTool(TRACKFOLD_EXE, {back, again}, dir);
    ASSERT_EQ(refold.exitCode, 0) << refold.err;
    EXPECT_EQ(refold.out, unfold.out);
    EXPECT_TRUE(ReadBytes(again) == ReadBytes(full)) << "trackfold did not give back the full-track image";
}

INSTANTIATE_TEST_SUITE_P(
    Unfold, RoundTrip,
    testing::Values(RoundTripCase{"DiskType0", 0, -1, 0}, RoundTripCase{"DiskType1", 1, -1, 0},
                    RoundTripCase{"DiskType2", 2, -1, 0}, RoundTripCase{"DiskType3", 3, -1, 0},
                    RoundTripCase{"DiskType4", 4, -1, 0}, RoundTripCase{"DiskType5", 5, -1, 0},
                    RoundTripCase{"DiskType6", 6, -1, 0},
                    // The header then sits at track 12 of zone 0.
                    RoundTripCase{"HeaderAfterTwelveAltTracks", 3, 0, 0},
                    RoundTripCase{"ForwardRowAtTheTop", 4, 7, 114 - 12},
                    RoundTripCase{"ReverseRowAtTheTop", 5, 15, 114 - 12}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });
