// The C interface: the same conversions as the programs, in memory, and a
// distinct status for every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "api/trackfold.h"
#include "image_check.h"
#include "model/layout/disk_header.h"
#include "support.h"

using namespace trackfold;

namespace {

// A sample image and what trackfold, the program, made of it.
struct Images {
    std::vector<unsigned char> stored, full;
    std::string report;
};

Images Convert(const SampleImage& image)
{
    TempDir dir;
    Images images;
    EXPECT_TRUE(WriteSampleImage(dir / "disk.img", image));
    const ToolResult fold = RunTool(TRACKFOLD_EXE, {(dir / "disk.img").string(), (dir / "disk.full").string()}, dir);
    EXPECT_EQ(fold.exitCode, 0) << fold.err;
    images.stored = ReadBytes(dir / "disk.img");
    images.full = ReadBytes(dir / "disk.full");
    images.report = WithoutCarriageReturns(fold.out);
    return images;
}

const Images& Type0()
{
    static const Images images = Convert(SpreadSample(0));
    return images;
}

// Zone 0's alt-track row begins at track 5, so that a full-track image keeps
// its header at its very start, where a stored-track image does.
SampleImage Row5Sample()
{
    SampleImage image = SpreadSample(3);
    for (int k = 0; k < ZoneAltTracks; ++k)
        image.altTracks[0][k] = static_cast<uint8_t>(5 + 10 * k);
    return image;
}

const Images& Row5()
{
    static const Images images = Convert(Row5Sample());
    return images;
}

// A nearly blank disk: Row5's header, zeros after it, in either layout. Its
// full-track alt tracks are zeros in both.
const std::vector<unsigned char>& BlankStored()
{
    static const std::vector<unsigned char> image = [] {
        std::vector<unsigned char> bytes(TRACKFOLD_STORED_SIZE, 0);
        std::copy_n(Row5().stored.begin(), TRACKFOLD_HEADER_SIZE, bytes.begin());
        return bytes;
    }();
    return image;
}

std::vector<unsigned char> BlankFull()
{
    std::vector<unsigned char> full(TRACKFOLD_FULL_SIZE);
    EXPECT_EQ(trackfold_fold(BlankStored().data(), BlankStored().size(), full.data(), full.size()), TRACKFOLD_OK);
    return full;
}

std::vector<unsigned char> Resized(std::vector<unsigned char> bytes, size_t size)
{
    bytes.resize(size, 0);
    return bytes;
}

// 320 bytes past a full-track image's end, as a copy through a block device
// leaves it; 66,000,000 as an unfinished download.
constexpr size_t FullPadded = TRACKFOLD_FULL_SIZE + 320, StoredPadded = TRACKFOLD_STORED_SIZE + 320, Cut = 66000000;

}  // namespace

class ApiOfDiskType : public testing::TestWithParam<int> {};

TEST_P(ApiOfDiskType, FoldsUnfoldsAndReportsAsTheProgramsDo)
{
    const Images& images = GetParam() == 0 ? Type0() : Convert(SpreadSample(GetParam()));
    std::vector<unsigned char> full(TRACKFOLD_FULL_SIZE, 0xAA), stored(TRACKFOLD_STORED_SIZE, 0xBB);
    ASSERT_EQ(trackfold_fold(images.stored.data(), images.stored.size(), full.data(), full.size()), TRACKFOLD_OK);
    EXPECT_EQ(FirstDifference(full, images.full), "");
    ASSERT_EQ(trackfold_unfold(full.data(), full.size(), stored.data(), stored.size()), TRACKFOLD_OK);
    EXPECT_TRUE(stored == images.stored);

    char report[TRACKFOLD_REPORT_SIZE];
    size_t length = 0;
    ASSERT_EQ(trackfold_report(images.stored.data(), TRACKFOLD_HEADER_SIZE, report, sizeof report, &length),
              TRACKFOLD_OK);
    EXPECT_EQ(std::string(report), images.report);
    EXPECT_EQ(length, images.report.size());

    trackfold_info info;
    for (const auto& [image, layout] : {std::pair<const std::vector<unsigned char>*, int>{&images.stored, TRACKFOLD_LAYOUT_STORED},
                                        {&images.full, TRACKFOLD_LAYOUT_FULL}}) {
        ASSERT_EQ(trackfold_identify(image->data(), image->size(), &info), TRACKFOLD_OK);
        EXPECT_EQ(info.layout, layout);
        EXPECT_EQ(info.disk_type, GetParam());
        EXPECT_EQ(info.sound, 1);
        EXPECT_EQ(info.alt_tracks_blank, layout == TRACKFOLD_LAYOUT_FULL ? 1 : 0);
        EXPECT_EQ(std::memcmp(info.alt_tracks, SpreadSample(GetParam()).altTracks, sizeof info.alt_tracks), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Api, ApiOfDiskType, testing::Values(0, 6));

struct RefusalCase {
    const char* name;
    int (*call)(std::vector<unsigned char>& stored, std::vector<unsigned char>& full);
    int status;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

std::vector<unsigned char> WithByte(std::vector<unsigned char> bytes, size_t at, unsigned char value)
{
    bytes[at] = value;
    return bytes;
}

// The disk type byte of a full image's header, at zone 0's first stored track.
const size_t FullDiskTypeOffset = FullTrackStart(0, HeaderTrack(SpreadSample(0))) + DiskTypeOffset;
// A full image's byte in alt track 5 of zone 9: its block 1, so a check of block 0 alone misses it.
const size_t Zone9AltTrack5Block1 =
    FullTrackStart(9, SpreadSample(0).altTracks[9][5]) + (FullTrackStart(9, 1) - FullTrackStart(9, 0)) / 2 + 99;

const RefusalCase Refusals[] = {
    {"NullPointer", [](auto& s, auto&) { return trackfold_fold(nullptr, 0, s.data(), s.size()); }, TRACKFOLD_NULL_POINTER},
    {"HeaderTooShort", [](auto& s, auto& f) { return trackfold_fold(s.data(), TRACKFOLD_HEADER_SIZE - 1, f.data(), f.size()); },
     TRACKFOLD_HEADER_TOO_SHORT},
    {"UnknownDiskType", [](auto& s, auto& f) {
         const auto bad = WithByte(s, 5, 7);
         return trackfold_fold(bad.data(), bad.size(), f.data(), f.size()); }, TRACKFOLD_UNKNOWN_DISK_TYPE},
    {"FullBufferTooSmall", [](auto& s, auto& f) { return trackfold_fold(s.data(), s.size(), f.data(), f.size() - 1); },
     TRACKFOLD_OUTPUT_TOO_SMALL},
    {"AlreadyFull", [](auto&, auto& f) {
         std::vector<unsigned char> out(TRACKFOLD_FULL_SIZE);
         return trackfold_fold(f.data(), f.size(), out.data(), out.size()); }, TRACKFOLD_ALREADY_FULL},
    {"FullTooShort", [](auto& s, auto& f) { return trackfold_unfold(f.data(), f.size() - 1, s.data(), s.size()); },
     TRACKFOLD_FULL_TOO_SHORT},
    {"StoredBufferTooSmall", [](auto& s, auto& f) { return trackfold_unfold(f.data(), f.size(), s.data(), s.size() - 1); },
     TRACKFOLD_OUTPUT_TOO_SMALL},
    {"NoSoundHeader", [](auto& s, auto& f) {
         const auto bad = WithByte(f, FullDiskTypeOffset, 7);
         return trackfold_unfold(bad.data(), bad.size(), s.data(), s.size()); }, TRACKFOLD_NO_SOUND_HEADER},
    {"AltTrackDataInBlock1", [](auto& s, auto& f) {
         const auto bad = WithByte(f, Zone9AltTrack5Block1, 1);
         return trackfold_unfold(bad.data(), bad.size(), s.data(), s.size()); }, TRACKFOLD_ALT_TRACK_DATA},
    // One buffer for both images, the output starting inside the input: refused, nothing written.
    {"FoldOverlapping", [](auto& s, auto&) {
         std::vector<unsigned char> both = s;
         both.resize(s.size() + TRACKFOLD_FULL_SIZE);
         const auto before = both;
         const int status = trackfold_fold(both.data(), s.size(), both.data() + s.size() - 1, TRACKFOLD_FULL_SIZE);
         return both == before ? status : -1; }, TRACKFOLD_OVERLAPPING_BUFFERS},
    {"UnfoldInPlace", [](auto&, auto& f) { return trackfold_unfold(f.data(), f.size(), f.data(), TRACKFOLD_STORED_SIZE); },
     TRACKFOLD_OVERLAPPING_BUFFERS},
    // The output's last byte is the input's first.
    {"UnfoldOneByteShared", [](auto&, auto& f) {
         std::vector<unsigned char> both(TRACKFOLD_STORED_SIZE - 1);
         both.insert(both.end(), f.begin(), f.end());
         const auto before = both;
         const int status = trackfold_unfold(both.data() + TRACKFOLD_STORED_SIZE - 1, f.size(), both.data(),
                                             TRACKFOLD_STORED_SIZE);
         return both == before ? status : -1; }, TRACKFOLD_OVERLAPPING_BUFFERS},
    {"ReportTooSmall", [](auto& s, auto&) {
         char text[100];
         size_t length = 0;
         const int status = trackfold_report(s.data(), s.size(), text, sizeof text, &length);
         return length > sizeof text && text[sizeof text - 1] == '\0' ? status : -1; }, TRACKFOLD_OUTPUT_TOO_SMALL},
};

class ApiRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(ApiRefusals, SayWhyWithAStatusOfTheirOwn)
{
    std::vector<unsigned char> stored = Type0().stored, full = Type0().full;
    const std::vector<unsigned char> storedBefore = stored, fullBefore = full;
    EXPECT_EQ(GetParam().call(stored, full), GetParam().status);
    EXPECT_TRUE(stored == storedBefore && full == fullBefore) << "an input or a refused output changed";
}

INSTANTIATE_TEST_SUITE_P(Api, ApiRefusals, testing::ValuesIn(Refusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(Api, EveryStatusHasAMessageOfItsOwn)
{
    std::vector<std::string> messages;
    for (int status = TRACKFOLD_OK; status < TRACKFOLD_STATUS_COUNT; ++status) {
        const std::string message = trackfold_strerror(status);
        EXPECT_NE(message, "unknown status") << status;
        EXPECT_EQ(std::count(messages.begin(), messages.end(), message), 0) << message;
        messages.push_back(message);
    }
    EXPECT_EQ(std::string(trackfold_strerror(-1)), "unknown status");
    EXPECT_EQ(std::string(trackfold_strerror(TRACKFOLD_STATUS_COUNT)), "unknown status");
}

// A short image folds in full, as the program folds it, and says so.
TEST(Api, AShortImageFoldsWithZerosAndSaysSo)
{
    std::vector<unsigned char> stored = Type0().stored;
    stored.resize(stored.size() - 12345);
    std::vector<unsigned char> full(TRACKFOLD_FULL_SIZE, 0xAA);
    EXPECT_EQ(trackfold_fold(stored.data(), stored.size(), full.data(), full.size()), TRACKFOLD_SHORT_INPUT);
    EXPECT_EQ(FirstDifference(full, ModelConversion(stored, SpreadSample(0)).image), "");
}

TEST(Api, IdentifiesWhatIsNoImage)
{
    trackfold_info info;
    std::vector<unsigned char> bytes(1000, 0x11);
    ASSERT_EQ(trackfold_identify(bytes.data(), bytes.size(), &info), TRACKFOLD_OK);
    EXPECT_EQ(info.layout, TRACKFOLD_LAYOUT_UNKNOWN);
    EXPECT_EQ(info.disk_type, -1);
    EXPECT_EQ(info.sound, 0);

    const std::vector<unsigned char> noHeader = WithByte(Type0().full, FullDiskTypeOffset, 7);
    ASSERT_EQ(trackfold_identify(noHeader.data(), noHeader.size(), &info), TRACKFOLD_OK);
    EXPECT_EQ(info.layout, TRACKFOLD_LAYOUT_FULL);
    EXPECT_EQ(info.disk_type, -1);

    const std::vector<unsigned char> data = WithByte(Type0().full, Zone9AltTrack5Block1, 1);
    ASSERT_EQ(trackfold_identify(data.data(), data.size(), &info), TRACKFOLD_OK);
    EXPECT_EQ(info.sound, 1);
    EXPECT_EQ(info.alt_tracks_blank, 0);

    const std::vector<unsigned char> type7 = WithByte(Type0().stored, 5, 0x37);
    ASSERT_EQ(trackfold_identify(type7.data(), type7.size(), &info), TRACKFOLD_OK);
    EXPECT_EQ(info.layout, TRACKFOLD_LAYOUT_STORED);
    EXPECT_EQ(info.disk_type, 7);
    EXPECT_EQ(info.sound, 0);
    EXPECT_EQ(trackfold_identify(nullptr, 0, &info), TRACKFOLD_NULL_POINTER);
}

TEST(Api, VersionOfHeaderAndLibraryAgreeWithTheProject)
{
    EXPECT_EQ(trackfold_version_number(), unsigned{TRACKFOLD_VERSION_NUMBER});
    EXPECT_EQ(std::string(trackfold_version_string()), TRACKFOLD_PROJECT_VERSION);
}

// Each refusal of an image through every door, a row each: the programs
// print its words after "PROGRAM: NAME: ", trackfold_explain returns them
// for its status, figures included (the page shows them), and trackinfo's
// verdict, in its text and its JSON, says them as the program does.
struct ExplainCase {
    const char* name;
    bool fold;  // trackfold, else trackunfold
    std::vector<unsigned char> (*image)();
    int status;
    // trackinfo's verdict, {words} standing for the program's words; none:
    // "PROGRAM refuses it: {words}". trackinfo asks the question the size
    // calls for, which need not be the program's.
    const char* verdict = nullptr;
    // Only the whole image tells (its alt tracks): trackfold_fold judges it
    // rather than trackfold_fold_size, and trackfold_explain is given it all.
    bool whole = false;
};

void PrintTo(const ExplainCase& c, std::ostream* os) { *os << c.name; }

std::vector<unsigned char> RowPastTheLastZone()
{
    std::vector<unsigned char> image = Type0().stored;
    image[32 + ZoneAltTracks * 10 + 11] = 149;  // zone 10, stored last, takes none of its row
    return image;
}

// Longer than a stored-track image, with noise where a header would be and
// a sixth byte of 0, as an archive may have.
std::vector<unsigned char> NoiseOfNeitherSize()
{
    std::vector<unsigned char> image(TRACKFOLD_STORED_SIZE + 1000, 0);
    for (size_t i = 0; i < TRACKFOLD_HEADER_SIZE; ++i)
        image[i] = static_cast<unsigned char>(i * 167 + 13);
    image[5] = 0;
    return image;
}

const char* const NeitherSize = "no program converts it: its size is neither layout's";

// Shorter than a stored-track image, its header not sound: an archive of
// 321,758 bytes whose sixth byte is 0, or a file of zeros.
std::vector<unsigned char> ShortNoise() { return Resized(NoiseOfNeitherSize(), 321758); }
std::vector<unsigned char> ShortZeros() { return std::vector<unsigned char>(1000, 0); }

// A short file with no sound header is no disk image: nothing is folded into
// the caller's buffer, and the words offer no padding.
TEST(Api, AShortFileWithNoSoundHeaderIsNoImage)
{
    for (const std::vector<unsigned char>& bytes : {ShortNoise(), ShortZeros()}) {
        std::vector<unsigned char> full(TRACKFOLD_FULL_SIZE, 0xAA);
        EXPECT_EQ(trackfold_fold(bytes.data(), bytes.size(), full.data(), full.size()), TRACKFOLD_NOT_A_DISK_IMAGE);
        EXPECT_EQ(FirstDifference(full, std::vector<unsigned char>(TRACKFOLD_FULL_SIZE, 0xAA)), "");
        size_t readSize = 0;
        EXPECT_EQ(trackfold_fold_size(bytes.data(), TRACKFOLD_HEADER_SIZE, bytes.size(), &readSize),
                  TRACKFOLD_NOT_A_DISK_IMAGE);
        std::vector<unsigned char> stored(TRACKFOLD_STORED_SIZE, 0xAA);
        EXPECT_EQ(trackfold_unfold(bytes.data(), bytes.size(), stored.data(), stored.size()),
                  TRACKFOLD_NOT_A_DISK_IMAGE);
        char text[TRACKFOLD_MESSAGE_SIZE];
        ASSERT_EQ(trackfold_explain(TRACKFOLD_NOT_A_DISK_IMAGE, bytes.data(), bytes.size(), bytes.size(), text,
                                    sizeof text),
                  TRACKFOLD_OK);
        EXPECT_EQ(std::string(text).rfind("is no disk image: it is shorter than a stored-track image", 0), 0u) << text;
        EXPECT_EQ(std::string(text).find("pad"), std::string::npos) << text;
    }
}

const ExplainCase ExplainCases[] = {
    {"OneByte", true, [] { return std::vector<unsigned char>(1, 0); }, TRACKFOLD_HEADER_TOO_SHORT, NeitherSize},
    {"DiskType7", true, [] { return WithByte(std::vector<unsigned char>(300, 0), 5, 0x37); }, TRACKFOLD_UNKNOWN_DISK_TYPE,
     NeitherSize},
    {"DiskType9OfAStoredImage", true, [] { return WithByte(Type0().stored, DiskTypeOffset, 9); },
     TRACKFOLD_UNKNOWN_DISK_TYPE},
    {"TooShort", true, [] {
         std::vector<unsigned char> image = Type0().stored;
         image.resize(30000000);
         return image; }, TRACKFOLD_SHORT_INPUT, NeitherSize},
    {"ShortNoise", true, ShortNoise, TRACKFOLD_NOT_A_DISK_IMAGE, "no program converts it: it {words}"},
    {"ShortNoiseToTrackunfold", false, ShortNoise, TRACKFOLD_NOT_A_DISK_IMAGE, "no program converts it: it {words}"},
    {"ShortZeros", true, ShortZeros, TRACKFOLD_NOT_A_DISK_IMAGE, "no program converts it: it {words}"},
    {"RowReadsPastTheEnd", true, RowPastTheLastZone, TRACKFOLD_SHORT_INPUT},
    {"BlankHeader", true, [] { return std::vector<unsigned char>(TRACKFOLD_STORED_SIZE, 0); }, TRACKFOLD_SHORT_INPUT},
    {"NoDiskImage", true, NoiseOfNeitherSize, TRACKFOLD_NOT_A_DISK_IMAGE, "no program converts it: it {words}"},
    {"AlreadyFull", true, [] { return Type0().full; }, TRACKFOLD_ALREADY_FULL,
     "trackunfold converts it, and trackfold back, without loss"},
    {"FullOneByteShort", false, [] {
         std::vector<unsigned char> image = Type0().full;
         image.pop_back();
         return image; }, TRACKFOLD_FULL_TOO_SHORT,
     "no program converts it: it looks like a full-track image cut short, 70,627,519 of 70,627,520 bytes: its alt "
     "tracks are blank as far as it reaches; padded with zeros to 70,627,520 bytes, trackunfold converts it"},
    {"NoSoundHeader", false, [] { return WithByte(Type0().full, FullDiskTypeOffset, 7); }, TRACKFOLD_NO_SOUND_HEADER},
    {"AltTrackData", false, [] { return WithByte(Type0().full, Zone9AltTrack5Block1, 1); }, TRACKFOLD_ALT_TRACK_DATA,
     nullptr, true},
    // Neither layout's size: a full-track image padded or cut, whether its
    // header is its first bytes (Row5) or lies at track 12 (Type0), is never
    // folded; a stored-track image given to trackunfold names trackfold.
    {"FullPaddedHeaderFirst", true, [] { return Resized(Row5().full, FullPadded); }, TRACKFOLD_ALREADY_FULL,
     "trackunfold converts it; the 320 bytes past its end are ignored", true},
    {"FullPaddedHeaderAtTrack12", true, [] { return Resized(Type0().full, FullPadded); }, TRACKFOLD_ALREADY_FULL,
     "trackunfold converts it; the 320 bytes past its end are ignored", true},
    {"FullCutHeaderFirst", true, [] { return Resized(Row5().full, Cut); }, TRACKFOLD_ALREADY_FULL,
     "no program converts it: it {words}", true},
    {"FullCutHeaderAtTrack12", true, [] { return Resized(Type0().full, Cut); }, TRACKFOLD_ALREADY_FULL,
     "no program converts it: it {words}", true},
    {"FullCutShorterThanStored", true, [] { return Resized(Type0().full, 60000000); }, TRACKFOLD_ALREADY_FULL,
     "no program converts it: it {words}", true},
    {"StoredPaddedToTrackunfold", false, [] { return Resized(Row5().stored, StoredPadded); },
     TRACKFOLD_FULL_TOO_SHORT, "trackfold converts it; the 320 bytes past its end are ignored"},
    // Its header first, but data in the tracks beside its blank alt tracks: a full-track image.
    {"FullCutShorterThanStoredHeaderFirst", true, [] { return Resized(Row5().full, 60000000); },
     TRACKFOLD_ALREADY_FULL, "no program converts it: it {words}", true},
    // Where nothing tells them apart, neither program converts it.
    {"BlankStoredPadded", true, [] { return Resized(BlankStored(), StoredPadded); }, TRACKFOLD_LAYOUT_UNCLEAR,
     "no program converts it: it {words}", true},
    {"BlankFullPaddedToTrackunfold", false, [] { return Resized(BlankFull(), FullPadded); }, TRACKFOLD_LAYOUT_UNCLEAR,
     "no program converts it: it {words}", true},
};

class Explain : public testing::TestWithParam<ExplainCase> {};

TEST_P(Explain, InTheProgramsOwnWords)
{
    const ExplainCase& c = GetParam();
    const std::vector<unsigned char> image = c.image();
    int status = 0;
    if (c.fold) {
        // Judged from the header and the size, as the page judges a file before reading it.
        size_t readSize = 0;
        if (!c.whole)
            status = trackfold_fold_size(image.data(), std::min<size_t>(image.size(), TRACKFOLD_HEADER_SIZE),
                                         image.size(), &readSize);
        if (status == TRACKFOLD_OK) {
            std::vector<unsigned char> full(TRACKFOLD_FULL_SIZE);
            status = trackfold_fold(image.data(), image.size(), full.data(), full.size());
        }
    } else {
        std::vector<unsigned char> stored(TRACKFOLD_STORED_SIZE);
        status = trackfold_unfold(image.data(), image.size(), stored.data(), stored.size());
    }
    ASSERT_EQ(status, c.status);
    // The header alone explains every refusal but those the alt tracks decide.
    const size_t available = c.whole ? image.size() : std::min<size_t>(image.size(), TRACKFOLD_HEADER_SIZE);
    char text[TRACKFOLD_MESSAGE_SIZE];
    ASSERT_EQ(trackfold_explain(status, image.data(), available, image.size(), text, sizeof text), TRACKFOLD_OK);

    TempDir dir;
    const fs::path in = dir / "disk.img";
    WriteBytes(in, image);
    const char* program = c.fold ? "trackfold" : "trackunfold";
    const ToolResult run = RunTool(c.fold ? TRACKFOLD_EXE : TRACKUNFOLD_EXE, {in.string(), (dir / "out").string()}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(WithoutCarriageReturns(run.err), std::string(program) + ": " + in.string() + ": " + text + "\n");
    EXPECT_FALSE(fs::exists(dir / "out")) << "a refused image was written";

    std::string verdict = c.verdict ? c.verdict : std::string(program) + " refuses it: {words}";
    const size_t words = verdict.find("{words}");
    if (words != std::string::npos)
        verdict.replace(words, 7, text);
    const int converts =
        verdict.rfind("no program", 0) == 0 || verdict.find(" refuses it") != std::string::npos ? 1 : 0;
    const ToolResult info = RunTool(TRACKINFO_EXE, {in.string()}, dir);
    EXPECT_EQ(info.exitCode, converts);
    const std::string out = WithoutCarriageReturns(info.out);
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), "  " + verdict + "\n");
    const ToolResult json = RunTool(TRACKINFO_EXE, {"--json", in.string()}, dir);
    EXPECT_EQ(json.exitCode, converts);
    EXPECT_NE(json.out.find("\"verdict\": \"" + verdict + "\""), std::string::npos) << json.out;
}

INSTANTIATE_TEST_SUITE_P(Api, Explain, testing::ValuesIn(ExplainCases),
                         [](const testing::TestParamInfo<ExplainCase>& info) { return std::string(info.param.name); });

// A status that refuses an image has its row above, so that each is said
// through every door.
TEST(Api, EveryRefusalOfAnImageHasARowInTheExplainTable)
{
    for (int status = TRACKFOLD_OK + 1; status < TRACKFOLD_STATUS_COUNT; ++status) {
        if (status == TRACKFOLD_NULL_POINTER || status == TRACKFOLD_OUTPUT_TOO_SMALL ||
            status == TRACKFOLD_OVERLAPPING_BUFFERS || status == TRACKFOLD_HASH_UNAVAILABLE ||
            status == TRACKFOLD_READ_FAILED || status == TRACKFOLD_STREAM_TOO_LONG)
            continue;  // of a call's arguments, the hash library or a stream, not of an image
        EXPECT_TRUE(std::any_of(std::begin(ExplainCases), std::end(ExplainCases),
                                [&](const ExplainCase& c) { return c.status == status; }))
            << trackfold_strerror(status);
    }
}

// Of a buffer of neither layout's size, the alt tracks decide, read to the
// last byte the buffer holds: a full-track image is never folded, and the
// stored-track image folds in full; what both readings fit is refused.
struct ContentCase {
    const char* name;
    std::vector<unsigned char> (*image)();
    int fold, unfold;
    const std::vector<unsigned char>* (*result)();  // what a conversion that succeeds makes
};

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

// In the full-track layout, the last byte of zone 0's last alt track.
const size_t Zone0LastAltByte = FullTrackStart(0, Row5Sample().altTracks[0][11] + 1) - 1;

const ContentCase ContentCases[] = {
    {"StoredPadded", [] { return Resized(Row5().stored, StoredPadded); }, TRACKFOLD_OK, TRACKFOLD_FULL_TOO_SHORT,
     [] { return &Row5().full; }},
    {"FullPaddedHeaderFirst", [] { return Resized(Row5().full, FullPadded); }, TRACKFOLD_ALREADY_FULL, TRACKFOLD_OK,
     [] { return &Row5().stored; }},
    {"FullPaddedHeaderAtTrack12", [] { return Resized(Type0().full, FullPadded); }, TRACKFOLD_ALREADY_FULL,
     TRACKFOLD_OK, [] { return &Type0().stored; }},
    {"FullCut", [] { return Resized(Row5().full, Cut); }, TRACKFOLD_ALREADY_FULL, TRACKFOLD_FULL_TOO_SHORT, nullptr},
    {"BlankStoredPadded", [] { return Resized(BlankStored(), StoredPadded); }, TRACKFOLD_LAYOUT_UNCLEAR,
     TRACKFOLD_FULL_TOO_SHORT, nullptr},
    {"BlankFullPadded", [] { return Resized(BlankFull(), FullPadded); }, TRACKFOLD_LAYOUT_UNCLEAR,
     TRACKFOLD_LAYOUT_UNCLEAR, nullptr},
    // One byte at the end of an alt track's block 1 is data: a stored-track image.
    {"BlankStoredPaddedAltTrackEnds", [] { return WithByte(Resized(BlankStored(), StoredPadded), Zone0LastAltByte, 1); },
     TRACKFOLD_OK, TRACKFOLD_FULL_TOO_SHORT, nullptr},
    // One byte in the last track of zone 15, a stored track, past a
    // stored-track image's end: a full-track image, padded. Past its end the
    // same byte says nothing.
    {"BlankFullPaddedLastTrackByte", [] { return WithByte(Resized(BlankFull(), FullPadded), TRACKFOLD_FULL_SIZE - 1, 1); },
     TRACKFOLD_ALREADY_FULL, TRACKFOLD_OK, nullptr},
    {"BlankFullPaddedAppendedByte", [] { return WithByte(Resized(BlankFull(), FullPadded), FullPadded - 1, 1); },
     TRACKFOLD_LAYOUT_UNCLEAR, TRACKFOLD_LAYOUT_UNCLEAR, nullptr},
};

class ContentDecides : public testing::TestWithParam<ContentCase> {};

TEST_P(ContentDecides, WhichLayoutAFileOfNeitherSizeIs)
{
    const SampleImage sample = Row5Sample();
    const uint8_t* lastRow = sample.altTracks[ZoneCount - 1];
    ASSERT_EQ(std::count(lastRow, lastRow + ZoneAltTracks, ZoneTracks[ZoneCount - 1] - 1), 0)
        << "the image's last track is a stored track";
    const ContentCase& c = GetParam();
    const std::vector<unsigned char> image = c.image();
    std::vector<unsigned char> full(TRACKFOLD_FULL_SIZE, 0xAA), stored(TRACKFOLD_STORED_SIZE, 0xBB);
    const int fold = trackfold_fold(image.data(), image.size(), full.data(), full.size());
    EXPECT_EQ(fold, c.fold);
    if (fold != TRACKFOLD_OK) {
        EXPECT_EQ(std::count(full.begin(), full.end(), 0xAA), static_cast<long>(full.size())) << "a byte was written";
    } else if (c.result) {
        EXPECT_EQ(FirstDifference(full, *c.result()), "");
    }
    // trackfold_identify says what the alt tracks say, whichever layout it is.
    trackfold_info info;
    ASSERT_EQ(trackfold_identify(image.data(), image.size(), &info), TRACKFOLD_OK);
    EXPECT_EQ(info.alt_tracks_blank, fold == TRACKFOLD_OK ? 0 : 1);
    EXPECT_EQ(info.sound, 1);
    const int unfold = trackfold_unfold(image.data(), image.size(), stored.data(), stored.size());
    EXPECT_EQ(unfold, c.unfold);
    if (unfold != TRACKFOLD_OK) {
        EXPECT_EQ(std::count(stored.begin(), stored.end(), 0xBB), static_cast<long>(stored.size())) << "a byte was written";
    } else if (c.result) {
        EXPECT_EQ(FirstDifference(stored, *c.result()), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Api, ContentDecides, testing::ValuesIn(ContentCases),
                         [](const testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.name); });

// Of an image of the full-track size, its first bytes cannot show a header
// that lies further in: trackfold_fold_size refuses it, as trackfold_fold
// refuses a full-track image, whether its header is its first bytes or not.
// A stream read whole into the caller's buffer: given in pieces of any
// size, ended early by its function's failure, or going on past the largest image.
TEST(Api, ReadsAStreamIntoTheCallersBufferNoFurtherThanAnImage)
{
    struct Stream {
        uint64_t length;   // of the stream
        size_t piece;      // the most it gives at a time
        uint64_t failAt;   // where it fails, or UINT64_MAX
        long long extra;   // given beyond what was asked, by a function that lies
        uint64_t at = 0;
    };
    const auto give = [](void* context, void* data, size_t size) -> long long {
        Stream& stream = *static_cast<Stream*>(context);
        if (stream.at >= stream.failAt)
            return -1;
        const uint64_t left = stream.length - stream.at;
        const size_t n = static_cast<size_t>(std::min<uint64_t>({size, stream.piece, left}));
        for (size_t i = 0; i < n; ++i)
            static_cast<unsigned char*>(data)[i] = static_cast<unsigned char>((stream.at + i) % 251);
        stream.at += n;
        return stream.extra != 0 ? static_cast<long long>(size) + stream.extra : static_cast<long long>(n);
    };
    struct {
        const char* name;
        Stream stream;
        size_t capacity;
        int status;
        uint64_t size;
    } cases[] = {
        {"stored image in odd pieces", {TRACKFOLD_STORED_SIZE, 4093, UINT64_MAX, 0}, TRACKFOLD_FULL_SIZE, TRACKFOLD_OK,
         TRACKFOLD_STORED_SIZE},
        {"full image in one", {TRACKFOLD_FULL_SIZE, SIZE_MAX, UINT64_MAX, 0}, TRACKFOLD_FULL_SIZE + 4096u,
         TRACKFOLD_OK, TRACKFOLD_FULL_SIZE},
        {"one byte past the largest image", {TRACKFOLD_FULL_SIZE + 1ull, 1 << 20, UINT64_MAX, 0},
         TRACKFOLD_FULL_SIZE + 4096u, TRACKFOLD_STREAM_TOO_LONG, TRACKFOLD_FULL_SIZE},
        {"more than the buffer", {TRACKFOLD_STORED_SIZE, 1 << 20, UINT64_MAX, 0}, 1000, TRACKFOLD_OUTPUT_TOO_SMALL,
         1000},
        {"fails half-way", {TRACKFOLD_STORED_SIZE, 1 << 20, 5u << 20, 0}, TRACKFOLD_FULL_SIZE, TRACKFOLD_READ_FAILED,
         5u << 20},
        {"gives more than asked", {TRACKFOLD_STORED_SIZE, 1 << 20, UINT64_MAX, 7}, TRACKFOLD_FULL_SIZE,
         TRACKFOLD_READ_FAILED, 0},
        {"empty", {0, 1, UINT64_MAX, 0}, TRACKFOLD_FULL_SIZE, TRACKFOLD_OK, 0},
    };
    std::vector<unsigned char> buffer(TRACKFOLD_FULL_SIZE + 4096u);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t size = 12345;
        EXPECT_EQ(trackfold_read_stream(give, &c.stream, buffer.data(), c.capacity, &size), c.status);
        EXPECT_EQ(size, c.size);
        if (c.status == TRACKFOLD_OK && size > 300) {
            EXPECT_EQ(buffer[size - 1], (size - 1) % 251);
        }
    }
    uint64_t size = 0;
    EXPECT_EQ(trackfold_read_stream(nullptr, nullptr, buffer.data(), 1, &size), TRACKFOLD_NULL_POINTER);
}

TEST(Api, FoldSizeRefusesTheFullTrackSize)
{
    for (const Images* images : {&Row5(), &Type0()}) {
        size_t readSize = 0;
        EXPECT_EQ(trackfold_fold_size(images->full.data(), TRACKFOLD_HEADER_SIZE, TRACKFOLD_FULL_SIZE, &readSize),
                  TRACKFOLD_ALREADY_FULL);
        std::vector<unsigned char> out(TRACKFOLD_FULL_SIZE);
        EXPECT_EQ(trackfold_fold(images->full.data(), images->full.size(), out.data(), out.size()),
                  TRACKFOLD_ALREADY_FULL);
    }
}

// A buffer longer than its image is folded from a sound header; with none,
// it is no image, and nothing is written.
TEST(Api, ABufferOfNoDiskImageIsNotFolded)
{
    std::vector<unsigned char> full(TRACKFOLD_FULL_SIZE, 0xAB);
    const std::vector<unsigned char> noise = NoiseOfNeitherSize();
    EXPECT_EQ(trackfold_fold(noise.data(), noise.size(), full.data(), full.size()), TRACKFOLD_NOT_A_DISK_IMAGE);
    EXPECT_EQ(std::count(full.begin(), full.end(), 0xAB), static_cast<long>(full.size())) << "a byte was written";
    std::vector<unsigned char> padded = Type0().stored;
    padded.resize(padded.size() + 1000, 0);
    EXPECT_EQ(trackfold_fold(padded.data(), padded.size(), full.data(), full.size()), TRACKFOLD_OK);
    EXPECT_EQ(FirstDifference(full, Type0().full), "");
}

TEST(Api, FoldSizeSaysHowMuchFoldingReads)
{
    size_t readSize = 0;
    ASSERT_EQ(trackfold_fold_size(Type0().stored.data(), TRACKFOLD_HEADER_SIZE, 3000000000u, &readSize), TRACKFOLD_OK);
    EXPECT_EQ(readSize, size_t{TRACKFOLD_STORED_SIZE});
    const std::vector<unsigned char> past = RowPastTheLastZone();
    ASSERT_EQ(trackfold_fold_size(past.data(), TRACKFOLD_HEADER_SIZE, TRACKFOLD_STORED_SIZE + 391680u, &readSize),
              TRACKFOLD_OK);
    EXPECT_EQ(readSize, size_t{TRACKFOLD_STORED_SIZE + 391680u});
    char text[8];
    EXPECT_EQ(trackfold_explain(TRACKFOLD_NO_SOUND_HEADER, past.data(), 1, 1, text, sizeof text),
              TRACKFOLD_OUTPUT_TOO_SMALL);
    EXPECT_EQ(std::string(text), "no soun");
    // Fewer header bytes than the image has: the figure is what the caller holds.
    ASSERT_EQ(trackfold_fold_size(Type0().stored.data(), 100, TRACKFOLD_STORED_SIZE, &readSize),
              TRACKFOLD_HEADER_TOO_SHORT);
    char message[TRACKFOLD_MESSAGE_SIZE];
    ASSERT_EQ(trackfold_explain(TRACKFOLD_HEADER_TOO_SHORT, Type0().stored.data(), 100, TRACKFOLD_STORED_SIZE, message,
                                sizeof message), TRACKFOLD_OK);
    EXPECT_EQ(std::string(message), "the buffer given holds 100 of the 232 header bytes");
}

// The header alone says what the whole stored-track image would, as the
// page judges a file before it reads the rest.
TEST(Api, IdentifiesFromTheHeaderAlone)
{
    trackfold_info whole, fromHeader;
    ASSERT_EQ(trackfold_identify(Type0().stored.data(), Type0().stored.size(), &whole), TRACKFOLD_OK);
    ASSERT_EQ(trackfold_identify_header(Type0().stored.data(), TRACKFOLD_HEADER_SIZE, TRACKFOLD_STORED_SIZE, &fromHeader),
              TRACKFOLD_OK);
    EXPECT_EQ(std::memcmp(&whole, &fromHeader, sizeof whole), 0);
    ASSERT_EQ(trackfold_identify_header(Type0().full.data(), TRACKFOLD_HEADER_SIZE, TRACKFOLD_FULL_SIZE, &fromHeader),
              TRACKFOLD_OK);
    EXPECT_EQ(fromHeader.layout, TRACKFOLD_LAYOUT_FULL);
    EXPECT_EQ(fromHeader.disk_type, -1) << "a full-track image's header lies further in";
    ASSERT_EQ(trackfold_identify_header(Type0().stored.data(), 100, TRACKFOLD_STORED_SIZE, &fromHeader),
              TRACKFOLD_HEADER_TOO_SHORT);
    EXPECT_EQ(fromHeader.layout, TRACKFOLD_LAYOUT_STORED);
    EXPECT_EQ(fromHeader.disk_type, -1);
}

#ifndef _WIN32
namespace {

// Every call of the interface, made on a thread of the smallest stack.
struct SmallStackCalls {
    int identifyStored = -1, identifyFull = -1, fold = -1, unfold = -1, reported = -1, foldSize = -1, explain = -1,
        identifyHeader = -1;
    std::vector<unsigned char> full, stored, altData;
    char report[TRACKFOLD_REPORT_SIZE];  // here, not on the small stack: the caller's buffers
    char text[TRACKFOLD_MESSAGE_SIZE];
};

void* CallEverything(void* context)
{
    SmallStackCalls& calls = *static_cast<SmallStackCalls*>(context);
    trackfold_info info;
    calls.identifyStored = trackfold_identify(Type0().stored.data(), Type0().stored.size(), &info);
    calls.identifyFull = trackfold_identify(Type0().full.data(), Type0().full.size(), &info);
    calls.identifyHeader =
        trackfold_identify_header(Type0().stored.data(), TRACKFOLD_HEADER_SIZE, TRACKFOLD_STORED_SIZE, &info);
    calls.fold = trackfold_fold(Type0().stored.data(), Type0().stored.size(), calls.full.data(), calls.full.size());
    calls.unfold = trackfold_unfold(Type0().full.data(), Type0().full.size(), calls.stored.data(), calls.stored.size());
    calls.reported = trackfold_report(Type0().stored.data(), TRACKFOLD_HEADER_SIZE, calls.report, sizeof calls.report,
                                    nullptr);
    size_t readSize = 0;
    calls.foldSize = trackfold_fold_size(Type0().stored.data(), TRACKFOLD_HEADER_SIZE, TRACKFOLD_STORED_SIZE, &readSize);
    calls.explain = trackfold_explain(TRACKFOLD_ALT_TRACK_DATA, calls.altData.data(), calls.altData.size(),
                                      calls.altData.size(), calls.text, sizeof calls.text);
    return nullptr;
}

}  // namespace

// The interface promises to fit a thread of PTHREAD_STACK_MIN (16 KiB):
// a layout, a chunk and what reads an alt track must all be that small.
TEST(Api, EveryCallFitsTheSmallestThreadStack)
{
    SmallStackCalls calls;
    calls.full.resize(TRACKFOLD_FULL_SIZE);
    calls.stored.resize(TRACKFOLD_STORED_SIZE);
    calls.altData = WithByte(Type0().full, Zone9AltTrack5Block1, 1);
    size_t stack = PTHREAD_STACK_MIN;
#if defined(__SANITIZE_ADDRESS__)
    stack *= 8;  // the sanitizer's red zones around every local
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    stack *= 8;
#endif
#endif
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, CallEverything, &calls), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    for (const int status : {calls.identifyStored, calls.identifyFull, calls.identifyHeader, calls.fold, calls.unfold,
                             calls.reported, calls.foldSize, calls.explain})
        EXPECT_EQ(status, TRACKFOLD_OK);
    EXPECT_TRUE(calls.full == Type0().full);
    EXPECT_TRUE(calls.stored == Type0().stored);
}
#endif
