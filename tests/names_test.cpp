// File names in any script: what the programs compare is what they open, and
// their messages name the file as it was typed, in UTF-8.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/image/result_name.h"
#include "programs/printable.h"
#include "sample_image.h"
#include "support.h"

using namespace trackfold;

namespace {

struct NameCase {
    const char* label;
    const char* name;  // UTF-8; also the name of the folder the images live in
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

// A path inside `dir`, spelt in UTF-8 as the programs are given it.
std::string Utf8Path(const TempDir& dir, const std::string& relative)
{
    return (dir.path() / fs::u8path(relative)).u8string();
}

}  // namespace

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, ConvertBothWaysAndRefuseTheSameFile)
{
    const std::string name = GetParam().name;
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir.path() / fs::u8path(name)));
    const std::string stored = Utf8Path(dir, name + "/" + name + ".img");
    const std::string full = Utf8Path(dir, name + "/" + name + ".full");
    const std::string back = Utf8Path(dir, name + "/" + name + ".back");
    SampleImage image;
    SpreadAltTracks(image.altTracks);
    ASSERT_TRUE(WriteSampleImage(fs::u8path(stored), image));
    const std::vector<unsigned char> input = ReadBytes(fs::u8path(stored));

    const ToolResult fold = RunTool(TRACKFOLD_EXE, {stored, full}, dir);
    EXPECT_EQ(fold.exitCode, 0) << fold.err;
    // "--" ends the options, as it does for trackinfo: what follows are the two paths.
    const ToolResult unfold = RunTool(TRACKUNFOLD_EXE, {"--", full, back}, dir);
    EXPECT_EQ(unfold.exitCode, 0) << unfold.err;
    EXPECT_EQ(fs::file_size(fs::u8path(full)), uintmax_t{FullImageSize});
    EXPECT_TRUE(ReadBytes(fs::u8path(back)) == input) << "the round trip did not give back the image";

    // The input under another spelling, through the folder whose name is not ASCII.
    const std::string roundabout = Utf8Path(dir, name + "/../" + name + "/" + name);
    const struct {
        const char* exe;
        std::string in, out;
    } sameFile[] = {{TRACKFOLD_EXE, stored, roundabout + ".img"}, {TRACKUNFOLD_EXE, full, roundabout + ".full"}};
    for (const auto& [exe, in, out] : sameFile) {
        const std::vector<unsigned char> before = ReadBytes(fs::u8path(in));
        const ToolResult same = RunTool(exe, {in, out}, dir);
        EXPECT_EQ(same.exitCode, 1) << exe;
        EXPECT_NE(same.err.find(out + ": is the input image itself"), std::string::npos) << same.err;
        EXPECT_TRUE(ReadBytes(fs::u8path(in)) == before) << exe << " changed its input";
    }

    // A missing file is named byte for byte as it was typed.
    const std::string missing = Utf8Path(dir, name + "/" + name + " missing.img");
    const ToolResult none = RunTool(TRACKFOLD_EXE, {missing, Utf8Path(dir, "out.img")}, dir);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err.rfind("trackfold: " + missing + ": ", 0), 0u) << none.err;
    EXPECT_FALSE(fs::exists(dir / "out.img"));
}

INSTANTIATE_TEST_SUITE_P(
    AnyScript, Names,
    testing::Values(NameCase{"JapaneseWithASpace", "ディスク 1"}, NameCase{"Cyrillic", "диск"},
                    NameCase{"AccentedLatinWithAnEnDash", "Überspielt – café"},
                    NameCase{"ChineseWithAnEmoji", "磁盘 📀"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// What a terminal would obey is shown escaped; the rest of a name as it is.
TEST(Names, ControlCharactersAreShownEscaped)
{
    const struct {
        std::string name, shown;
    } cases[] = {
        {"disk 1.img", "disk 1.img"},
        {"evil\x1b]0;pwned\a\x1b[2J\nfake line.img", "evil\\033]0;pwned\\007\\033[2J\\nfake line.img"},
        {"tab\tcr\rdel\x7f", "tab\\tcr\\rdel\\177"},
        {"C1 \xc2\x9b, not C1 \xc2\xa0", "C1 \\302\\233, not C1 \xc2\xa0"},  // CSI as UTF-8; a no-break space
        {"Latin-1 caf\xe9, UTF-8 caf\xc3\xa9", "Latin-1 caf\\351, UTF-8 caf\xc3\xa9"},
        // Marks that would reorder or break the rest of the line: U+202E,
        // U+2066, U+2069, U+2028, U+200F; beside them U+2010, a hyphen.
        {"a\xe2\x80\xaegmi.exe", "a\\342\\200\\256gmi.exe"},
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\342\\201\\246x\\342\\201\\251"},
        {"line\xe2\x80\xa8two \xe2\x80\x8f \xe2\x80\x90", "line\\342\\200\\250two \\342\\200\\217 \xe2\x80\x90"},
        // U+061C, the Arabic letter mark, two bytes long; beside it U+061B, a semicolon.
        {"ev\xd8\x9clgpj \xd8\x9b.img", "ev\\330\\234lgpj \xd8\x9b.img"},
#ifdef _WIN32
        {"C:\\images\\disk.img", "C:\\images\\disk.img"},  // the separator, not part of a name
#else
        // A name of the four characters \033 is not shown as one holding ESC.
        {"x\\033y", "x\\\\033y"},
        {"x\x1by", "x\\033y"},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintableName(c.name), c.shown);
    EXPECT_EQ(JsonString("a\xe2\x80\xae" "b\xe2\x80\xa9"), "\"a\\u202eb\\u2029\"");
    EXPECT_EQ(JsonString("a\xd8\x9c" "b"), "\"a\\u061cb\"");
}

// What a converted image is called beside the image it came from (the
// page's downloads, images dropped on the programs in Explorer, lists and
// checksum files): the layout it is now in, never the one it left, never
// the file's own name, and a number where the name is taken.
TEST(Names, AConvertedImageIsNamedForItsLayout)
{
    const struct {
        std::string name;
        Direction direction;
        std::string converted;
    } cases[] = {
        {"disk.img", Direction::Fold, "disk-full.img"},
        {"disk-full.img", Direction::Unfold, "disk-stored.img"},
        {"disk-stored.img", Direction::Fold, "disk-full.img"},
        // A name that says the result's layout already keeps its word, and the result's is added.
        {"disk-full.img", Direction::Fold, "disk-full-full.img"},
        {"Disk-FULL.img", Direction::Fold, "Disk-FULL-full.img"},
        {"disk-stored.img", Direction::Unfold, "disk-stored-stored.img"},
        {"Überspielt 1.v2.dsk", Direction::Fold, "Überspielt 1.v2-full.dsk"},
        {"disk", Direction::Unfold, "disk-stored.img"},
        {".img", Direction::Fold, ".img-full.img"},
        // An extension that names a layout, as the README's disk.full: the result's own, .img or .full.
        {"disk.full", Direction::Unfold, "disk.img"},
        {"Disk 2.FULL", Direction::Unfold, "Disk 2.img"},
        {"disk-full.full", Direction::Unfold, "disk.img"},
        {"disk.stored", Direction::Fold, "disk.full"},
        {"disk.full", Direction::Fold, "disk-full.full"},
        {"disk.fuller", Direction::Unfold, "disk-stored.fuller"},
        {"full", Direction::Unfold, "full-stored.img"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertedName(c.name, c.direction), c.converted) << c.name;
    EXPECT_EQ(NumberedName(std::string("disk-full.img"), 2), "disk-full (2).img");
    EXPECT_EQ(NumberedName(std::wstring(L"disk-full"), 1), L"disk-full (1)");
    EXPECT_EQ(ConvertedName(std::wstring(L"disk.Full"), Direction::Unfold), L"disk.img");
}

#ifndef _WIN32
// A name that would retitle the window and clear the screen reaches the
// terminal escaped, each error in one line; the JSON keeps its own escapes.
TEST(Names, NoNameDrivesTheTerminal)
{
    TempDir dir;
    const std::string evil = "evil\x1b]0;pwned\a\x1b[2J\nfake line.img";
    const std::string shown = "evil\\033]0;pwned\\007\\033[2J\\nfake line.img";
    WriteBytes(dir / evil, std::vector<unsigned char>(10, 'x'));
    const ToolResult fold = RunTool(TRACKFOLD_EXE, {(dir / evil).string(), (dir / "out.img").string()}, dir);
    EXPECT_EQ(fold.exitCode, 1);
    EXPECT_EQ(fold.err, "trackfold: " + (dir / shown).string() + ": too short to be a disk image: 10 of the 232 "
              "header bytes\n");
    const ToolResult text = RunTool(TRACKINFO_EXE, {(dir / evil).string()}, dir);
    EXPECT_EQ(text.out.rfind((dir / shown).string() + "\n  layout: unknown (10 bytes)\n", 0), 0u) << text.out;
    const ToolResult json = RunTool(TRACKINFO_EXE, {"--json", (dir / evil).string()}, dir);
    EXPECT_NE(json.out.find("evil\\u001b]0;pwned\\u0007\\u001b[2J\\u000afake line.img"), std::string::npos)
        << json.out;
    for (const std::string& out : {fold.err, text.out, json.out})
        EXPECT_EQ(out.find_first_of("\x1b\a"), std::string::npos) << out;
}
#endif

#ifdef _WIN32
// NTFS allows a lone surrogate in a name, which UTF-8 cannot carry (nor
// Wine's file system): the programs take the name as given, show it with
// U+FFFD in one error line, and never crash.
TEST(Names, ALoneSurrogateIsShownAsAReplacementCharacter)
{
    TempDir dir;
    const std::wstring name = dir.path().wstring() + L"\\bad\xD800.img";
    const std::string shown = dir.path().u8string() + "\\bad\xEF\xBF\xBD.img";
    const ToolResult fold = RunToolWide(TRACKFOLD_EXE, {name, dir.path().wstring() + L"\\out.img"}, dir);
    EXPECT_EQ(fold.exitCode, 1);
    EXPECT_EQ(fold.err.rfind("trackfold: " + shown + ": ", 0), 0u) << fold.err;
    EXPECT_EQ(std::count(fold.err.begin(), fold.err.end(), '\n'), 1) << fold.err;
    const ToolResult info = RunToolWide(TRACKINFO_EXE, {L"--json", name}, dir);
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_NE(info.out.find("\\\\bad\xEF\xBF\xBD.img\", \"layout\""), std::string::npos) << info.out;
    const std::string out = WithoutCarriageReturns(info.out);
    EXPECT_EQ(out.substr(out.size() - 2), "]\n") << info.out;
}
#endif
