/*
 * Turns the attributes of a list's roms into checked entries, finds the entry a file matches by
 * size and hashes, and writes lists of its own. ReadEntry fills one entry; once all are in
 * ListIndex::entries, BuildIndex must sort the two key tables, since the lookups behind MatchFile
 * are binary searches. MatchFile then ranks the matches of a file's own hashes against those of
 * its converted image, and falls back on names. Its result points into the index's entries, so the
 * index must outlive it unchanged. For writing, a list is ListStart, a ListGame for each game and
 * ListEnd, joined in that order.
 */
#include "model/lists/lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "model/figures.h"
#include "model/image/info_lines.h"
#include "model/image/result_name.h"
#include "version/trackfold_version.h"

namespace trackfold {

namespace {

// Indexed by ListFault: enum and table come from the same rows, so their order agrees by
// construction.
constexpr const char* FaultRows[] = {
#define FAULT_ROW(name, words) words,
#include "model/lists/list_rows.def"
};

// The empty first row stands for SkipReason::None, which the enum declares ahead of its rows;
// without it the reasons would be off by one.
constexpr const char* SkipRows[] = {
    "",
#define SKIP_ROW(name, words) words,
#include "model/lists/list_rows.def"
};

struct VerdictRow {
    bool matches;
    const char* words;
    const char* key;
};

// The macro reorders its arguments to the order of VerdictRow's fields, which is not that of the
// rows.
constexpr VerdictRow VerdictRows[] = {
#define VERDICT_ROW(name, key, matches, words) {matches, words, key},
#include "model/lists/list_rows.def"
};

constexpr int VerdictCount = sizeof VerdictRows / sizeof VerdictRows[0];
// Unreadable has to stay the last verdict: its value, plus one, is what the table's length is
// checked against.
static_assert(static_cast<int>(ListVerdict::Unreadable) == VerdictCount - 1, "a row for every verdict");
static_assert(VerdictRows[static_cast<int>(ListVerdict::AsItIs)].matches &&
                  VerdictRows[static_cast<int>(ListVerdict::OtherLayout)].matches,
              "a file that matches in either layout is a known image");


// The figures the words of the lists' rows may name, in the order of the
// values `Filled` takes.
constexpr const char* ListFigures[] = {"detail", "game", "rom", "layout", "program"};
constexpr int ListFigureCount = sizeof ListFigures / sizeof ListFigures[0];

// The position in ListFigures, which is also the position in the values given to Filled, or -1 for
// an unknown name. It is constexpr so that the assertions below can run it on the rows' words.
constexpr int ListFigureNamed(const char* name, size_t length)
{
    for (int f = 0; f < ListFigureCount; ++f)
        if (IsFigureName(name, length, ListFigures[f]))
            return f;
    return -1;
}

constexpr bool NamesListFigures(const char* text)
{
    return FiguresKnown(text, [](const char* name, size_t length) { return ListFigureNamed(name, length) >= 0; });
}

// The rows are expanded once more, now only into assertions. An unknown figure in a row stops the
// build, where Filled would otherwise index its values with -1.
#define FAULT_ROW(name, words) \
    static_assert(NamesListFigures(words), "each figure the words of " #name " name is one of ListFigures");
#define SKIP_ROW(name, words) FAULT_ROW(name, words)
#define VERDICT_ROW(name, key, matches, words) FAULT_ROW(name, words)
#include "model/lists/list_rows.def"

// `text` with each figure it names given its value from `values`.
std::string Filled(const char* text, const std::string (&values)[ListFigureCount])
{
    std::string out;
    // The lookup's result is used unchecked, so `text` must come from the tables asserted above.
    WalkFigures(text, [&](const char* run, size_t count) { out.append(run, count); },
                [&](const char* name, size_t length) { out += values[ListFigureNamed(name, length)]; });
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;  // upper case too: lists write lower case, and one that does not is not what it says
}

// Reads exactly `size` bytes from twice as many digits. The length is tested first, which keeps
// the loop inside the string and refuses an empty text. On false, `bytes` may already be partly
// written.
bool ReadHex(const char* text, unsigned char* bytes, size_t size)
{
    if (std::strlen(text) != size * 2)
        return false;
    for (size_t i = 0; i < size; ++i) {
        const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

// Takes digits alone: an empty text, a sign or a space is refused, while leading zeros pass ("007"
// is 7). On false, `size` holds no meaningful value.
bool ReadSize(const char* text, uint64_t& size)
{
    if (*text == '\0')
        return false;
    size = 0;
    for (; *text != '\0'; ++text) {
        // Tested before multiplying, so that size * 10 + 9 still fits in 64 bits. The largest size
        // accepted is therefore 18446744073709551609.
        if (*text < '0' || *text > '9' || size > (UINT64_MAX - 9) / 10)
            return false;
        size = size * 10 + static_cast<uint64_t>(*text - '0');
    }
    return true;
}

// C0, DEL and C1 (as UTF-8): a name in a list is shown and written, and a
// terminal obeys them.
bool HoldsControl(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            return true;
        // C1 is U+0080 to U+009F, in UTF-8 C2 80 to C2 9F. So C2 85 is caught, while C2 A0 passes.
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0)
            return true;
    }
    return false;
}

// The first eight bytes, most significant first. Hashes that share them get the same key, so a key
// found is only a candidate until Agrees has compared the whole hash.
uint64_t Prefix(const unsigned char* bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// The first hash an entry carries, as its key.
IndexKey KeyOf(const HashValues& hashes, uint8_t kind, uint32_t entry)
{
    // The CRC fits the key whole; the longer hashes give only their prefix.
    const uint64_t hash = kind == CarriesCrc   ? hashes.crc32
                          : kind == CarriesMd5 ? Prefix(hashes.md5)
                          : kind == CarriesSha1 ? Prefix(hashes.sha1)
                                                : Prefix(hashes.sha256);
    return {kind, hashes.size, hash, entry};
}

// The order here decides under which single hash an entry is filed. 0 means it carries none, which
// ReadEntry refuses; BestMatch looks up no key of kind 0.
uint8_t FirstCarried(uint8_t carries)
{
    for (uint8_t kind : {CarriesCrc, CarriesMd5, CarriesSha1, CarriesSha256})
        if (carries & kind)
            return kind;
    return 0;
}

// The entry number is left out on purpose: keys that differ only in it count as equal, so
// equal_range returns all of them and the stable sort keeps them in list order.
bool KeyBefore(const IndexKey& a, const IndexKey& b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.size != b.size)
        return a.size < b.size;
    return a.hash < b.hash;
}

// Hashes the entry does not carry are ignored, so one with a CRC alone matches on size and CRC.
// `file` must have every hash filled in, as nothing here says which it has.
bool Agrees(const ListEntry& entry, const HashValues& file)
{
    const HashValues& e = entry.hashes;
    return e.size == file.size && (!(entry.carries & CarriesCrc) || e.crc32 == file.crc32) &&
           (!(entry.carries & CarriesMd5) || std::memcmp(e.md5, file.md5, sizeof e.md5) == 0) &&
           (!(entry.carries & CarriesSha1) || std::memcmp(e.sha1, file.sha1, sizeof e.sha1) == 0) &&
           (!(entry.carries & CarriesSha256) || std::memcmp(e.sha256, file.sha256, sizeof e.sha256) == 0);
}

// The best entry that `file` matches, or null: a good one before a bad
// dump, then the one named `name`, then the first listed.
const ListEntry* BestMatch(const ListIndex& index, const HashValues& file, const std::string& name)
{
    const ListEntry* best = nullptr;
    // Ranks run from 0 (a bad dump under another name) to 3 (not a bad dump, and named as the
    // file). Starting at -1 lets the first agreeing entry win, so `best` is set before ranks can
    // be equal.
    int bestRank = -1;
    // All four kinds are tried, because an entry is filed only under the first hash it carries and
    // the file cannot tell which that was.
    for (uint8_t kind : {CarriesCrc, CarriesMd5, CarriesSha1, CarriesSha256}) {
        const IndexKey key = KeyOf(file, kind, 0);
        const auto range = std::equal_range(index.byHash.begin(), index.byHash.end(), key, KeyBefore);
        for (auto it = range.first; it != range.second; ++it) {
            const ListEntry& entry = index.entries[it->entry];
            if (!Agrees(entry, file))
                continue;
            const int rank = (entry.status != RomStatus::BadDump ? 2 : 0) + (entry.rom == name ? 1 : 0);
            // Within one kind, candidates come in list order, but a later kind can hold an earlier
            // entry. If entry 5 is found by CRC and entry 2 by SHA-1 with the same rank, 2
            // replaces 5.
            if (rank > bestRank || (rank == bestRank && it->entry < static_cast<uint32_t>(best - &index.entries[0]))) {
                best = &entry;
                bestRank = rank;
            }
        }
    }
    return best;
}

// An exact, case-sensitive lookup. When several entries have this rom name, lower_bound lands on
// the first listed, because byName was sorted stably.
const ListEntry* Named(const ListIndex& index, const std::string& name)
{
    const auto at = std::lower_bound(index.byName.begin(), index.byName.end(), name,
                                     [&](uint32_t entry, const std::string& n) { return index.entries[entry].rom < n; });
    return at != index.byName.end() && index.entries[*at].rom == name ? &index.entries[*at] : nullptr;
}

}  // namespace

// The order of the tests decides which reason is given when several apply. The entry is reset
// first, so the caller has to set `list` and `line` afterwards; when the result is not None, it
// may be partly filled and must not be kept.
SkipReason ReadEntry(const RomAttributes& a, ListEntry& entry)
{
    entry = ListEntry();
    if (a.name == nullptr || *a.name == '\0')
        return SkipReason::NoName;
    entry.rom = a.name;
    entry.game = a.game != nullptr ? a.game : "";
    if (HoldsControl(entry.rom) || HoldsControl(entry.game))
        return SkipReason::ControlInName;
    // Tested before size and hashes, so a nodump entry that lacks them is reported as NoDump and
    // not as NoSize. Without a status the entry stays Good.
    if (a.status != nullptr) {
        if (std::strcmp(a.status, "nodump") == 0)
            return SkipReason::NoDump;
        if (std::strcmp(a.status, "baddump") == 0)
            entry.status = RomStatus::BadDump;
        else if (std::strcmp(a.status, "verified") == 0)
            entry.status = RomStatus::Verified;
        else if (std::strcmp(a.status, "good") != 0)
            return SkipReason::BadStatus;
    }
    if (a.size == nullptr)
        return SkipReason::NoSize;
    if (!ReadSize(a.size, entry.hashes.size))
        return SkipReason::BadSize;
    HashValues& h = entry.hashes;
    // Only an absent attribute is passed over. One that is present but empty has the wrong length
    // and gives BadCrc; the other hashes work the same way.
    if (a.crc != nullptr) {
        unsigned char crc[4];
        if (!ReadHex(a.crc, crc, 4))
            return SkipReason::BadCrc;
        // The first digit pair is the most significant byte: "0000012c" gives 0x12c, or 300.
        h.crc32 = static_cast<uint32_t>(crc[0]) << 24 | static_cast<uint32_t>(crc[1]) << 16 |
                static_cast<uint32_t>(crc[2]) << 8 | crc[3];
        entry.carries |= CarriesCrc;
    }
    if (a.md5 != nullptr) {
        if (!ReadHex(a.md5, h.md5, sizeof h.md5))
            return SkipReason::BadMd5;
        entry.carries |= CarriesMd5;
    }
    if (a.sha1 != nullptr) {
        if (!ReadHex(a.sha1, h.sha1, sizeof h.sha1))
            return SkipReason::BadSha1;
        entry.carries |= CarriesSha1;
    }
    if (a.sha256 != nullptr) {
        if (!ReadHex(a.sha256, h.sha256, sizeof h.sha256))
            return SkipReason::BadSha256;
        entry.carries |= CarriesSha256;
    }
    return entry.carries != 0 ? SkipReason::None : SkipReason::NoHash;
}

// The keys are rebuilt from nothing, so this may be run again, and must be after entries are added
// or removed: both tables refer to entries by position.
void BuildIndex(ListIndex& index)
{
    index.byHash.clear();
    index.byName.clear();
    index.byHash.reserve(index.entries.size());
    index.byName.reserve(index.entries.size());
    for (size_t i = 0; i < index.entries.size(); ++i) {
        const ListEntry& entry = index.entries[i];
        index.byHash.push_back(KeyOf(entry.hashes, FirstCarried(entry.carries), static_cast<uint32_t>(i)));
        index.byName.push_back(static_cast<uint32_t>(i));
    }
    // Stable: entries with the same key stay in the order listed.
    std::stable_sort(index.byHash.begin(), index.byHash.end(), KeyBefore);
    // Stable here too, so that Named finds the first listed of several roms with one name.
    std::stable_sort(index.byName.begin(), index.byName.end(),
                     [&](uint32_t a, uint32_t b) { return index.entries[a].rom < index.entries[b].rom; });
}

bool IsKnown(ListVerdict verdict) { return VerdictRows[static_cast<int>(verdict)].matches; }

ListMatch MatchFile(const ListIndex& index, const std::string& name, ImageLayout layout, const HashValues& own,
                    const HashValues* other, Direction direction)
{
    ListMatch match;
    const bool converts = other != nullptr;
    // The converted image is looked up under the name it would be given, not the file's own.
    const std::string otherName = converts ? ConvertedName(name, direction) : "";
    const ImageLayout otherLayout = LayoutMadeBy(direction);
    const ListEntry* asItIs = BestMatch(index, own, name);
    const ListEntry* inOther = converts ? BestMatch(index, *other, otherName) : nullptr;
    // A good entry as it is, then a good one in the other layout, then a bad dump.
    const auto good = [](const ListEntry* e) { return e != nullptr && e->status != RomStatus::BadDump; };
    // A bad dump as it is wins only when the other layout has no good entry: bad here and good
    // there goes on to OtherLayout below, bad in both is reported as BadDump in the file's own
    // layout.
    if (good(asItIs) || (asItIs != nullptr && !good(inOther))) {
        match.entry = asItIs;
        match.layout = layout;
        match.verdict = good(asItIs) ? ListVerdict::AsItIs : ListVerdict::BadDump;
        return match;
    }
    if (inOther != nullptr) {
        match.entry = inOther;
        match.layout = otherLayout;
        match.verdict = good(inOther) ? ListVerdict::OtherLayout : ListVerdict::BadDump;
        return match;
    }
    // Named, the entry is in the layout its own size says, whatever the file is.
    if (const ListEntry* named = Named(index, name)) {
        match = {ListVerdict::Differs, named, LayoutOfSize(named->hashes.size)};
    } else if (const ListEntry* namedOther = converts ? Named(index, otherName) : nullptr) {
        match = {ListVerdict::Differs, namedOther, LayoutOfSize(namedOther->hashes.size)};
    }
    // With no match and no name found, this is still the default: NoEntry, a null entry and an
    // unknown layout.
    return match;
}

std::string FaultWords(ListFault fault, const std::string& detail)
{
    // Only `detail` is given; the other figures are empty strings.
    const std::string values[ListFigureCount] = {detail};
    return Filled(FaultRows[static_cast<int>(fault)], values);
}

const char* SkipWords(SkipReason reason) { return SkipRows[static_cast<int>(reason)]; }

std::string VerdictWords(const ListMatch& match)
{
    const bool known = match.entry != nullptr;
    // In the order of ListFigures. A match without an entry, such as NoEntry, leaves game and rom
    // empty.
    const std::string values[ListFigureCount] = {
        "", known ? match.entry->game : "", known ? match.entry->rom : "",
        std::string(LayoutWords(match.layout)) +
            (match.layout == ImageLayout::Unknown || match.verdict == ListVerdict::OtherLayout ? "" : " layout"),
        ProgramName(match.layout == ImageLayout::Full ? Direction::Fold : Direction::Unfold)};
    return Filled(VerdictRows[static_cast<int>(match.verdict)].words, values);
}

const char* VerdictKey(ListVerdict verdict) { return VerdictRows[static_cast<int>(verdict)].key; }

// The same words ReadEntry accepts as a status.
const char* RomStatusName(RomStatus status)
{
    return status == RomStatus::BadDump ? "baddump" : status == RomStatus::Verified ? "verified" : "good";
}

bool CanWriteInList(const std::string& text)
{
    // Stricter than XML, which would allow tab, line feed and carriage return.
    if (HoldsControl(text))
        return false;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The length the lead byte announces. 0 marks a byte that cannot begin a character: a
        // stray continuation byte, C0 and C1 (always overlong), or F5 and above.
        size_t length = c < 0x80 ? 1 : c >= 0xc2 && c < 0xe0 ? 2 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xf0 && c < 0xf5 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        // Overlong forms, surrogates and past U+10FFFF are not UTF-8.
        const auto second = static_cast<unsigned char>(length > 1 ? text[i + 1] : 0);
        // The second byte is enough to tell: E0 80 80 would be an overlong U+0000, ED A0 80 is the
        // surrogate U+D800, and F4 90 80 80 would be U+110000.
        if ((c == 0xe0 && second < 0xa0) || (c == 0xed && second >= 0xa0) || (c == 0xf0 && second < 0x90) ||
            (c == 0xf4 && second >= 0x90))
            return false;
        // U+FFFE and U+FFFF are UTF-8 but no character XML may hold.
        if (c == 0xef && second == 0xbf && (static_cast<unsigned char>(text[i + 2]) & 0xfe) == 0xbe)
            return false;
        i += length;
    }
    return true;
}

// Both quotes are escaped as well, so the result fits in an attribute as well as in an element. It
// does not check characters; CanWriteInList is the test for that.
std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Hex(const unsigned char* bytes, size_t size)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += Digits[bytes[i] >> 4];
        out += Digits[bytes[i] & 15];
    }
    return out;
}

// The name a\b gives a line of a backslash, the hash, two spaces and a\\b. The leading backslash
// tells the reader to undo the escapes.
std::string ChecksumLine(const std::string& hex, const std::string& name)
{
    std::string escaped;
    bool escapes = false;
    for (const char c : name) {
        if (c == '\\' || c == '\n' || c == '\r') {
            escaped += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : "\\r";
            escapes = true;
        } else {
            escaped += c;
        }
    }
    return (escapes ? "\\" : "") + hex + "  " + escaped + "\n";
}

std::string ListLayoutWords(bool stored, bool full)
{
    // With neither flag set, the words are those of the full layout.
    return stored && full ? std::string(LayoutWords(ImageLayout::Stored)) + " or " + LayoutWords(ImageLayout::Full)
                          : LayoutWords(stored ? ImageLayout::Stored : ImageLayout::Full);
}

// Leaves <datafile> open for the games; ListEnd closes it.
std::string ListStart(bool stored, bool full, size_t games)
{
    const std::string layouts = ListLayoutWords(stored, full);
    const std::string description = std::to_string(games) + (games == 1 ? " disk image" : " disk images") +
                                    ", " + layouts + ", listed by trackinfo " + TRACKFOLD_VERSION_STRING;
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datafile>\n\t<header>\n\t\t<name>trackfold ") +
           layouts + "</name>\n\t\t<description>" + description + "</description>\n\t\t<version>" +
           TRACKFOLD_VERSION_STRING + "</version>\n\t\t<author>trackinfo</author>\n\t</header>\n";
}

std::string ListGame(const std::string& game, const std::vector<ListRom>& roms)
{
    const std::string name = XmlEscaped(game);
    std::string out = "\t<game name=\"" + name + "\">\n\t\t<description>" + name + "</description>\n";
    for (const ListRom& rom : roms) {
        // Eight digits and the terminator. Padding keeps leading zeros, so 300 is written
        // 0000012c; ReadHex would refuse a shorter one.
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(rom.hashes.crc32));
        // All four hashes are written unconditionally, so each must have been computed.
        out += "\t\t<rom name=\"" + XmlEscaped(rom.name) + "\" size=\"" + std::to_string(rom.hashes.size) +
               "\" crc=\"" + crc + "\" md5=\"" + Hex(rom.hashes.md5, 16) + "\" sha1=\"" + Hex(rom.hashes.sha1, 20) +
               "\" sha256=\"" + Hex(rom.hashes.sha256, 32) + "\"/>\n";
    }
    return out + "\t</game>\n";
}

bool ListRomsOf(const std::string& name, ImageLayout layout, const HashValues& own, const HashValues* other,
                Direction direction, bool stored, bool full, std::vector<ListRom>& roms)
{
    // Gathered apart, so that `roms` is untouched on failure.
    std::vector<ListRom> found;
    const ImageLayout made = LayoutMadeBy(direction);
    for (const ImageLayout wanted : {ImageLayout::Stored, ImageLayout::Full}) {
        if ((wanted == ImageLayout::Stored && !stored) || (wanted == ImageLayout::Full && !full))
            continue;
        // The file itself is preferred for its own layout; the converted image serves only for the
        // layout `direction` makes.
        if (layout == wanted)
            found.push_back({name, own});
        else if (other != nullptr && made == wanted)
            found.push_back({ConvertedName(name, direction), *other});
    }
    // Asked for both layouts, a file with no converted image gives one rom where two are needed,
    // and is refused. Asked for neither, it gives none and is refused too.
    if (found.size() != (stored && full ? 2u : 1u))
        return false;
    roms.insert(roms.end(), found.begin(), found.end());
    return true;
}

std::string ListEnd() { return "</datafile>\n"; }

std::vector<std::string> GameNames(const std::vector<std::string>& fileNames)
{
    std::vector<std::string> games;
    std::set<std::string> taken;
    for (const std::string& file : fileNames) {
        const size_t dot = result_name_detail::ExtensionAt(file);
        const std::string stem = file.substr(0, dot);
        std::string game = stem;
        // insert both tests a name and claims it, so numbered names are claimed as well: "a.x",
        // "a.y" and "a (1).x" become "a", "a (1)" and "a (1) (1)".
        for (unsigned number = 1; !taken.insert(game).second; ++number)
            game = stem + " (" + std::to_string(number) + ")";
        games.push_back(game);
    }
    return games;
}

}  // namespace trackfold
