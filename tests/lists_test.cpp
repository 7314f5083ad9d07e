// Collectors' lists: an entry's attributes, the verdict on a file from the
// hashes of both its layouts, bad lists refused with their name and line,
// and a list trackinfo writes that it then accepts.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstring>

#include "model/lists/lists.h"
#include "sample_image.h"
#include "support.h"

using namespace trackfold;

namespace {

RomAttributes Rom(const char* size, const char* crc, const char* sha1 = nullptr, const char* status = nullptr)
{
    RomAttributes rom;
    rom.game = "disk";
    rom.name = "disk.img";
    rom.size = size;
    rom.crc = crc;
    rom.sha1 = sha1;
    rom.status = status;
    return rom;
}

TEST(ListEntry, KeptOrSkippedWithItsReason)
{
    const char* sha1 = "0123456789abcdef0123456789abcdef01234567";
    struct {
        RomAttributes rom;
        SkipReason reason;
    } cases[] = {
        {Rom("64931840", "179b142e"), SkipReason::None},
        {Rom("64931840", nullptr, sha1, "verified"), SkipReason::None},
        {Rom("64931840", "179b142", nullptr), SkipReason::BadCrc},
        {Rom("64931840", "179B142E"), SkipReason::BadCrc},
        {Rom("64931840", "179b142e", "0123456789ABCDEF0123456789abcdef01234567"), SkipReason::BadSha1},
        {Rom("-1", "179b142e"), SkipReason::BadSize},
        {Rom("12abc", "179b142e"), SkipReason::BadSize},
        {Rom("", "179b142e"), SkipReason::BadSize},
        {Rom("99999999999999999999999", "179b142e"), SkipReason::BadSize},
        {Rom(nullptr, "179b142e"), SkipReason::NoSize},
        {Rom("64931840", nullptr), SkipReason::NoHash},
        {Rom("64931840", nullptr, nullptr, "nodump"), SkipReason::NoDump},
        {Rom("64931840", "179b142e", nullptr, "great"), SkipReason::BadStatus},
    };
    for (auto& c : cases) {
        ListEntry entry;
        EXPECT_EQ(ReadEntry(c.rom, entry), c.reason) << c.rom.size << " " << (c.rom.crc ? c.rom.crc : "-");
    }
    RomAttributes unnamed = Rom("1", "00000000");
    unnamed.name = nullptr;
    RomAttributes control = Rom("1", "00000000");
    control.name = "disk\x1b[2J.img";
    RomAttributes c1 = Rom("1", "00000000");
    c1.game = "disk \xc2\x9b";
    ListEntry entry;
    EXPECT_EQ(ReadEntry(unnamed, entry), SkipReason::NoName);
    EXPECT_EQ(ReadEntry(control, entry), SkipReason::ControlInName);
    EXPECT_EQ(ReadEntry(c1, entry), SkipReason::ControlInName);
}

HashValues Hashes(uint64_t size, uint32_t crc, unsigned char fill)
{
    HashValues hashes;
    hashes.size = size;
    hashes.crc32 = crc;
    std::memset(hashes.md5, fill, sizeof hashes.md5);
    std::memset(hashes.sha1, fill, sizeof hashes.sha1);
    std::memset(hashes.sha256, fill, sizeof hashes.sha256);
    return hashes;
}

ListEntry Entry(const char* game, const char* rom, const HashValues& hashes, uint8_t carries,
                RomStatus status = RomStatus::Good)
{
    ListEntry entry;
    entry.game = game;
    entry.rom = rom;
    entry.hashes = hashes;
    entry.carries = carries;
    entry.status = status;
    return entry;
}

// The verdict on files from their hashes in both layouts, every row once.
TEST(ListMatch, EachVerdict)
{
    const HashValues stored = Hashes(StoredImageSize, 0x11111111, 1), full = Hashes(FullImageSize, 0x22222222, 2);
    const HashValues other = Hashes(StoredImageSize, 0x33333333, 3), bad = Hashes(StoredImageSize, 0x44444444, 4);
    HashValues sameCrc = stored;  // the CRC agrees, the SHA-1 does not: no match
    sameCrc.sha1[0] ^= 1;
    ListIndex index;
    index.entries = {
        Entry("one", "one.img", stored, CarriesCrc | CarriesSha1),
        Entry("two", "two-full.img", full, CarriesSha256),
        Entry("bad", "bad.img", bad, CarriesMd5, RomStatus::BadDump),
        Entry("named", "named.img", other, CarriesCrc),
        // The same image under two names: the one named as the file wins.
        Entry("clash", "first.img", other, CarriesSha1),
        Entry("clash", "second.img", other, CarriesSha1 | CarriesMd5),
    };
    BuildIndex(index);
    struct {
        const char* name;
        ImageLayout layout;
        HashValues own;
        const HashValues* other;
        ListVerdict verdict;
        const char* rom;
        const char* words;
    } cases[] = {
        {"x.img", ImageLayout::Stored, stored, &full, ListVerdict::AsItIs, "one.img",
         "matches one / one.img as it is (stored-track layout)"},
        {"two.img", ImageLayout::Stored, Hashes(StoredImageSize, 7, 7), &full, ListVerdict::OtherLayout, "two-full.img",
         "matches two / two-full.img in the full-track layout, which trackfold gives"},
        {"two-full.img", ImageLayout::Full, full, &stored, ListVerdict::AsItIs, "two-full.img", nullptr},
        {"y.full", ImageLayout::Full, Hashes(FullImageSize, 5, 5), &stored, ListVerdict::OtherLayout, "one.img",
         "matches one / one.img in the stored-track layout, which trackunfold gives"},
        {"bad.img", ImageLayout::Stored, bad, nullptr, ListVerdict::BadDump, "bad.img",
         "matches bad / bad.img (stored-track layout), which the list marks a bad dump"},
        {"one.img", ImageLayout::Stored, sameCrc, nullptr, ListVerdict::Differs, "one.img",
         "the list names it one / one.img (stored-track layout), but its size or hashes differ in both layouts: a "
         "bad dump or a damaged image"},
        // A stored-track file named as the list's full-track entry: the entry's layout is its own size's.
        {"two-full.img", ImageLayout::Stored, Hashes(StoredImageSize, 8, 8), nullptr, ListVerdict::Differs,
         "two-full.img",
         "the list names it two / two-full.img (full-track layout), but its size or hashes differ in both layouts: "
         "a bad dump or a damaged image"},
        // Named as the image trackunfold makes of it.
        {"one.full", ImageLayout::Full, Hashes(FullImageSize, 6, 6), &sameCrc, ListVerdict::Differs, "one.img",
         nullptr},
        {"second.img", ImageLayout::Stored, other, nullptr, ListVerdict::AsItIs, "second.img", nullptr},
        {"z.img", ImageLayout::Stored, other, nullptr, ListVerdict::AsItIs, "named.img", nullptr},
        {"z.img", ImageLayout::Unknown, Hashes(5, 1, 1), nullptr, ListVerdict::NoEntry, nullptr,
         "no entry of the list, in either layout"},
    };
    for (const auto& c : cases) {
        const ListMatch match = MatchFile(index, c.name, c.layout, c.own, c.other,
                                          c.layout == ImageLayout::Full ? Direction::Unfold : Direction::Fold);
        EXPECT_EQ(match.verdict, c.verdict) << c.name;
        EXPECT_EQ(match.entry != nullptr ? match.entry->rom : "", c.rom != nullptr ? c.rom : "") << c.name;
        if (c.words != nullptr) {
            EXPECT_EQ(VerdictWords(match), c.words);
        }
        EXPECT_EQ(IsKnown(match.verdict), c.verdict == ListVerdict::AsItIs || c.verdict == ListVerdict::OtherLayout);
    }
}

TEST(ListDoctype, FoundAndRefusedWithEntities)
{
    struct {
        const char* text;
        bool found, entity, unclosed;
        const char* left;  // what follows the declaration
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<datafile/>", false, false, false, nullptr},
        {"<!DOCTYPE datafile PUBLIC \"-//x//DTD y//EN\" \"http://h/d.dtd\">\n<datafile/>", true, false, false,
         "\n<datafile/>"},
        {"<!DOCTYPE d [<!ELEMENT d ANY><!ATTLIST d a CDATA \">\">]><d/>", true, false, false, "<d/>"},
        {"<!DOCTYPE d [<!ENTITY a \"aaaa\">]><d>&a;</d>", true, true, false, nullptr},
        {"<!DOCTYPE d [<!-- <!ENTITY --> ]><d/>", true, false, false, "<d/>"},
        {"<!DOCTYPE d [<!ELEMENT d ANY>", true, false, true, nullptr},
        {"<datafile><!DOCTYPE d></datafile>", false, false, false, nullptr},
        // What may come before it: a "<" in a comment is no root, nor a <!DOCTYPE> in one a <!DOCTYPE>.
        {"<?xml version=\"1.0\"?>\n<!-- made by <tool> -->\n<!DOCTYPE d [<!ENTITY g \"x\">]><d>&g;</d>", true, true,
         false, nullptr},
        {"\xEF\xBB\xBF<?pi <d/> ?><!DOCTYPE d>\r\n<d/>", true, false, false, "\r\n<d/>"},
        {"<!-- <!DOCTYPE d [<!ENTITY g \"x\">]> -->\n<d/>", false, false, false, nullptr},
        {"<!-- not closed <!DOCTYPE d [<!ENTITY g \"x\">]>", false, false, false, nullptr},
    };
    for (const auto& c : cases) {
        const DoctypeScan scan = ScanDoctype(c.text, std::strlen(c.text));
        EXPECT_EQ(scan.found, c.found) << c.text;
        EXPECT_EQ(scan.declaresEntity, c.entity) << c.text;
        EXPECT_EQ(scan.unclosed, c.unclosed) << c.text;
        if (c.left != nullptr) {
            EXPECT_STREQ(c.text + scan.end, c.left);
        }
    }
    // A whole window of comment: a <!DOCTYPE> past it would go unseen, so it is refused.
    const std::string longComment = "<!--" + std::string(DoctypeWindow, '-');
    const DoctypeScan scan = ScanDoctype(longComment.data(), DoctypeWindow);
    EXPECT_TRUE(scan.found && scan.unclosed);
}

TEST(ListWriting, GameNamesNumberedWhereTheyClashAndNamesEscaped)
{
    EXPECT_EQ(GameNames({"disk.img", "disk.img", "disk.full", "other.img"}),
              (std::vector<std::string>{"disk", "disk (1)", "disk (2)", "other"}));
    EXPECT_EQ(XmlEscaped("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&apos;");
    EXPECT_TRUE(CanWriteInList("disque été.img"));
    EXPECT_FALSE(CanWriteInList("disk\x01.img"));
    EXPECT_FALSE(CanWriteInList("disk\xff.img"));
    EXPECT_FALSE(CanWriteInList("disk\xed\xa0\x80.img"));  // a surrogate
}

// What the programs do with lists, on images made once.
struct Images {
    TempDir dir;
    std::string stored = (dir / "disk.img").string(), full = (dir / "disk-full.img").string(),
                other = (dir / "other.img").string(), notes = (dir / "notes.txt").string();
    std::string storedList, fullList;  // as trackinfo --write-dat writes them of `stored`
    Images()
    {
        EXPECT_TRUE(WriteSampleImage(stored, SpreadSample(3)));
        EXPECT_TRUE(WriteSampleImage(other, SpreadSample(5)));
        EXPECT_EQ(RunTool(TRACKFOLD_EXE, {stored, full}, dir).exitCode, 0);
        WriteBytes(notes, std::vector<unsigned char>(100, 'x'));
        storedList = RunTool(TRACKINFO_EXE, {"--write-dat", "stored", stored}, dir).out;
        fullList = RunTool(TRACKINFO_EXE, {"--write-dat", "full", stored}, dir).out;
    }
};

Images& Shared()
{
    static Images images;
    return images;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// `text` without the folder's name wherever it names a file in it.
std::string WithoutFolder(std::string text, const TempDir& dir)
{
    const std::string folder = (dir.path() / "").string();
    for (size_t at; (at = text.find(folder)) != std::string::npos;)
        text.erase(at, folder.size());
    return WithoutCarriageReturns(text);
}

std::string Attribute(const std::string& list, const char* name)
{
    const size_t at = list.find(std::string(" ") + name + "=\"") + std::strlen(name) + 3;
    return list.substr(at, list.find('"', at) - at);
}

TEST(TrackinfoLists, EachVerdictAndItsStatus)
{
    Images& images = Shared();
    TempDir scratch;
    const std::string& stored = images.storedList;
    ASSERT_NE(stored.find("<rom name=\"disk.img\" size=\"64931840\""), std::string::npos) << stored;
    ASSERT_NE(images.fullList.find("<rom name=\"disk-full.img\" size=\"70627520\""), std::string::npos);
    const std::string crc = Attribute(stored, "crc");
    const std::string wrongCrc = crc == "00000000" ? "00000001" : "00000000";
    struct {
        const char* name;
        std::string list;
        std::string file;
        int exitCode;
        const char* line;
    } cases[] = {
        {"stored", stored, images.stored, 0, "disk.img: matches disk / disk.img as it is (stored-track layout)\n"},
        {"stored", stored, images.full, 0,
         "disk-full.img: matches disk / disk.img in the stored-track layout, which trackunfold gives\n"},
        {"full", images.fullList, images.stored, 0,
         "disk.img: matches disk / disk-full.img in the full-track layout, which trackfold gives\n"},
        {"bad", Replaced(stored, "\"/>", "\" status=\"baddump\"/>"), images.stored, 1,
         "disk.img: matches disk / disk.img (stored-track layout), which the list marks a bad dump\n"},
        {"differs", Replaced(stored, crc, wrongCrc), images.stored, 1,
         "disk.img: the list names it disk / disk.img (stored-track layout), but its size or hashes differ in both "
         "layouts: a bad dump or a damaged image\n"},
        {"none", stored, images.other, 1, "other.img: no entry of the list, in either layout\n"},
        {"none", stored, images.notes, 1, "notes.txt: no entry of the list, in either layout\n"},
        {"none", stored, (images.dir / "missing.img").string(), 1, "missing.img: cannot be read\n"},
    };
    for (const auto& c : cases) {
        const fs::path list = scratch / (std::string(c.name) + ".dat");
        WriteBytes(list, std::vector<unsigned char>(c.list.begin(), c.list.end()));
        const ToolResult result = RunTool(TRACKINFO_EXE, {"--dat", list.string(), c.file}, scratch);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.line << result.err;
        std::string out = WithoutCarriageReturns(result.out);
        const size_t slash = out.find_last_of("/\\", out.find(": "));
        EXPECT_EQ(slash == std::string::npos ? out : out.substr(slash + 1), c.line);
    }
}

TEST(TrackinfoLists, JsonNamesTheEntryAndTheList)
{
    Images& images = Shared();
    TempDir scratch;
    WriteBytes(scratch / "s.dat", std::vector<unsigned char>(images.storedList.begin(), images.storedList.end()));
    WriteBytes(scratch / "f.dat", std::vector<unsigned char>(images.fullList.begin(), images.fullList.end()));
    const ToolResult result = RunTool(
        TRACKINFO_EXE, {"--json", "--dat", (scratch / "f.dat").string(), "--dat", (scratch / "s.dat").string(),
                        images.full, images.other},
        scratch);
    EXPECT_EQ(result.exitCode, 1);
    const std::string out = WithoutCarriageReturns(result.out);
    EXPECT_NE(out.find("\"layout\": \"full\", \"verdict\": \"as_it_is\", \"words\": \"matches disk / disk-full.img as "
                       "it is (full-track layout), in "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("f.dat\", \"game\": \"disk\", \"rom\": \"disk-full.img\", \"rom_layout\": \"full\", "
                       "\"status\": \"good\", \"line\": 11},\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"verdict\": \"no_entry\", \"words\": \"no entry of the list, in either layout\", \"list\": "
                       "null, \"game\": null, \"rom\": null, \"rom_layout\": null, \"status\": null, \"line\": null}\n]"),
              std::string::npos)
        << out;
}

// Two files of one name in two folders: the list written of both numbers
// the second game, and each file matches its own.
TEST(TrackinfoLists, WrittenListAcceptedAndClashingNamesNumbered)
{
    Images& images = Shared();
    TempDir scratch;
    fs::create_directory(scratch / "a");
    fs::create_directory(scratch / "b");
    fs::copy_file(images.stored, scratch / "a" / "disk.img");
    fs::copy_file(images.other, scratch / "b" / "disk.img");
    const std::string a = (scratch / "a" / "disk.img").string(), b = (scratch / "b" / "disk.img").string();
    const ToolResult written = RunTool(TRACKINFO_EXE, {"--write-dat", "both", a, b, images.notes}, scratch);
    EXPECT_EQ(written.exitCode, 1);  // the notes are no image
    EXPECT_NE(written.err.find("notes.txt: left out of the list: it is no stored-track or full-track image"),
              std::string::npos)
        << written.err;
    EXPECT_NE(written.out.find("<game name=\"disk (1)\">"), std::string::npos) << written.out;
    const fs::path list = scratch / "both.dat";
    WriteBytes(list, std::vector<unsigned char>(written.out.begin(), written.out.end()));
    const ToolResult checked = RunTool(TRACKINFO_EXE, {"--dat", list.string(), a, b, images.full}, scratch);
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    const std::string out = WithoutCarriageReturns(checked.out);
    EXPECT_NE(out.find("matches disk / disk.img as it is"), std::string::npos) << out;
    EXPECT_NE(out.find("matches disk (1) / disk.img as it is"), std::string::npos) << out;
    EXPECT_NE(out.find("disk-full.img: matches disk / disk-full.img as it is (full-track layout)"), std::string::npos)
        << out;
#ifndef _WIN32
    // An XML checker of its own finds the list well-formed.
    if (std::system("command -v xmllint > /dev/null") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout '" + list.string() + "'").c_str()), 0);
    }
#endif
}

// A stored-track image named as a full-track one: its result is named
// apart from it, so a checksum file and a list hold two names, not one name
// twice with two hashes.
TEST(TrackinfoLists, AResultNeverTakesTheFilesOwnName)
{
    Images& images = Shared();
    TempDir scratch;
    const fs::path misnamed = scratch / "disk-full.img";
    fs::copy_file(images.stored, misnamed);
    const ToolResult sums = RunTool(TRACKINFO_EXE, {"--checksums=sha256", misnamed.string()}, scratch);
    EXPECT_EQ(sums.exitCode, 0) << sums.err;
    const std::string lines = WithoutCarriageReturns(sums.out);
    EXPECT_NE(lines.find("disk-full.img\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("disk-full-full.img\n"), std::string::npos) << lines;
    const ToolResult dat = RunTool(TRACKINFO_EXE, {"--write-dat", "both", misnamed.string()}, scratch);
    EXPECT_EQ(dat.exitCode, 0) << dat.err;
    EXPECT_NE(dat.out.find("<rom name=\"disk-full.img\""), std::string::npos) << dat.out;
    EXPECT_NE(dat.out.find("<rom name=\"disk-full-full.img\""), std::string::npos) << dat.out;
}

// Lists that cannot be read are refused with their name and line, status
// 2; entries that cannot be checked are skipped with a word. Nothing is
// expanded or fetched, and nothing is read of a list too large.
TEST(TrackinfoLists, BadListsRefusedOrEntriesSkipped)
{
    Images& images = Shared();
    TempDir scratch;
    const std::string good = images.storedList;
    const std::string rom = good.substr(good.find("\t\t<rom"), good.find("\t</game>") - good.find("\t\t<rom"));
    const std::string head = "<?xml version=\"1.0\"?>\n";
    struct {
        const char* name;
        std::string text;
        int exitCode;
        const char* words;
    } cases[] = {
        {"text", "just some words\n", 2, "is not well-formed XML: "},
        {"html", head + "<html><body/></html>", 2,
         "html.dat: line 2: is no list of this form: its root element is <html>, not <datafile>"},
        {"cut", head + "<datafile>\n<game name=\"a\">\n", 2, "cut.dat: line 4: is not well-formed XML"},
        {"laughs",
         head + "<!DOCTYPE datafile [\n<!ENTITY a \"lol\">\n<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n<datafile><game name=\"&c;\"/></datafile>",
         2, "laughs.dat: line 2: declares an entity in its <!DOCTYPE>; entities are never expanded or fetched"},
        {"passwd",
         head + "<!DOCTYPE datafile [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<datafile>&x;</datafile>", 2,
         "passwd.dat: line 2: declares an entity"},
        {"url", head + "<!DOCTYPE datafile [<!ENTITY % x SYSTEM \"http://127.0.0.1:9/x.dtd\"> %x;]>\n<datafile/>",
         2, "url.dat: line 2: declares an entity"},
        // expat finds it not well-formed; Wine's XmlLite lets the reference
        // pass as nothing, and the list then holds no entry: refused either way.
        {"undeclared", head + "<datafile>&x;</datafile>", 2, "undeclared.dat: "},
        {"open", head + "<!DOCTYPE datafile [\n<!ELEMENT datafile ANY>\n", 2,
         "open.dat: line 2: has a <!DOCTYPE> that does not end within the first 1024 KiB"},
        {"empty", head + "<datafile><game name=\"a\"/></datafile>", 2, "empty.dat: holds no entry"},
        // An external DTD is named, never fetched; the list is read.
        {"public",
         head + "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
                "\"http://127.0.0.1:9/datafile.dtd\">\n<datafile>\n<machine name=\"m\">\n" + rom +
             "</machine>\n<game name=\"n\">\n<rom name=\"7.img\" size=\"1\" crc=\"1234567\"/>\n"
             "<rom name=\"up.img\" size=\"1\" crc=\"ABCDEF01\"/>\n<rom name=\"odd.img\" size=\"1.5\" crc=\"abcdef01\"/>\n"
             "<rom name=\"&#155;[2J.img\" size=\"1\" crc=\"abcdef01\"/>\n<rom name=\"x.img\" size=\"1\" status=\"nodump\"/>\n"
             "</game>\n</datafile>\n",
         0,
         "public.dat: line 8: rom \"7.img\" of \"n\" skipped: its crc is not 8 lower-case hexadecimal digits\n"
         "trackinfo: public.dat: line 9: rom \"up.img\" of \"n\" skipped: its crc is not 8 lower-case hexadecimal "
         "digits\n"
         "trackinfo: public.dat: line 10: rom \"odd.img\" of \"n\" skipped: its size is not a number of bytes in "
         "decimal digits\n"
         "trackinfo: public.dat: line 11: rom \"\\302\\233[2J.img\" of \"n\" skipped: its name, or its game's, holds a "
         "control character\n"
         "trackinfo: public.dat: line 12: rom \"x.img\" of \"n\" skipped: the list marks it nodump"},
    };
    for (const auto& c : cases) {
        const fs::path list = scratch / (std::string(c.name) + ".dat");
        WriteBytes(list, std::vector<unsigned char>(c.text.begin(), c.text.end()));
        const ToolResult result = RunTool(TRACKINFO_EXE, {"--dat", list.string(), images.stored}, scratch);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
        EXPECT_NE(WithoutFolder(result.err, scratch).find(c.words), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(result.out.empty(), c.exitCode == 2) << c.name;
    }
    // A list past the largest a list may be is refused unread; a large one
    // that breaks off is refused at its line, in memory the parser's buffer holds.
    const fs::path huge = scratch / "huge.dat", long_ = scratch / "long.dat";
    WriteBytes(huge, std::vector<unsigned char>(head.begin(), head.end()));
    fs::resize_file(huge, uint64_t{1000} * 1000 * 1000);
    const std::string start = head + "<datafile>\n";
    WriteBytes(long_, std::vector<unsigned char>(start.begin(), start.end()));
    fs::resize_file(long_, uint64_t{200} << 20);
    const ToolResult tooLarge = RunTool(TRACKINFO_EXE, {"--dat", huge.string(), images.stored}, scratch);
    EXPECT_EQ(tooLarge.exitCode, 2);
    EXPECT_NE(tooLarge.err.find("huge.dat: is larger than a list may be (1000000000 bytes; at most 268435456)"),
              std::string::npos)
        << tooLarge.err;
    const ToolResult broken = RunTool(TRACKINFO_EXE, {"--dat", long_.string(), images.stored}, scratch);
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_NE(broken.err.find("long.dat: line 3: is not well-formed XML"), std::string::npos) << broken.err;
    const ToolResult missing =
        RunTool(TRACKINFO_EXE, {"--dat", (scratch / "none.dat").string(), images.stored}, scratch);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("none.dat: cannot be read: "), std::string::npos) << missing.err;
    const ToolResult folder = RunTool(TRACKINFO_EXE, {"--dat", scratch.path().string(), images.stored}, scratch);
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_NE(WithoutCarriageReturns(folder.err).find(": cannot be read: is a directory\n"), std::string::npos)
        << folder.err;
#ifndef _WIN32
    // A FIFO no one writes would block the open: refused before it.
    const fs::path fifo = scratch / "fifo.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const ToolResult piped = RunTool(TRACKINFO_EXE, {"--dat", fifo.string(), images.stored}, scratch);
    EXPECT_EQ(piped.exitCode, 2);
    EXPECT_NE(piped.err.find("fifo.dat: cannot be read: is not a regular file\n"), std::string::npos) << piped.err;
#endif
}

TEST(TrackinfoLists, OptionsRefused)
{
    Images& images = Shared();
    TempDir scratch;
    struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--write-dat", "sideways", images.stored}, "trackinfo: --write-dat sideways: the layout is stored, full or both\n"},
        {{"--write-dat", "full", "--json", images.stored}, "trackinfo: --write-dat takes no --dat, --json, --hash or --checksums; "},
        {{"--dat"}, "trackinfo: --dat needs a list; "},
    };
    for (const auto& c : cases) {
        const ToolResult result = RunTool(TRACKINFO_EXE, c.args, scratch);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(WithoutCarriageReturns(result.err).rfind(c.err, 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
