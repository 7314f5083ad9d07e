// Collectors' lists of known images (a <datafile> of <game> or <machine>
// entries, each with <rom> elements carrying name, size, crc, md5, sha1,
// sha256 and status): an entry checked and kept, the index that finds a
// file's entry by its size and a hash, the verdict on a file from the hashes
// of both its layouts, and the writing of such a list. No I/O: a list's
// XML is read in list_reading.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/image/hash_values.h"
#include "model/image/judge.h"

namespace trackfold {


enum class ListFault {
#define FAULT_ROW(name, words) name,
#include "model/lists/list_rows.def"
};

enum class SkipReason {
    None,
#define SKIP_ROW(name, words) name,
#include "model/lists/list_rows.def"
};

enum class ListVerdict {
#define VERDICT_ROW(name, key, matches, words) name,
#include "model/lists/list_rows.def"
};

// The list's own word on an entry; nodump entries are skipped.
enum class RomStatus : uint8_t { Good, BadDump, Verified };

// Which hashes an entry carries, as bits.
enum : uint8_t { CarriesCrc = 1, CarriesMd5 = 2, CarriesSha1 = 4, CarriesSha256 = 8 };

struct ListEntry {
    std::string game;  // the <game> or <machine> it belongs to
    std::string rom;
    HashValues hashes;
    uint8_t carries = 0;
    RomStatus status = RomStatus::Good;
    uint32_t list = 0;  // which of the lists given
    uint64_t line = 0;  // of its <rom> element
};

// A <rom> element's attributes as the parser found them (UTF-8), null for
// one it does not carry, with the name of the entry that holds it.
struct RomAttributes {
    const char* game = nullptr;
    const char* name = nullptr;
    const char* size = nullptr;
    const char* crc = nullptr;
    const char* md5 = nullptr;
    const char* sha1 = nullptr;
    const char* sha256 = nullptr;
    const char* status = nullptr;
};

// Checks the attributes and fills `entry` from them; None when it is kept,
// else why it is skipped. Hexadecimal is lower case, as lists write it, and
// a size decimal digits alone.
SkipReason ReadEntry(const RomAttributes& attributes, ListEntry& entry);

// A key of the index: an entry's size and the first bytes of the first
// hash it carries (CRC, else MD5, else SHA-1, else SHA-256). A match needs
// every hash an entry carries, so that one finds every entry a file can match.
struct IndexKey {
    uint8_t kind;  // the Carries bit of the hash
    uint64_t size;
    uint64_t hash;
    uint32_t entry;
};

// Every kept entry of the lists given, found by its size and a hash, or by
// its rom name, in a logarithmic lookup.
struct ListIndex {
    std::vector<ListEntry> entries;
    std::vector<IndexKey> byHash;     // sorted by (kind, size, hash)
    std::vector<uint32_t> byName;     // entries sorted by rom name
};

// Sorts the keys once every entry is in.
void BuildIndex(ListIndex& index);

// What a file is found to be: the verdict, the entry, and the layout in
// which it matched or was named.
struct ListMatch {
    ListVerdict verdict = ListVerdict::NoEntry;
    const ListEntry* entry = nullptr;
    ImageLayout layout = ImageLayout::Unknown;
};

// Whether the verdict counts the file as a known image (exit status 0).
bool IsKnown(ListVerdict verdict);

// The verdict on the file called `name` (no folder), in layout `layout` by
// its size, with hashes `own`; `other` the hashes of the image `direction`
// makes of it, or null when no program converts it. An entry whose size and every hash agree is a
// match, as it is before the other layout, and a good or verified entry
// before a bad dump; among equal matches, the entry whose rom name is the
// file's (or its converted name) is chosen, else the first listed. No
// match, an entry named as the file, or as its converted image, is Differs.
ListMatch MatchFile(const ListIndex& index, const std::string& name, ImageLayout layout, const HashValues& own,
                    const HashValues* other, Direction direction);

// The words of each row, figures filled in.
std::string FaultWords(ListFault fault, const std::string& detail);
const char* SkipWords(SkipReason reason);
std::string VerdictWords(const ListMatch& match);
// The verdict's name in JSON: "as_it_is", "other_layout", ...
const char* VerdictKey(ListVerdict verdict);
const char* RomStatusName(RomStatus status);

// Lists larger than this are refused before they are read, so that memory
// stays bounded: a list of a million disk images, SHA-256 and all, is about 300 MB.
constexpr uint64_t MaxListSize = uint64_t{1} << 30;

// Writing a list. `text` must be UTF-8 of characters XML 1.0 can carry (no
// control character, no U+FFFE or U+FFFF); false otherwise.
bool CanWriteInList(const std::string& text);
std::string XmlEscaped(const std::string& text);

// One <rom> of a file, in a layout, with its name and hashes.
struct ListRom {
    std::string name;
    HashValues hashes;
};

// The roms of a file in a list of the layouts asked for (`stored`, `full`),
// stored-track first: the file under `name` in its own layout, `layout`,
// and the image `direction` makes of it (hashes `other`, null when no
// program converts it) under its converted name. False when the file gives
// not every layout asked for; `roms` is then left as it was.
bool ListRomsOf(const std::string& name, ImageLayout layout, const HashValues& own, const HashValues* other,
                Direction direction, bool stored, bool full, std::vector<ListRom>& roms);

// A line of a GNU checksum list: a name with a backslash, a line feed or a
// carriage return has them escaped, and the line then begins with a
// backslash, as sha256sum writes and reads it.
std::string ChecksumLine(const std::string& hex, const std::string& name);

// The layouts a list holds, in words: "stored-track", "full-track", or
// "stored-track or full-track" for both.
std::string ListLayoutWords(bool stored, bool full);
// The list's start: the XML declaration and the header naming the
// layouts it holds and what made it.
std::string ListStart(bool stored, bool full, size_t games);
// A <game> of its roms. Game names must not repeat in a list: see GameNames.
std::string ListGame(const std::string& game, const std::vector<ListRom>& roms);
std::string ListEnd();

// The game name of each file, its name without the extension, and where two
// files' names are the same, the later ones numbered: "disk", "disk (1)".
std::vector<std::string> GameNames(const std::vector<std::string>& fileNames);

// `size` bytes as lower-case hexadecimal digits, two a byte.
std::string Hex(const unsigned char* bytes, size_t size);

}  // namespace trackfold
