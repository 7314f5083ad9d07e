// Every finding of the judge through every door, a row each, made from
// findings.def itself: a finding added there without its fixture below fails
// to build. For each conversion a finding's row applies to, its fixture, the
// smallest image that gives it, goes through the program (nothing written,
// the earlier output kept), the library's conversion (nothing written into
// the caller's buffer that the row does not allow), trackfold_report,
// trackfold_explain and trackfold_pad_size, and trackinfo's text and JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "api/trackfold.h"
#include "image_check.h"
#include "model/image/judge.h"
#include "model/image/words.h"
#include "model/layout/disk_header.h"
#include "support.h"

using namespace trackfold;

namespace {

using Bytes = std::vector<unsigned char>;

// The images a finding is found in: the one each program is given (none
// where the row does not apply), or, for a finding of trackinfo's question
// alone, the one it is given. A finding no image gives says why.
struct Fixture {
    Bytes fold, unfold, identify;
    const char* noImage = nullptr;
};

// A sound header of disk type `diskType` with alt-track rows spread over
// each zone (zone 0's from track 0: a full-track image keeps it further
// in, at zone 0's first stored track), or a zone 0 row that begins at
// track `zone0First`.
Bytes Header(int diskType = 0, int zone0First = 0)
{
    const SampleImage sample = SpreadSample(diskType);
    Bytes header(HeaderSize, 0);
    header[DiskTypeOffset] = static_cast<unsigned char>(diskType);
    std::memcpy(header.data() + AltTrackTableOffset, sample.altTracks, sizeof sample.altTracks);
    if (zone0First > 0)
        for (int k = 0; k < ZoneAltTracks; ++k)
            header[AltTrackTableOffset + k] = static_cast<unsigned char>(zone0First + 10 * k);
    return header;
}

// `header` at `at`, zeros to `size`: a stored-track image of a blank disk,
// or, further in, where a full-track image keeps its header.
Bytes Zeros(uint64_t size, const Bytes& header = {}, size_t at = 0)
{
    Bytes image(size, 0);
    std::copy(header.begin(), header.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    return image;
}

Bytes Stored() { return Zeros(StoredImageSize, Header()); }

// The full-track image of Stored(), made once.
const Bytes& Full()
{
    static const Bytes full = [] {
        Bytes stored = Stored(), image(FullImageSize, 0xAA);
        EXPECT_EQ(trackfold_fold(stored.data(), stored.size(), image.data(), image.size()), TRACKFOLD_OK);
        return image;
    }();
    return full;
}

Bytes Resized(Bytes bytes, uint64_t size)
{
    bytes.resize(size, 0);
    return bytes;
}

// The fixtures, by finding.
Fixture ConvertsFixture() { return {Stored(), Full(), {}}; }
Fixture NotHeldFixture() { return {{}, {}, {}, "the caller holds too little: asked of a library call's first bytes"}; }
Fixture HeaderUnreadableFixture() { return {{}, {}, {}, "a read that fails: the faults suite makes one"}; }
Fixture UnreadableFixture() { return {{}, {}, {}, "a read that fails: the faults suite makes one"}; }
Fixture UnknownSizeFixture() { return {{}, {}, Bytes(1, 0)}; }
Fixture NotDiskImageFixture() { return {Zeros(StoredImageSize + 1), {}, {}}; }
Fixture ShortNotDiskImageFixture() { return {Zeros(HeaderSize), Zeros(HeaderSize), {}}; }
Fixture BlankHeaderFixture() { return {Zeros(StoredImageSize), {}, {}}; }
Fixture ShortHeaderFixture() { return {Bytes(1, 0), {}, {}}; }
Fixture FullSizeNotStoredFixture() { return {Zeros(FullImageSize), {}, {}}; }
Fixture AlreadyFullFixture() { return {Full(), {}, {}}; }
Fixture FullImagePaddedFixture() { return {Resized(Full(), FullImageSize + 1), {}, {}}; }
Fixture FullImageCutFixture() { return {Resized(Full(), FullImageSize - 1), {}, {}}; }
// Zone 0's row begins at track 5: a full-track image keeps the header at its
// start, as a stored-track image does, and zeros fit both.
Fixture LayoutUnclearFixture()
{
    const Bytes image = Zeros(FullImageSize + 1, Header(3, 5));
    return {image, image, {}};
}
// Data in zone 0's alt track 5, where a stored-track image keeps data, and
// zeros past the stored-track size: a stored-track image padded.
Fixture StoredImagePaddedFixture()
{
    Bytes image = Zeros(FullImageSize, Header(3, 5));
    image[FullTrackStart(0, 5)] = 1;
    return {image, image, {}};
}
Fixture StoredNotFullFixture() { return {{}, Stored(), {}}; }
Fixture UnknownDiskTypeFixture()
{
    Bytes header = Header();
    header[DiskTypeOffset] = 7;
    return {Zeros(StoredImageSize, header), {}, {}};
}
Fixture StoredImageShortFixture() { return {Zeros(StoredImageSize - 1, Header()), {}, {}}; }
// Zone 10, stored last, takes none of its row: the layout reads on past the end.
Fixture RowReadsPastEndFixture()
{
    Bytes header = Header();
    header[AltTrackTableOffset + ZoneAltTracks * 10 + 11] = 149;
    return {Zeros(StoredImageSize, header), {}, {}};
}
Fixture ShortFullImageFixture() { return {{}, Resized(Full(), FullImageSize - 1), {}}; }
// A sound header at track 1 whose zone 0 row does not begin with track 0:
// the row says track 1 is no place for it.
Fixture NoSoundHeaderFixture()
{
    ZoneOffsets full;
    ComputeFullOffsets(full);
    return {{}, Zeros(FullImageSize, Header(3, 5), full[0] + ZoneTrackSize(0)), {}};
}
// One byte, the last of an alt track: a scan that stops short of the
// track's end misses it.
Fixture AltTrackDataFixture()
{
    Bytes image = Full();
    const uint8_t track = static_cast<uint8_t>(Header()[AltTrackTableOffset + ZoneAltTracks * 9 + 5]);
    image[FullTrackStart(9, track) + ZoneTrackSize(9) - 1] = 1;
    return {{}, image, {}};
}

struct Row {
    const char* name;
    Finding finding;
    int status;
    Fixture (*fixture)();
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row Rows[] = {
#define FINDING_ROW(name, status, applies, output, taken, pad, words, verdict) \
    {#name, Finding::name, static_cast<int>(Status::status), name##Fixture},
#include "model/image/findings.def"
};

bool ReadBytesAt(void* context, uint64_t offset, unsigned char* data, size_t size)
{
    const Bytes& bytes = *static_cast<const Bytes*>(context);
    if (offset > bytes.size() || bytes.size() - offset < size)
        return false;
    std::memcpy(data, bytes.data() + offset, size);
    return true;
}

// What the judge finds of `image`, of which `held` bytes are given, for
// an image of `size` bytes.
Judgement Judged(const Bytes& image, Question question, uint64_t size, uint64_t held)
{
    Judgement judgement;
    unsigned char scratch[4096];
    Judge(ImageSource{ReadBytesAt, const_cast<Bytes*>(&image), size, held}, question, scratch, sizeof scratch,
          judgement);
    return judgement;
}

Judgement Judged(const Bytes& image, Question question) { return Judged(image, question, image.size(), image.size()); }

bool All(const Bytes& bytes, unsigned char value)
{
    return std::all_of(bytes.begin(), bytes.end(), [&](unsigned char b) { return b == value; });
}

// trackinfo, text and JSON: its verdict says the finding's words where it
// asks what the program asks, and its status is 0 only for an image that converts.
void CheckTrackinfo(const Row& row, const Bytes& image, const std::string& words, bool sameQuestion)
{
    const Judgement id = Judged(image, Question::Identify);
    if (sameQuestion) {
        EXPECT_EQ(static_cast<int>(id.finding), static_cast<int>(row.finding))
            << "trackinfo judges the image otherwise than the program of its layout";
    }
    TempDir dir;
    WriteBytes(dir / "disk.img", image);
    const ToolResult text = RunTool(TRACKINFO_EXE, {(dir / "disk.img").string()}, dir);
    const ToolResult json = RunTool(TRACKINFO_EXE, {"--json", (dir / "disk.img").string()}, dir);
    const int converts = GoesBothWays(id) ? 0 : 1;
    EXPECT_EQ(text.exitCode, converts) << text.out;
    EXPECT_EQ(json.exitCode, converts) << json.out;
    if (id.finding != row.finding || row.finding == Finding::Converts)
        return;
    const std::string out = WithoutCarriageReturns(text.out);
    const std::string verdict = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_NE(verdict.find(words), std::string::npos) << verdict;
    EXPECT_NE(json.out.find(words), std::string::npos) << json.out;
}

// The program of `direction` on `image`, and the library's doors.
void CheckDoors(const Row& row, Direction direction, const Bytes& image)
{
    const bool fold = direction == Direction::Fold;
    const Judgement judged = Judged(image, fold ? Question::FoldFile : Question::Unfold);
    ASSERT_EQ(static_cast<int>(judged.finding), static_cast<int>(row.finding))
        << "the fixture gives " << WordsOf(judged).text;
    std::string words = WordsOf(judged).text;
    if (row.status != TRACKFOLD_OK) {
        char text[TRACKFOLD_MESSAGE_SIZE];
        ASSERT_EQ(trackfold_explain(row.status, image.data(), image.size(), image.size(), text, sizeof text),
                  TRACKFOLD_OK);
        words = text;
    }

    // The program: exactly its words, and the earlier output kept.
    {
        TempDir dir;
        const fs::path in = dir / "disk.img", out = dir / "out.img";
        WriteBytes(in, image);
        const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
        WriteBytes(out, earlier);
        const char* program = ProgramName(direction);
        const ToolResult run = RunTool(fold ? TRACKFOLD_EXE : TRACKUNFOLD_EXE, {in.string(), out.string()}, dir);
        if (row.finding == Finding::Converts) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(ReadBytes(out).size(), fold ? FullImageSize : StoredImageSize);
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(WithoutCarriageReturns(run.err), std::string(program) + ": " + in.string() + ": " + words + "\n");
            EXPECT_TRUE(ReadBytes(out) == earlier) << "the earlier output was replaced";
            EXPECT_EQ(TemporaryFiles(dir), "");
        }
    }

    // The library's conversion: nothing written past what the status allows.
    if (fold) {
        const Judgement buffer = Judged(image, Question::FoldBuffer);
        Bytes full(FullImageSize, 0xAA);
        EXPECT_EQ(trackfold_fold(image.data(), image.size(), full.data(), full.size()),
                  static_cast<int>(StatusOf(buffer.finding)));
        EXPECT_EQ(All(full, 0xAA), OutputOf(buffer.finding) == Output::None)
            << "trackfold_fold writes the image its finding's row allows, and no other";
        // The report, of the header alone, as of a complete stored-track image.
        const size_t headerBytes = std::min<size_t>(image.size(), HeaderSize);
        const Judgement header = Judged(image, Question::FoldBuffer, StoredImageSize, headerBytes);
        char report[TRACKFOLD_REPORT_SIZE];
        std::memset(report, 'x', sizeof report);
        const int reported = trackfold_report(image.data(), headerBytes, report, sizeof report, nullptr);
        if (OutputOf(header.finding) == Output::None) {
            EXPECT_EQ(reported, static_cast<int>(StatusOf(header.finding)));
            EXPECT_EQ(report[0], 'x') << "trackfold_report wrote the report of a refused header";
        } else {
            EXPECT_EQ(reported, TRACKFOLD_OK);
        }
    } else {
        Bytes stored(StoredImageSize, 0xBB);
        EXPECT_EQ(trackfold_unfold(image.data(), image.size(), stored.data(), stored.size()), row.status);
        EXPECT_EQ(All(stored, 0xBB), OutputOf(row.finding) != Output::Whole)
            << "trackfold_unfold writes the image that converts, and no other";
    }

    // The remedy: padded to its size, the image converts.
    if (row.status != TRACKFOLD_OK) {
        uint64_t padSize = 1;
        ASSERT_EQ(trackfold_pad_size(row.status, image.data(), image.size(), image.size(), &padSize), TRACKFOLD_OK);
        if (FactsOf(row.finding).pad == Pad::None) {
            EXPECT_EQ(padSize, 0u);
        } else {
            ASSERT_GT(padSize, image.size());
            const Bytes padded = Resized(image, padSize);
            Bytes out(fold ? FullImageSize : StoredImageSize);
            EXPECT_EQ(fold ? trackfold_fold(padded.data(), padded.size(), out.data(), out.size())
                           : trackfold_unfold(padded.data(), padded.size(), out.data(), out.size()),
                      TRACKFOLD_OK);
        }
    }

    CheckTrackinfo(row, image, words, image.size() == (fold ? StoredImageSize : FullImageSize));
}

}  // namespace

class Findings : public testing::TestWithParam<Row> {};

TEST_P(Findings, ThroughEveryDoor)
{
    const Row& row = GetParam();
    const Fixture fixture = row.fixture();
    if (fixture.noImage) {
        EXPECT_TRUE(fixture.fold.empty() && fixture.unfold.empty() && fixture.identify.empty());
        return;
    }
    for (const Direction direction : {Direction::Fold, Direction::Unfold}) {
        const Bytes& image = direction == Direction::Fold ? fixture.fold : fixture.unfold;
        // A row that names a conversion needs its image; a check made in
        // one direction only, where its row says both, fails here.
        ASSERT_EQ(image.empty(), !AppliesTo(row.finding, direction))
            << ProgramName(direction) << ": the row and its fixture disagree";
        if (!image.empty()) {
            SCOPED_TRACE(ProgramName(direction));
            CheckDoors(row, direction, image);
        }
    }
    if (FactsOf(row.finding).applies == Applies::Identify) {
        ASSERT_FALSE(fixture.identify.empty());
        const Judgement id = Judged(fixture.identify, Question::Identify);
        ASSERT_EQ(static_cast<int>(id.finding), static_cast<int>(row.finding));
        CheckTrackinfo(row, fixture.identify, WordsOf(id).text, true);
    }
}

INSTANTIATE_TEST_SUITE_P(Every, Findings, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

namespace {

// Stored-track images whose zone 0 row begins at track 5, so that their
// full-track images keep the header at the first byte too: data in the
// first `dataBytes`, zeros after.
Bytes StoredWithData(size_t dataBytes)
{
    Bytes image = Zeros(StoredImageSize, Header(3, 5));
    uint32_t noise = 1;
    for (size_t i = HeaderSize; i < dataBytes; ++i) {
        noise = noise * 1103515245u + 12345u;
        image[i] = static_cast<unsigned char>(noise >> 23);
    }
    return image;
}

// Data in the first 20 MB: most tracks of the disk are blank, as its alt
// tracks are, so its full-track image cut to the stored-track size reads as
// either layout.
const Bytes& DataInFirstZones()
{
    static const Bytes stored = StoredWithData(20000000);
    return stored;
}

Bytes FullOf(const Bytes& stored)
{
    Bytes full(FullImageSize);
    EXPECT_EQ(trackfold_fold(stored.data(), stored.size(), full.data(), full.size()), TRACKFOLD_OK);
    return full;
}

Bytes NearlyBlankFullCutToStoredSize() { return Resized(FullOf(DataInFirstZones()), StoredImageSize); }

// Data in every track beside its blank alt tracks: a full-track image cut
// short, whatever its first bytes say.
Bytes FullCutToStoredSize() { return Resized(FullOf(StoredWithData(StoredImageSize)), StoredImageSize); }

// A nearly blank disk, 4 KiB of data in a track that is no alt track,
// padded with zeros to the full-track size.
Bytes NearlyBlankPaddedToFullSize()
{
    Bytes image = Zeros(FullImageSize, Header(3, 5));
    std::fill_n(image.begin() + FullTrackStart(4, 9), 4096, 0x5A);
    return image;
}

const std::string EitherAtStoredSize =
    "warning: it reads as either layout, its alt tracks blank; converted as the stored-track image its size says: "
    "if it is a full-track image cut short by 5,695,680 bytes, padded with zeros to 70,627,520 bytes, trackunfold "
    "converts it";
const std::string EitherAtFullSize =
    "warning: it reads as either layout, its alt tracks blank; converted as the full-track image its size says: if "
    "it is a stored-track image with 5,695,680 bytes of zeros appended, cut to 64,931,840 bytes, trackfold converts "
    "it";

// Of a layout's exact size, each program's exit status and words on
// standard error after "PROGRAM: NAME: " ("" none), and trackinfo's
// verdict, whose status is 1 for all but a file that goes both ways.
struct ExactSize {
    const char* name;
    Bytes (*image)();
    int foldExit;
    std::string foldWords;
    int unfoldExit;
    std::string unfoldWords;
    int infoExit;
    std::string verdict;
};

void PrintTo(const ExactSize& c, std::ostream* os) { *os << c.name; }

const ExactSize ExactSizes[] = {
    {"FullCutToStoredSize", FullCutToStoredSize, 1,
     "looks like a full-track image cut short, 64,931,840 of 70,627,520 bytes: its alt tracks are blank as far as it "
     "reaches; padded with zeros to 70,627,520 bytes, trackunfold converts it",
     1, "too short to be a full-track image: 64,931,840 of 70,627,520 bytes", 1, "no program converts it"},
    {"NearlyBlankFullCutToStoredSize", NearlyBlankFullCutToStoredSize, 0, EitherAtStoredSize, 1,
     "reads as either layout, its full-track alt tracks blank: full-track cut short by 5,695,680 bytes, or "
     "stored-track as it is; cut or pad it to 64,931,840 bytes (trackfold) or 70,627,520 (trackunfold)",
     1,
     "trackfold converts it as its size says, but it reads as either layout: if it is a full-track image cut short "
     "by 5,695,680 bytes, padded with zeros to 70,627,520 bytes, trackunfold converts it"},
    {"NearlyBlankPaddedToFullSize", NearlyBlankPaddedToFullSize, 1,
     "reads as either layout, its full-track alt tracks blank: full-track as it is, or stored-track with 5,695,680 "
     "bytes appended; cut or pad it to 64,931,840 bytes (trackfold) or 70,627,520 (trackunfold)",
     0, EitherAtFullSize, 1,
     "trackunfold converts it as its size says, but it reads as either layout: if it is a stored-track image with "
     "5,695,680 bytes of zeros appended, cut to 64,931,840 bytes, trackfold converts it"},
    // Its header at track 12 and its first bytes zeros: no stored-track image.
    {"FullWithHeaderFurtherInCutToStoredSize", [] { return Resized(Full(), StoredImageSize); }, 1,
     "looks like a full-track image cut short, 64,931,840 of 70,627,520 bytes: its alt tracks are blank as far as it "
     "reaches; padded with zeros to 70,627,520 bytes, trackunfold converts it",
     1, "too short to be a full-track image: 64,931,840 of 70,627,520 bytes", 1, "no program converts it"},
    // Its header at track 12, its tracks past the stored-track size blank,
    // padded: its first bytes are no header, so it reads as one layout only.
    {"FullWithHeaderFurtherInPadded", [] { return Resized(Full(), FullImageSize + 1); }, 1,
     "looks like a full-track image with 1 byte appended: its alt tracks are blank; trackunfold converts it", 0, "", 0,
     "trackunfold converts it; the 1 byte past its end is ignored"},
};

class ExactSizeJudged : public testing::TestWithParam<ExactSize> {};

TEST_P(ExactSizeJudged, ByItsContentInEveryDoor)
{
    const ExactSize& c = GetParam();
    TempDir dir;
    const fs::path in = dir / "disk.img";
    WriteBytes(in, c.image());
    for (const Direction direction : {Direction::Fold, Direction::Unfold}) {
        const bool fold = direction == Direction::Fold;
        SCOPED_TRACE(ProgramName(direction));
        const fs::path out = dir / (fold ? "out.full" : "out.img");
        const ToolResult run = RunTool(fold ? TRACKFOLD_EXE : TRACKUNFOLD_EXE, {in.string(), out.string()}, dir);
        const std::string& words = fold ? c.foldWords : c.unfoldWords;
        EXPECT_EQ(run.exitCode, fold ? c.foldExit : c.unfoldExit) << run.err;
        EXPECT_EQ(WithoutCarriageReturns(run.err),
                  words.empty() ? "" : std::string(ProgramName(direction)) + ": " + in.string() + ": " + words + "\n");
        EXPECT_EQ(fs::exists(out), run.exitCode == 0);
    }
    for (const char* format : {"", "--json"}) {
        std::vector<std::string> args{in.string()};
        if (*format)
            args.insert(args.begin(), format);
        const ToolResult info = RunTool(TRACKINFO_EXE, args, dir);
        EXPECT_EQ(info.exitCode, c.infoExit) << format;
        EXPECT_NE(info.out.find(c.verdict), std::string::npos) << info.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Every, ExactSizeJudged, testing::ValuesIn(ExactSizes),
                         [](const testing::TestParamInfo<ExactSize>& info) { return std::string(info.param.name); });

// Each reading's advice, followed, gives the image meant: the full-track
// image cut short, padded, unfolds into the stored-track image it was made
// of; the nearly blank one, cut, folds into a full-track image that unfolds
// into it again.
TEST(ExactSizeAdvice, FollowedGivesTheImageMeant)
{
    TempDir dir;
    const fs::path cut = dir / "cut.img", padded = dir / "padded.full", stored = dir / "back.img";
    WriteBytes(padded, Resized(NearlyBlankFullCutToStoredSize(), FullImageSize));
    const ToolResult unfold = RunTool(TRACKUNFOLD_EXE, {padded.string(), stored.string()}, dir);
    EXPECT_EQ(unfold.exitCode, 0) << unfold.err;
    EXPECT_NE(unfold.err.find("warning: it reads as either layout"), std::string::npos) << unfold.err;
    EXPECT_EQ(FirstDifference(ReadBytes(stored), DataInFirstZones()), "");

    WriteBytes(cut, Resized(NearlyBlankPaddedToFullSize(), StoredImageSize));
    const fs::path full = dir / "cut.full", again = dir / "again.img";
    const ToolResult fold = RunTool(TRACKFOLD_EXE, {cut.string(), full.string()}, dir);
    EXPECT_EQ(fold.exitCode, 0) << fold.err;
    EXPECT_NE(fold.err.find("warning: it reads as either layout"), std::string::npos) << fold.err;
    const Bytes folded = ReadBytes(full);
    Bytes back(StoredImageSize);
    ASSERT_EQ(folded.size(), FullImageSize);
    EXPECT_EQ(trackfold_unfold(folded.data(), folded.size(), back.data(), back.size()), TRACKFOLD_OK);
    EXPECT_EQ(FirstDifference(back, ReadBytes(cut)), "");
}

}  // namespace
