// Collectors' lists: an entry's attributes, the verdict on a file from the
// hashes of both its layouts, bad lists refused with their name and line,
// and a list trackinfo writes that it then accepts.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstring>

#include "model/lists/list_reading.h"
#include "model/lists/lists.h"
#include "sample_image.h"
#include "support.h"

using namespace trackfold;

namespace {

// Checks how lists are read, matched and written, first by calling the list code directly and then
// by running the built programs. The small builders at the top turn short arguments into
// attributes, hashes, entries and encoded text, and most tests are tables of such inputs with the
// outcome expected of each. The program tests share one set of images and lists, which Shared()
// makes on its first call. They write lists, altered or not, into a scratch folder of their own
// and judge the exit status and the printed words, so the shared files must stay as they were
// made.
RomAttributes Rom(const char* size, const char* crc, const char* sha1 = nullptr, const char* status = nullptr)
{
    // A null argument stands for an attribute the element lacks. The game and file names are
    // filled in here so that a row of a table can fail for its size, hash or status and for no
    // other reason.
    RomAttributes rom;
    rom.game = "disk";
    rom.name = "disk.img";
    rom.size = size;
    rom.crc = crc;
    rom.sha1 = sha1;
    rom.status = status;
    return rom;
}

// Each row spoils one thing in an otherwise good entry, so its reason is the sole one that fits.
// The nodump row is the exception: it has no hash either, and expecting NoDump rather than NoHash
// fixes which of the two is reported.
TEST(ListEntry, KeptOrSkippedWithItsReason)
{
    // Forty lower-case digits, the length of a SHA-1 in hexadecimal. The row that uses it has no
    // CRC, which shows that one hash is enough. The BadSha1 row has the same digits with some in
    // upper case, and is refused although its CRC is good.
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
    // Each row gets a fresh entry, so nothing read from one row can be left over and hide a
    // failure in the next.
    for (auto& c : cases) {
        ListEntry entry;
        EXPECT_EQ(ReadEntry(c.rom, entry), c.reason) << c.rom.size << " " << (c.rom.crc ? c.rom.crc : "-");
    }
    // The name cases are built apart from the table because Rom() gives every row the same good
    // names. Size 1 and a CRC of eight zeros are both well formed, which leaves the name as the
    // one thing to refuse.
    RomAttributes unnamed = Rom("1", "00000000");
    unnamed.name = nullptr;
    RomAttributes control = Rom("1", "00000000");
    control.name = "disk\x1b[2J.img";
    // The bytes C2 9B are the UTF-8 form of U+009B, a control character above the ASCII range: a
    // test for bytes below 0x20 would miss it. It sits in the game's name here, while the escape
    // character above sits in the file's, so both names have to be looked at.
    RomAttributes c1 = Rom("1", "00000000");
    c1.game = "disk \xc2\x9b";
    ListEntry entry;
    EXPECT_EQ(ReadEntry(unnamed, entry), SkipReason::NoName);
    EXPECT_EQ(ReadEntry(control, entry), SkipReason::ControlInName);
    EXPECT_EQ(ReadEntry(c1, entry), SkipReason::ControlInName);
}

// Fills each digest with one repeated byte, so two calls with different fill values differ in
// every digest. The numbers are markers and no real image has to hash to them; the size is what
// ties a set to a layout.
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

// The entry holds a full set of hashes whatever the list is supposed to give. `carries` has a bit
// for each hash the list states, so a row can say that an entry is known by its CRC alone or by
// its SHA-256 alone.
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
    // Every listed image gets its own CRC and fill value, so a match found through the wrong hash
    // or the wrong entry shows up as the wrong name.
    const HashValues stored = Hashes(StoredImageSize, 0x11111111, 1), full = Hashes(FullImageSize, 0x22222222, 2);
    const HashValues other = Hashes(StoredImageSize, 0x33333333, 3), bad = Hashes(StoredImageSize, 0x44444444, 4);
    HashValues sameCrc = stored;  // the CRC agrees, the SHA-1 does not: no match
    // Flipping the lowest bit turns the first SHA-1 byte from 1 into 0 and leaves the rest equal.
    // Entry "one" carries both CRC and SHA-1, so all that it carries must agree. A file named
    // one.img with these hashes then gets Differs, because the list knows its name.
    sameCrc.sha1[0] ^= 1;
    // Entries that only their MD5 tells from a file; a bad dump listed
    // before a good entry of the same hashes; a bad dump of a file as it
    // is whose other layout is a good entry.
    const HashValues md5Only = Hashes(StoredImageSize, 0x55555555, 5), twice = Hashes(StoredImageSize, 0x66666666, 6);
    // Some unlisted hashes in the table below reuse these fill values. Hashes(StoredImageSize, 7,
    // 7) has the digests of badStored and differs from it in the CRC alone, so the entry
    // "either.img" has to keep carrying the CRC for the two.img row to hold.
    const HashValues badStored = Hashes(StoredImageSize, 0x77777777, 7), goodFull = Hashes(FullImageSize, 0x88888888, 8);
    // The first MD5 byte goes from 5 to 4 while size and CRC still agree with the entry "md5". The
    // file with these hashes is called x.img, a name not in the list, so the verdict is NoEntry
    // and not Differs.
    HashValues md5Differs = md5Only;
    md5Differs.md5[0] ^= 1;
    ListIndex index;
    // The order of the entries is part of the test. The bad dump of "twice" stands before the good
    // entry, which must win all the same. "named" stands before the two "clash" entries of the
    // same hashes, so a file called z.img, which none of them names, is given named.img.
    index.entries = {
        Entry("one", "one.img", stored, CarriesCrc | CarriesSha1),
        Entry("two", "two-full.img", full, CarriesSha256),
        Entry("bad", "bad.img", bad, CarriesMd5, RomStatus::BadDump),
        Entry("named", "named.img", other, CarriesCrc),
        // The same image under two names: the one named as the file wins.
        Entry("clash", "first.img", other, CarriesSha1),
        Entry("clash", "second.img", other, CarriesSha1 | CarriesMd5),
        Entry("md5", "md5.img", md5Only, CarriesCrc | CarriesMd5),
        Entry("twice", "twice.img", twice, CarriesCrc | CarriesSha1, RomStatus::BadDump),
        Entry("twice", "twice.img", twice, CarriesCrc | CarriesSha1),
        Entry("either", "either.img", badStored, CarriesCrc, RomStatus::BadDump),
        Entry("either", "either-full.img", goodFull, CarriesCrc),
    };
    // The index is built once all entries are in place and before the first MatchFile. An entry
    // added to the table has to go in above this call.
    BuildIndex(index);
    // `other` is null where the file's hashes in its other layout are not at hand, `rom` is null
    // where no entry may be returned, and `words` is null where the wording is already covered by
    // another row. `own` is held by value so that a row can make its hashes on the spot.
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
        {"x.img", ImageLayout::Stored, md5Differs, nullptr, ListVerdict::NoEntry, nullptr, nullptr},
        {"twice.img", ImageLayout::Stored, twice, nullptr, ListVerdict::AsItIs, "twice.img", nullptr},
        {"either.img", ImageLayout::Stored, badStored, &goodFull, ListVerdict::OtherLayout, "either-full.img", nullptr},
    };
    for (const auto& c : cases) {
        // The direction follows from the layout: a full-track file would be unfolded, and anything
        // else, an unknown layout included, folded. It matters for the one.full row, where the
        // list is searched for the name the unfolded image would get, one.img.
        const ListMatch match = MatchFile(index, c.name, c.layout, c.own, c.other,
                                          c.layout == ImageLayout::Full ? Direction::Unfold : Direction::Fold);
        EXPECT_EQ(match.verdict, c.verdict) << c.name;
        // A missing entry and a null expectation both become an empty string, so a NoEntry row
        // also fails if an entry is returned with it.
        EXPECT_EQ(match.entry != nullptr ? match.entry->rom : "", c.rom != nullptr ? c.rom : "") << c.name;
        if (c.words != nullptr) {
            EXPECT_EQ(VerdictWords(match), c.words);
        }
        // A bad dump counts as not known although its hashes match an entry. The expectation is
        // spelled out from the verdict, so every row of the table tests IsKnown as well.
        EXPECT_EQ(IsKnown(match.verdict), c.verdict == ListVerdict::AsItIs || c.verdict == ListVerdict::OtherLayout);
    }
}

// `text` as UTF-16, little-endian with a byte-order mark (its ASCII alone).
std::string Utf16(const std::string& text)
{
    // FF FE is the byte-order mark with the low byte first. Each character then follows as its own
    // byte and a zero: "<" becomes 3C 00. That is right for ASCII alone, since a byte of 0x80 or
    // more would be read as a different character from the one meant.
    std::string wide = "\xff\xfe";
    for (char c : text)
        wide += std::string{c, '\0'};
    return wide;
}

// What reading `bytes` as a list finds, fed in pieces of `piece` bytes:
// the words of its refusal, or "" and the entries taken; and the lines of
// the entries skipped.
struct Read {
    // A refusal is kept as its finished words, line number included, so comparing two of these
    // compares where the fault was found as well as what it was.
    std::string refused;
    size_t taken;
    std::vector<uint64_t> skippedLines;
};
Read ReadBytesAsList(const std::string& bytes, size_t piece)
{
    ListIndex index;
    ListReading reading(index, 0);
    // The inner min keeps the unsigned subtraction from wrapping once `at` has passed the end.
    // Five bytes in pieces of two give parts of 2, 2 and 1, then `at` is 6 and the part is 0.
    for (size_t at = 0;; at += piece) {
        const size_t part = std::min(piece, bytes.size() - std::min(at, bytes.size()));
        // The end is announced by a last call with no bytes, so the reader has to finish from what
        // it was given earlier. The loop stops after that call, or sooner when a piece is refused.
        if (!FeedList(reading, reinterpret_cast<const unsigned char*>(bytes.data()) + at, part, part == 0) ||
            part == 0)
            break;
    }
    Read read{reading.failed ? FailureWords(reading.failure) : "", EntriesTaken(reading), {}};
    for (const SkippedEntry& skip : reading.skipped)
        read.skippedLines.push_back(skip.line);
    // The count the reader reports and the entries really in the index must agree on every call,
    // refused lists included, so each case in the tables checks this too.
    EXPECT_EQ(index.entries.size(), read.taken) << "a list refused leaves no entry behind";
    return read;
}

// The <!DOCTYPE> is the parser's to read, in any encoding: nothing it
// declares is taken, a DTD it names is never read, and an entity no one
// declares is refused, in an attribute too. Lines are the parser's, and the
// same in any pieces.
TEST(ListReading, TheParserReadsTheDoctypeInEveryEncoding)
{
    const std::string head = "<?xml version=\"1.0\"?>\n";
    const std::string rom = "<rom name=\"a.img\" size=\"1\" crc=\"0123abcd\"/>";
    const std::string named = "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\"\n"
                              "  \"http://127.0.0.1:9/datafile.dtd\">\n";
    const std::string attlist = "<!DOCTYPE datafile [<!ATTLIST rom status CDATA \"baddump\">]>\n";
    const std::string body = "<datafile><game name=\"g\">" + rom + "</game></datafile>\n";
    const std::string internal = "declares things in its <!DOCTYPE>, which could change its entries";
    const std::string utf16Head = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
    const std::string latin1Head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    // Archive signatures and other bytes with a zero among them are given with an explicit length,
    // since a plain literal would end at the zero. For the skipped rom after a two-line DOCTYPE
    // the count runs: head 1, DOCTYPE 2 and 3, datafile 4, game 5, the good rom 6, the bad one 7.
    struct {
        const char* name;
        std::string bytes;
        std::string refused;  // how its refusal begins; "" when it is read
        std::vector<uint64_t> skippedLines;
    } cases[] = {
        {"plain", head + body, "", {}},
        {"a DTD named, never read", head + named + body, "", {}},
        {"attribute defaults", head + attlist + body, "line 2: " + internal, {}},
        {"attribute defaults in UTF-16", Utf16(utf16Head + attlist + body), "line 2: " + internal, {}},
        {"a \"]>\" in a processing instruction",
         head + "<!DOCTYPE datafile [<?pi ]> ?><!ENTITY e \"x\">]>\n" + body, "line 2: " + internal, {}},
        {"an entity of no DTD", head + "<datafile><game name=\"&e;\">" + rom + "</game></datafile>\n",
         "line 2: is not well-formed XML: undefined entity", {}},
        {"an entity the unread DTD might declare, in an attribute, UTF-16",
         Utf16(utf16Head + named + "<datafile><game name=\"&e;\">" + rom + "</game></datafile>\n"),
         "line 4: uses the entity &e; which it does not declare", {}},
        {"an entity the unread DTD might declare, in text",
         head + named + "<datafile><game name=\"g\">&e;" + rom + "</game></datafile>\n",
         "line 4: uses the entity &e; which it does not declare", {}},
        {"a rom skipped after a DOCTYPE of two lines",
         head + named + "<datafile>\n<game name=\"g\">\n" + rom + "\n<rom name=\"b.img\" size=\"1\" crc=\"XYZ\"/>\n"
             "</game></datafile>\n",
         "", {7}},
        {"every rom skipped", head + "<datafile><game name=\"g\">\n<rom name=\"b\" size=\"1\"/>\n</game></datafile>",
         "holds no entry that can be checked against", {3}},
        {"a zip", std::string("PK\x03\x04\x14\x00", 6) + "list.dat", "is a zip archive, not a list", {}},
        {"a gzip", std::string("\x1f\x8b\x08\x00", 4), "is a gzip file, not a list", {}},
        {"a 7z", std::string("7z\xbc\xaf\x27\x1c\x00\x04", 8), "is a 7z archive, not a list", {}},
        {"the older text form", "clrmamepro (\n\tname \"x\"\n)\n\ngame (\n\tname \"g\"\n)\n",
         "is a list in the older text form", {}},
        {"the older text form in UTF-16", Utf16("clrmamepro (\n\tname \"x\"\n)\n"), "is a list in the older text form",
         {}},
        // The parser hands a tag of another encoding over in pieces: an
        // entity where two meet is found all the same, and a tag of several
        // lines is at its first.
        {"an entity where the parser's pieces meet, ISO-8859-1",
         latin1Head + named + "<datafile><game name=\"g\">" + rom + "<rom x=\"" + std::string(1003, 'a') +
             "\" name=\"s0&e;.img\" size=\"1\" crc=\"0123abcd\"/></game></datafile>\n",
         "line 4: uses the entity &e; which it does not declare", {}},
        {"an entity where the parser's pieces meet, UTF-16",
         Utf16(utf16Head + named + "<datafile><game name=\"g\">" + rom + "<rom x=\"" + std::string(1003, 'a') +
               "\" name=\"s0&e;.img\" size=\"1\" crc=\"0123abcd\"/></game></datafile>\n"),
         "line 4: uses the entity &e; which it does not declare", {}},
        {"a tag of several lines, ISO-8859-1",
         latin1Head + named + "<datafile><game name=\"g\">\n" + rom + "\n<rom name=\"b\"\n size=\"1\"\n crc=\"X\"/>\n"
             "</game></datafile>\n",
         "", {6}},
        // Windows' code page of a byte a character, which lists are often saved in: 0x80 is the euro sign.
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<datafile><game name=\"\x80 \xe9\">" + rom +
             "</game></datafile>\n",
         "", {}},
        {"windows-1252, a byte of no character",
         "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\n<datafile><game name=\"\x81\">" + rom + "</game></datafile>\n",
         "line 2: is not well-formed XML: not well-formed (invalid token)", {}},
        {"nested without end", head + "<datafile>" + [] {
             // A hundred open elements go well past the limit of 64 and are not closed. The
             // refusal must name the depth, not the missing end tags, so it has to come while the
             // elements are still being opened.
             std::string open;
             for (int i = 0; i < 100; ++i)
                 open += "<g>";
             return open;
         }(),
         "line 2: nests elements more than 64 deep", {}},
        {"named without end", head + "<datafile><game name=\"g\">" + rom + [] {
             // The number in the attribute's name makes 12000 different names, past the limit of
             // 10000; the element name "e" is the same throughout and would not get there. Each
             // element closes itself, so the nesting limit is not what refuses this list.
             std::string names;
             for (int i = 0; i < 12000; ++i)
                 names += "<e a" + std::to_string(i) + "=\"\"/>";
             return names;
         }() + "</game></datafile>\n",
         "line 2: uses more than 10000 names of elements and attributes", {}},
    };
    for (const auto& c : cases) {
        // A piece one byte longer than the list hands it over in a single call, followed by the
        // empty last one.
        const Read whole = ReadBytesAsList(c.bytes, c.bytes.size() + 1);
        EXPECT_EQ(whole.refused.rfind(c.refused, 0), 0u) << c.name << ": " << whole.refused;
        // Searching with rfind at position 0 asks whether the refusal begins with the expected
        // words, and an empty expectation passes that for any text. This comparison is what makes
        // a list that should be read fail the test when it is refused.
        EXPECT_EQ(whole.refused.empty(), c.refused.empty()) << c.name << ": " << whole.refused;
        EXPECT_EQ(whole.skippedLines, c.skippedLines) << c.name;
        // One byte at a time puts a break inside every tag, entity and UTF-16 unit. The refusal
        // must come out word for word the same as in one piece, so no line number may depend on
        // where the pieces were cut.
        const Read bytewise = ReadBytesAsList(c.bytes, 1);
        EXPECT_EQ(bytewise.refused, whole.refused) << c.name;
        EXPECT_EQ(bytewise.taken, whole.taken) << c.name;
    }
}

// Markup that never ends is refused once it passes what a list could hold,
// in time and memory of its own length, however it is fed.
TEST(ListReading, LongMarkupRefusedAtItsLine)
{
    const std::string start = "<?xml version=\"1.0\"?>\n<datafile>\n<game name=\"";
    ListIndex index;
    ListReading reading(index, 0);
    ASSERT_TRUE(FeedList(reading, reinterpret_cast<const unsigned char*>(start.data()), start.size(), false));
    const std::vector<unsigned char> piece(1 << 20, 'a');
    int pieces = 0;
    // The count holds the pieces accepted, not the one refused. The bound of 100 ends the loop if
    // the limit does not work, so the test then fails instead of feeding without end.
    while (pieces < 100 && FeedList(reading, piece.data(), piece.size(), false))
        ++pieces;
    EXPECT_TRUE(reading.failed);
    // Sixteen pieces of 1 MiB on top of the start of the tag are already more than 16 MiB. The
    // bound of 17 leaves a little room for a reader that notices a piece later.
    EXPECT_LE(pieces, 17);
    EXPECT_EQ(FailureWords(reading.failure),
              "line 3: holds a tag, comment or other markup longer than 16 MiB, which no list of disk images has");
    // Markup past the limit that ends within one large piece is refused too.
    const std::string whole = start + std::string(30 << 20, 'a') + "\"/></datafile>";
    ListIndex other;
    ListReading inOne(other, 0);
    EXPECT_FALSE(FeedList(inOne, reinterpret_cast<const unsigned char*>(whole.data()), whole.size(), true));
    EXPECT_EQ(FailureWords(inOne.failure), FailureWords(reading.failure));
}

// A list's first bytes tell a list from an image, in any encoding expat reads.
TEST(ListReading, ListsKnownByTheirFirstBytes)
{
    // The comment contains what looks like an element, so the root has to be looked for behind it;
    // taking the first name after a "<" and a letter would find "other".
    const std::string list = "<?xml version=\"1.0\"?>\n<!-- <other> -->\n<datafile/>";
    const auto looks = [](const std::string& bytes) {
        return LooksLikeList(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    };
    EXPECT_TRUE(looks(list));
    // No root element has come yet in these bytes: the name in the DOCTYPE is enough to know a
    // list by.
    EXPECT_TRUE(looks(Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!DOCTYPE datafile SYSTEM \"d.dtd\">")));
    EXPECT_FALSE(looks("<?xml version=\"1.0\"?>\n<softwarelist/>"));
    // The length of 11 keeps the leading zero byte. Without it the string would end at once, and
    // the test would ask about no bytes at all.
    EXPECT_FALSE(looks(std::string("\x00\x01\x02\x03 header", 11)));
}

TEST(ListWriting, GameNamesNumberedWhereTheyClashAndNamesEscaped)
{
    // The extension is dropped before names are compared, so disk.img and disk.full clash as well.
    // The first keeps the bare name and the later ones are numbered in order from 1.
    EXPECT_EQ(GameNames({"disk.img", "disk.img", "disk.full", "other.img"}),
              (std::vector<std::string>{"disk", "disk (1)", "disk (2)", "other"}));
    EXPECT_EQ(XmlEscaped("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&apos;");
    EXPECT_TRUE(CanWriteInList("disque été.img"));
    EXPECT_FALSE(CanWriteInList("disk\x01.img"));
    // The byte FF occurs nowhere in UTF-8, so a name with it could not be written in a list at
    // all. The cases below are well-formed byte patterns that decode to code points XML leaves
    // out: ED A0 80 gives U+D800.
    EXPECT_FALSE(CanWriteInList("disk\xff.img"));
    EXPECT_FALSE(CanWriteInList("disk\xed\xa0\x80.img"));  // a surrogate
    EXPECT_FALSE(CanWriteInList("disk\xef\xbf\xbe.img"));  // U+FFFE, no character of XML
    EXPECT_FALSE(CanWriteInList("disk\xef\xbf\xbf.img"));
    EXPECT_TRUE(CanWriteInList("disk\xef\xbf\xbd.img"));  // U+FFFD is one
}

// What the programs do with lists, on images made once.
struct Images {
    // The folder has to stay the first member. Members are initialised in the order they are
    // declared, and the paths below are built from it.
    TempDir dir;
    std::string stored = (dir / "disk.img").string(), full = (dir / "disk-full.img").string(),
                other = (dir / "other.img").string(), notes = (dir / "notes.txt").string();
    std::string storedList, fullList;  // as trackinfo --write-dat writes them of `stored`
    Images()
    {
        // The order of the steps matters: folding needs the stored image on disk, and both lists
        // are made from it as well. The checks are EXPECT and not ASSERT because a failing ASSERT
        // returns from its function, which a constructor does not allow.
        EXPECT_TRUE(WriteSampleImage(stored, SpreadSample(3)));
        EXPECT_TRUE(WriteSampleImage(other, SpreadSample(5)));
        EXPECT_EQ(RunTool(TRACKFOLD_EXE, {stored, full}, dir).exitCode, 0);
        // A hundred bytes are the size of neither layout, so this file stands for anything that is
        // no image.
        WriteBytes(notes, std::vector<unsigned char>(100, 'x'));
        storedList = RunTool(TRACKINFO_EXE, {"--write-dat", "stored", stored}, dir).out;
        fullList = RunTool(TRACKINFO_EXE, {"--write-dat", "full", stored}, dir).out;
    }
};

Images& Shared()
{
    // Made on the first call and kept until the process ends, so the images are written and folded
    // once, whichever test runs first or alone.
    static Images images;
    return images;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // Replaces the first occurrence alone. When there is none the test is marked failed and the
    // text comes back unchanged, since replacing at npos would throw and hide which text was
    // missing.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// `text` without the folder's name wherever it names a file in it.
std::string WithoutFolder(std::string text, const TempDir& dir)
{
    // Joining an empty name adds the separator to the end of the folder, so erasing it leaves the
    // bare file name. The search starts over after each removal and ends because the text gets
    // shorter every time.
    const std::string folder = (dir.path() / "").string();
    for (size_t at; (at = text.find(folder)) != std::string::npos;)
        text.erase(at, folder.size());
    return WithoutCarriageReturns(text);
}

std::string Attribute(const std::string& list, const char* name)
{
    // The leading space keeps a longer name that ends in this one from matching. The 3 covers that
    // space, the equals sign and the opening quote: for "crc" the value starts 6 characters after
    // the match. The first match is used, so the list must have the attribute.
    const size_t at = list.find(std::string(" ") + name + "=\"") + std::strlen(name) + 3;
    return list.substr(at, list.find('"', at) - at);
}

TEST(TrackinfoLists, EachVerdictAndItsStatus)
{
    Images& images = Shared();
    TempDir scratch;
    const std::string& stored = images.storedList;
    // These two are ASSERTs because the cases below are made by editing this text; with a list of
    // another form their failures would say little.
    ASSERT_NE(stored.find("<rom name=\"disk.img\" size=\"64931840\""), std::string::npos) << stored;
    ASSERT_NE(images.fullList.find("<rom name=\"disk-full.img\" size=\"70627520\""), std::string::npos);
    const std::string crc = Attribute(stored, "crc");
    // The wrong CRC is still eight good digits, so the entry is kept and compared instead of being
    // skipped. The choice between two values makes sure it differs from the real one even if that
    // is all zeros.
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
        // Rows that share a name write the same list again over the old one, which is why the
        // names need not differ.
        const fs::path list = scratch / (std::string(c.name) + ".dat");
        WriteBytes(list, std::vector<unsigned char>(c.list.begin(), c.list.end()));
        const ToolResult result = RunTool(TRACKINFO_EXE, {"--dat", list.string(), c.file}, scratch);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.line << result.err;
        std::string out = WithoutCarriageReturns(result.out);
        // The path is cut off by searching backwards from the first ": ", the end of the file's
        // name. Searching from the end of the line would stop at the slash in "disk / disk.img"
        // and cut away most of the verdict.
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
    // One file without an entry is enough for status 1, although the full-track image is matched.
    EXPECT_EQ(result.exitCode, 1);
    const std::string out = WithoutCarriageReturns(result.out);
    // The full-track image fits both lists, f.dat as it is and s.dat once unfolded, and the match
    // as it is must be the one reported. The expected text breaks off before the list's path,
    // which changes from run to run, and the next check takes up again at its file name.
    EXPECT_NE(out.find("\"layout\": \"full\", \"verdict\": \"as_it_is\", \"words\": \"matches disk / disk-full.img as "
                       "it is (full-track layout), in "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("f.dat\", \"game\": \"disk\", \"rom\": \"disk-full.img\", \"rom_layout\": \"full\", "
                       "\"status\": \"good\", \"line\": 11},\n"),
              std::string::npos)
        << out;
    // Without a match every field of the entry is still there, as null. The closing bracket in the
    // expected text shows that this record, of the second file given, comes last.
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
    // The full-track image was not given to the writer. It still matches, because it is the fold
    // of the image copied to folder "a" and a list written as "both" holds the hashes of each
    // layout.
    const ToolResult checked = RunTool(TRACKINFO_EXE, {"--dat", list.string(), a, b, images.full}, scratch);
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    const std::string out = WithoutCarriageReturns(checked.out);
    // Both files are called disk.img, so the name cannot tell them apart: the hashes have to lead
    // the first to "disk" and the second to "disk (1)".
    EXPECT_NE(out.find("matches disk / disk.img as it is"), std::string::npos) << out;
    EXPECT_NE(out.find("matches disk (1) / disk.img as it is"), std::string::npos) << out;
    EXPECT_NE(out.find("disk-full.img: matches disk / disk-full.img as it is (full-track layout)"), std::string::npos)
        << out;
#ifndef _WIN32
    // An XML checker of its own finds the list well-formed.
    if (std::system("command -v xmllint > /dev/null") == 0) {
        // This runs only where the shell finds xmllint. The quotes keep a temporary path with
        // spaces in one piece, and --noout leaves just the exit status to judge by.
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
    // Neither name contains the other, since "disk-" is followed by "full.img" in one and by
    // "full-full.img" in the other. Each search therefore proves a line of its own.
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
    // Cut from the start of the rom's line up to the line that closes the game, so its newline
    // comes with it. A list built around it counts one line for it, and it matches the shared
    // stored image, which lets a list below end in status 0.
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
         2, "laughs.dat: line 2: declares things in its <!DOCTYPE>, which could change its entries; nothing a "
            "<!DOCTYPE> declares is taken, so it is refused\n"},
        {"passwd",
         head + "<!DOCTYPE datafile [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<datafile>&x;</datafile>", 2,
         "passwd.dat: line 2: declares things in its <!DOCTYPE>"},
        {"url", head + "<!DOCTYPE datafile [<!ENTITY % x SYSTEM \"http://127.0.0.1:9/x.dtd\"> %x;]>\n<datafile/>",
         2, "url.dat: line 2: declares things in its <!DOCTYPE>"},
        // An attribute's default would make a good entry a bad dump, in any encoding.
        {"defaults", head + "<!DOCTYPE datafile [<!ATTLIST rom status CDATA \"baddump\">]>\n<datafile>\n"
                            "<game name=\"g\">\n" + rom + "</game>\n</datafile>\n",
         2, "defaults.dat: line 2: declares things in its <!DOCTYPE>"},
        {"undeclared", head + "<datafile>&x;</datafile>", 2,
         "undeclared.dat: line 2: is not well-formed XML: undefined entity\n"},
        // With a DTD named (never read), the parser would take the value as
        // if the entity were declared there, and drop it.
        {"dropped",
         head + "<!DOCTYPE datafile SYSTEM \"http://127.0.0.1:9/datafile.dtd\">\n<datafile>\n"
                "<game name=\"&e;\">\n" + rom + "</game>\n</datafile>\n",
         2, "dropped.dat: line 4: uses the entity &e; which it does not declare; entities are never fetched, so it is "
            "refused\n"},
        {"zipped", std::string("PK\x03\x04\x14\x00\x00\x00", 8) + "list.dat", 2,
         "zipped.dat: is a zip archive, not a list: take the list out of it first\n"},
        {"text-form", "clrmamepro (\n\tname \"x\"\n)\n", 2,
         "text-form.dat: is a list in the older text form (\"clrmamepro (\" ...), not XML: only XML lists are read; "
         "a list manager saves it as XML\n"},
        // Every entry skipped: each said, then the list refused.
        {"skipped", head + "<datafile>\n<game name=\"g\">\n<rom name=\"b.img\" size=\"1\" crc=\"XYZ\"/>\n</game>\n"
                           "</datafile>\n",
         2, "skipped.dat: line 4: rom \"b.img\" of \"g\" skipped: its crc is not 8 lower-case hexadecimal digits\n"
            "trackinfo: skipped.dat: holds no entry that can be checked against\n"},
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
        // With the folder taken out, the expected words can run across several messages and name
        // each list by its bare file name.
        EXPECT_NE(WithoutFolder(result.err, scratch).find(c.words), std::string::npos) << c.name << ": " << result.err;
        // Output and status 2 exclude each other: a refused list means that no verdict is printed
        // for the image, and a list that is read must give one.
        EXPECT_EQ(result.out.empty(), c.exitCode == 2) << c.name;
    }
    // A list past the largest a list may be is refused unread; a large one
    // that breaks off is refused at its line, in memory the parser's buffer holds.
    const fs::path huge = scratch / "huge.dat", long_ = scratch / "long.dat";
    WriteBytes(huge, std::vector<unsigned char>(head.begin(), head.end()));
    // Resizing fills the file up with zeros without writing them from here. 1,100,000,000 bytes
    // are just over the limit of 1,073,741,824, so the refusal has to come from the size alone.
    fs::resize_file(huge, uint64_t{1100} * 1000 * 1000);
    const std::string start = head + "<datafile>\n";
    WriteBytes(long_, std::vector<unsigned char>(start.begin(), start.end()));
    fs::resize_file(long_, uint64_t{200} << 20);
    const ToolResult tooLarge = RunTool(TRACKINFO_EXE, {"--dat", huge.string(), images.stored}, scratch);
    EXPECT_EQ(tooLarge.exitCode, 2);
    EXPECT_NE(tooLarge.err.find("huge.dat: is larger than a list may be (1100000000 bytes; at most 1073741824)"),
              std::string::npos)
        << tooLarge.err;
    const ToolResult broken = RunTool(TRACKINFO_EXE, {"--dat", long_.string(), images.stored}, scratch);
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_NE(broken.err.find("long.dat: line 3: is not well-formed XML"), std::string::npos) << broken.err;
    const ToolResult missing =
        RunTool(TRACKINFO_EXE, {"--dat", (scratch / "none.dat").string(), images.stored}, scratch);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("none.dat: cannot be read: "), std::string::npos) << missing.err;
    // The scratch folder itself is given as the list. Opening a directory succeeds on some systems
    // and fails on others, and the words expected here are the same for all of them.
    const ToolResult folder = RunTool(TRACKINFO_EXE, {"--dat", scratch.path().string(), images.stored}, scratch);
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_NE(WithoutCarriageReturns(folder.err).find(": cannot be read: is a directory\n"), std::string::npos)
        << folder.err;
#ifndef _WIN32
    // A FIFO no one writes would block the open: refused before it.
    const fs::path fifo = scratch / "fifo.dat";
    // An ASSERT, because without the FIFO the program would report a missing file and the check
    // below would fail for the wrong reason.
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
    // `err` is how the error output must begin. Two of the texts end in "; " because the message
    // goes on after it, and that rest is not compared.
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
        // Nothing may reach the standard output when the options are refused, even in the rows
        // that name a readable image: a list or report redirected to a file would otherwise begin
        // with stray text.
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
