// trackinfo says what a file is; trackfold refuses what is already full.
#include <gtest/gtest.h>

#include "support.h"
#include "sample_image.h"

using namespace trackfold;

namespace {

struct Files {
    TempDir dir;
    std::string stored, full, dataInAlt, other, missing;
    Files()
        : stored((dir / "disk.img").string()), full((dir / "disk.full").string()),
          dataInAlt((dir / "data.full").string()), other((dir / "notes.txt").string()),
          missing((dir / "none.img").string())
    {
        SampleImage image;
        image.diskTypeByte = 3;
        SpreadAltTracks(image.altTracks);
        EXPECT_TRUE(WriteSampleImage(stored, image));
        EXPECT_EQ(RunTool(TRACKFOLD_EXE, {stored, full}, dir).exitCode, 0);
        std::vector<unsigned char> bytes = ReadBytes(full);
        bytes[0x28a1e00 + 35360 * image.altTracks[9][0] + 35359] = 1;  // the last byte of an alt track
        WriteBytes(dataInAlt, bytes);
        WriteBytes(other, std::vector<unsigned char>(100, 'x'));
    }
};

}  // namespace

TEST(Trackinfo, SaysWhatEachFileIs)
{
    Files files;
    struct {
        std::string path;
        int exitCode;
        std::vector<std::string> text;  // lines the plain report holds
        std::vector<std::string> json;  // and the JSON object
    } cases[] = {
        {files.stored, 0, {"layout: stored-track (64931840 bytes)", "disk type: 3", "header: sound",
                           "trackfold converts it, and trackunfold back, without loss"},
         {"\"layout\": \"stored\"", "\"disk_type\": 3", "\"sound\": true", "\"alt_tracks\": [["}},
        {files.full, 0, {"layout: full-track (70627520 bytes)", "alt tracks blank: yes",
                         "trackunfold converts it, and trackfold back, without loss"},
         {"\"layout\": \"full\"", "\"disk_type\": 3", "\"alt_tracks_blank\": true"}},
        {files.dataInAlt, 0, {"alt tracks blank: no", "trackunfold refuses it: an alt track holds data"},
         {"\"alt_tracks_blank\": false"}},
        {files.other, 1, {"layout: unknown (100 bytes)"}, {"\"layout\": \"unknown\"", "\"disk_type\": null", "\"sound\": false"}},
        {files.missing, 1, {"cannot be read"}, {"\"error\": \"cannot be read\""}},
    };
    for (const auto& c : cases) {
        const ToolResult text = RunTool(TRACKINFO_EXE, {c.path}, files.dir);
        EXPECT_EQ(text.exitCode, c.exitCode) << c.path;
        for (const std::string& line : c.text)
            EXPECT_NE(text.out.find(line), std::string::npos) << c.path << " lacks \"" << line << "\":\n" << text.out;
        const ToolResult json = RunTool(TRACKINFO_EXE, {"--json", c.path}, files.dir);
        EXPECT_EQ(json.exitCode, c.exitCode) << c.path;
        for (const std::string& field : c.json)
            EXPECT_NE(json.out.find(field), std::string::npos) << c.path << " lacks " << field << ":\n" << json.out;
    }
    // Several files: one array, one object each; any unrecognised file fails the run.
    const ToolResult all = RunTool(TRACKINFO_EXE, {"--json", files.stored, files.full}, files.dir);
    EXPECT_EQ(all.exitCode, 0);
    const std::string out = WithoutCarriageReturns(all.out);
    EXPECT_EQ(out.front(), '[');
    EXPECT_EQ(std::count(out.begin(), out.end(), '{'), 2);
    EXPECT_EQ(out.substr(out.size() - 2), "]\n");
    EXPECT_EQ(RunTool(TRACKINFO_EXE, {files.stored, files.other}, files.dir).exitCode, 1);
}

// An image already in the full-track layout would fold into a plainly wrong
// one: trackfold refuses it before the output is touched.
TEST(Trackinfo, TrackfoldRefusesAFullTrackImage)
{
    Files files;
    const std::string out = (files.dir / "again.img").string();
    const std::string earlier = "earlier\n";
    WriteBytes(out, {earlier.begin(), earlier.end()});
    const ToolResult result = RunTool(TRACKFOLD_EXE, {files.full, out}, files.dir);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("trackfold: " + files.full + ": is already a full-track image; trackunfold converts it back"),
              std::string::npos) << result.err;
    EXPECT_EQ(ReadText(out), earlier);
}
