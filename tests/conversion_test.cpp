// Whole conversions of generated full-size images by the built program.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include "image_check.h"
#include "support.h"

using namespace trackfold;

namespace {

struct Converted {
    ToolResult result;
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
};

Converted ConvertSample(const SampleImage& image, const TempDir& dir)
{
    const fs::path in = dir / "disk.img", out = dir / "disk.out";
    EXPECT_TRUE(WriteSampleImage(in.string().c_str(), image));
    Converted converted;
    converted.result = RunTool(TRACKFOLD_EXE, {in.string(), out.string()}, dir);
    converted.input = ReadBytes(in);
    converted.output = ReadBytes(out);
    return converted;
}

std::string ExpectedReport(const SampleImage& image, const ExpectedOutput& expected)
{
    return "Disk Type = " + std::to_string(image.diskTypeByte & 0x0F) + "\n" +
           OffsetLines(image.diskTypeByte & 0x0F) + AltTrackLines(expected.altLines);
}

void SetConsecutiveRow(SampleImage& image, int zone, uint32_t first)
{
    for (int k = 0; k < ZoneAltTracks; ++k)
        image.altTracks[zone][k] = static_cast<uint8_t>(first + k);
}

}  // namespace

class EveryDiskType : public testing::TestWithParam<int> {};

TEST_P(EveryDiskType, EverySectorLandsInItsPlace)
{
    TempDir dir;
    const SampleImage image = SpreadSample(GetParam());
    const Converted run = ConvertSample(image, dir);
    const ExpectedOutput expected = ModelConversion(run.input, image);

    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(WithoutCarriageReturns(run.result.out), ExpectedReport(image, expected));
    EXPECT_EQ(expected.altLines.size(), size_t{ZoneCount * ZoneAltTracks});
    const std::vector<unsigned char> header(run.input.begin(), run.input.begin() + HeaderSize);
    EXPECT_EQ(FindMisplacedSector(run.output, image, header), "");
}

INSTANTIATE_TEST_SUITE_P(Conversion, EveryDiskType, testing::Range(0, DiskTypeCount));

// Alt-track rows at the edges of their zones, and rows the passes can only
// follow in part, which make a pass read on into the next zone's data.
struct AltRowCase {
    const char* name;
    int diskType;
    int zone;
    std::vector<int> row;  // empty: twelve consecutive tracks from `first`
    int first;
    bool sound;            // every entry is taken as an alt track
    size_t zoneAltLines;
};

void PrintTo(const AltRowCase& c, std::ostream* os) { *os << c.name; }

class AltRows : public testing::TestWithParam<AltRowCase> {};

TEST_P(AltRows, ConvertAsThePassesFollowTheRow)
{
    const AltRowCase& c = GetParam();
    SampleImage image = SpreadSample(c.diskType);
    if (c.row.empty())
        SetConsecutiveRow(image, c.zone, static_cast<uint32_t>(c.first));
    else
        for (int k = 0; k < ZoneAltTracks; ++k)
            image.altTracks[c.zone][k] = static_cast<uint8_t>(c.row[k]);
    TempDir dir;
    Converted run = ConvertSample(image, dir);
    ExpectedOutput expected = ModelConversion(run.input, image);
    if (!expected.zonesReadingPastEnd.empty()) {
        // Refused before the output exists; padded with zeros by its owner,
        // the image converts, the padding standing in for the missing tracks.
        EXPECT_EQ(run.result.exitCode, 1);
        for (int zone : expected.zonesReadingPastEnd)
            EXPECT_NE(run.result.err.find("the alt-track row of zone " + std::to_string(zone) + " does not ascend"),
                      std::string::npos) << run.result.err;
        EXPECT_FALSE(fs::exists(dir / "disk.out"));
        // Padded by exactly what the message says the layout reads past the end.
        const std::string reads = "the layout reads ";
        const size_t at = run.result.err.find(reads);
        ASSERT_NE(at, std::string::npos) << run.result.err;
        std::string figure = run.result.err.substr(at + reads.size());
        figure = figure.substr(0, figure.find(' '));
        figure.erase(std::remove(figure.begin(), figure.end(), ','), figure.end());
        fs::resize_file(dir / "disk.img", StoredImageSize + std::stoul(figure));
        run.result = RunTool(TRACKFOLD_EXE, {(dir / "disk.img").string(), (dir / "disk.out").string()}, dir);
        run.output = ReadBytes(dir / "disk.out");
        expected = ModelConversion(ReadBytes(dir / "disk.img"), image);
    }

    size_t zoneLines = 0;
    for (const AltLine& line : expected.altLines)
        zoneLines += line.first == c.zone;
    EXPECT_EQ(zoneLines, c.zoneAltLines);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    // Converted all the same, but standard error names the row that makes
    // the result one trackunfold refuses.
    EXPECT_EQ(WithoutCarriageReturns(run.result.err), c.sound ? "" : "trackfold: " + (dir / "disk.img").string() + ": warning: the alt-track "
              "row of zone " + std::to_string(c.zone) + " does not ascend inside the zone; converted as the layout "
              "reads it, on past the zone's own tracks, so trackunfold cannot convert the result back\n");
    EXPECT_EQ(WithoutCarriageReturns(run.result.out), ExpectedReport(image, expected));
    EXPECT_EQ(FirstDifference(run.output, expected.image), "");
    if (c.sound) {
        const std::vector<unsigned char> header(run.input.begin(), run.input.begin() + HeaderSize);
        EXPECT_EQ(FindMisplacedSector(run.output, image, header), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, AltRows,
    testing::Values(
        // Zone 0's first twelve tracks are alt tracks: the header's track moves to 12.
        AltRowCase{"HeaderZoneStartsWithTwelveAltTracks", 0, 0, {}, 0, true, 12},
        AltRowCase{"ReverseZoneStartsWithTwelveAltTracks", 0, 9, {}, 0, true, 12},
        AltRowCase{"ForwardZoneEndsWithTwelveAltTracks", 2, 7, {}, 114 - 12, true, 12},
        AltRowCase{"ReverseZoneEndsWithTwelveAltTracks", 3, 8, {}, 158 - 12, true, 12},
        AltRowCase{"ForwardRowOutOfOrder", 1, 2, {3, 5, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0, false, 2},
        AltRowCase{"ReverseRowOutOfOrder", 1, 12, {3, 5, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0, false, 10},
        AltRowCase{"ForwardRowLeavesTheZone", 4, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 149}, 0, false, 11},
        // Zone 10 is the last zone of a type-0 image: the pass reads past the end.
        AltRowCase{"ReverseRowLeavesTheLastZone", 0, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 149}, 0, false, 0},
        AltRowCase{"RowWithARepeatedEntry", 5, 14, {20, 30, 40, 50, 60, 70, 70, 80, 90, 100, 110, 120}, 0, false, 6}),
    [](const testing::TestParamInfo<AltRowCase>& info) { return std::string(info.param.name); });

// One complete run, line for line: disk type from the low four bits only,
// offsets and track numbers in lower-case hex.
TEST(Report, CompleteRunPrintsExactly)
{
    SampleImage image = SpreadSample(6);
    image.diskTypeByte = 0x36;
    TempDir dir;
    const Converted run = ConvertSample(image, dir);

    std::string expected =
        "Disk Type = 6\n"
        "Input Offset 1: 57dd20\nInput Offset 2: a9ab00\nInput Offset 3: f39620\n"
        "Input Offset 4: 137d1a0\nInput Offset 5: 1765d80\nInput Offset 6: 1af39c0\n"
        "Input Offset 7: 1e26660\nInput Offset 8: 2044460\nInput Offset 9: 221e6a0\n"
        "Input Offset 10: 24f63a0\nInput Offset 11: 2829040\nInput Offset 12: 2bb6c80\n"
        "Input Offset 13: 2f9f860\nInput Offset 14: 33e33e0\nInput Offset 15: 38cfa20\n"
        "Output Offset 1: 5f15e0\nOutput Offset 2: b79d00\nOutput Offset 3: 10801a0\n"
        "Output Offset 4: 1523720\nOutput Offset 5: 1963d80\nOutput Offset 6: 1d414c0\n"
        "Output Offset 7: 20bbce0\nOutput Offset 8: 23196e0\nOutput Offset 9: 28a1e00\n"
        "Output Offset 10: 2df5dc0\nOutput Offset 11: 3299340\nOutput Offset 12: 36d99a0\n"
        "Output Offset 13: 3ab70e0\nOutput Offset 14: 3e31900\nOutput Offset 15: 4149200\n";
    char line[64];
    for (int zone = 0; zone < ZoneCount; ++zone) {
        for (int i = 0; i < ZoneAltTracks; ++i) {
            const int k = IsForwardZone(zone) ? i : ZoneAltTracks - 1 - i;
            std::snprintf(line, sizeof line, "Alt Track, Zone %d Track %x\n", zone, image.altTracks[zone][k]);
            expected += line;
        }
    }
    EXPECT_EQ(WithoutCarriageReturns(run.result.out), expected);
    EXPECT_NE(WithoutCarriageReturns(run.result.out).find("Alt Track, Zone 0 Track 86\nAlt Track, Zone 0 Track 96\n"), std::string::npos);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.output.size(), size_t{FullImageSize});
}
