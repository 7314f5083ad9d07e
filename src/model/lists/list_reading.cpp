#include "model/lists/list_reading.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace trackfold {

namespace {

// A tag, comment or other piece of markup longer than this is refused: a
// <rom> element takes a few hundred bytes, and the parser keeps the whole of
// one in memory (26 million attributes on one element took 2.8 GB).
constexpr size_t MaxMarkup = size_t{16} << 20;
// The parser keeps every element open and every name it has met: a list
// nests a few elements deep and uses a few dozen names, and one that nests
// or names without end would take memory without end (a million <g> open
// took 146 MB of a 7 MB list).
constexpr int MaxDepth = 64;
constexpr size_t MaxNames = 10000;
// What the programs read at a time when the parser waits on nothing long.
constexpr size_t PieceSize = size_t{256} << 10;
// What is read of a file before it is handed to the parser: enough for the
// signatures of archives and the older text form.
constexpr size_t HeadSize = 64;

}  // namespace

// Where the parser is in the list, and what it has found.
struct ListWalk {
    XML_Parser parser = nullptr;
    ListReading* reading = nullptr;
    ListIndex* index = nullptr;
    uint32_t list = 0;
    size_t kept = 0;  // entries in the index before this list
    uint64_t fed = 0;
    int depth = 0;
    bool sawRoot = false;
    bool inGame = false;
    bool externalSubset = false;  // the <!DOCTYPE> names a DTD, which is never read
    std::string game;
    std::unordered_set<std::string> elementNames;
    std::unordered_set<const XML_Char*> attributeNames;  // the parser keeps one copy of each
    std::string head;        // the first bytes, until there are enough to tell what the file is
};

namespace {

// Refuses the list from inside a handler: the parser stops at once.
void Refuse(ListWalk& walk, ListFault fault, const std::string& detail)
{
    walk.reading->failed = true;
    walk.reading->failure = {fault, XML_GetCurrentLineNumber(walk.parser), detail};
    XML_StopParser(walk.parser, XML_FALSE);
}

const char* Attribute(const XML_Char** attributes, const char* name)
{
    for (const XML_Char** at = attributes; *at != nullptr; at += 2)
        if (std::strcmp(at[0], name) == 0)
            return at[1];
    return nullptr;
}

// A <!DOCTYPE> may name a DTD, which is never read; anything it declares
// itself could change an entry (an attribute's default, an entity), in
// whatever encoding the list is, so a list with an internal subset is refused.
void OnDoctype(void* data, const XML_Char*, const XML_Char* systemId, const XML_Char*, int hasInternalSubset)
{
    auto& walk = *static_cast<ListWalk*>(data);
    walk.externalSubset = systemId != nullptr;
    if (hasInternalSubset)
        Refuse(walk, ListFault::InternalSubset, "");
}

// An entity referred to in text that nothing declares: the parser takes it
// for one the unread DTD would declare, and drops it.
void OnSkippedEntity(void* data, const XML_Char* name, int)
{
    Refuse(*static_cast<ListWalk*>(data), ListFault::UndeclaredEntity, name);
}

// The first entity reference in the start tag the parser is at, as the
// list's bytes have it, that is none of XML's own five (a character
// reference aside); "" when there is none. With a DTD named, the parser
// takes such an entity for one the unread DTD declares, and drops it from
// an attribute's value without a word. In a start tag a "&" begins nothing
// but a reference. The tag is read in the list's own encoding: a byte a
// character (UTF-8, ISO-8859-1, US-ASCII) or UTF-16 of either order, told
// by how its "<" is written.
std::string UndeclaredInTag(XML_Parser parser)
{
    int offset = 0, size = 0;
    const char* buffer = XML_GetInputContext(parser, &offset, &size);
    const int count = XML_GetCurrentByteCount(parser);
    if (buffer == nullptr || count <= 0 || offset + count > size)
        return "";
    const auto* tag = reinterpret_cast<const unsigned char*>(buffer + offset);
    const bool wide = count >= 2 && (tag[0] == 0 || tag[1] == 0);
    const bool littleEndian = wide && tag[1] == 0;
    const int unit = wide ? 2 : 1;
    const auto at = [&](int i) -> unsigned {
        return !wide ? tag[i] : littleEndian ? tag[i] | tag[i + 1] << 8 : tag[i] << 8 | tag[i + 1];
    };
    for (int i = 0; i + unit <= count; i += unit) {
        if (at(i) != '&' || (i + 2 * unit <= count && at(i + unit) == '#'))
            continue;
        std::string name;
        for (i += unit; i + unit <= count && at(i) != ';'; i += unit) {
            const unsigned c = at(i);
            if (c < 0x80) {
                name += static_cast<char>(c);
            } else if (!wide) {
                name += static_cast<char>(c);  // as the list has it
            } else if (c < 0x800) {
                name += static_cast<char>(0xc0 | c >> 6), name += static_cast<char>(0x80 | (c & 0x3f));
            } else {
                name += static_cast<char>(0xe0 | c >> 12), name += static_cast<char>(0x80 | (c >> 6 & 0x3f)),
                    name += static_cast<char>(0x80 | (c & 0x3f));
            }
        }
        if (name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "apos")
            return name;
    }
    return "";
}

// Encodings of a byte a character that lists are saved in beyond the four
// expat knows (UTF-8, UTF-16, ISO-8859-1, US-ASCII): Windows' code page
// 1252 above all, ISO-8859-15, and other names of ISO-8859-1. Each byte from
// 0x80 is the code point the table gives (-1: no character), the others
// their own.
struct SingleByteEncoding {
    const char* names[5];
    int high[128];  // 0x80-0xFF; 0 where the byte is its own code point
};
constexpr SingleByteEncoding SingleByteEncodings[] = {
    {{"windows-1252", "cp1252", "x-cp1252"},
     {0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
      -1,     0x017D, -1,     -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
      0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178}},
    {{"iso-8859-15", "iso8859-15", "latin-9", "latin9"},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0x20AC, 0, 0x0160, 0, 0x0161, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x017D, 0, 0, 0, 0x017E, 0, 0, 0,
      0x0152, 0x0153, 0x0178}},
    {{"latin1", "latin-1", "iso8859-1", "iso_8859-1", "l1"}, {}},
};

int OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    for (const SingleByteEncoding& encoding : SingleByteEncodings)
        for (const char* known : encoding.names) {
            if (known == nullptr || std::strlen(known) != std::strlen(name))
                continue;
            bool same = true;
            for (size_t i = 0; known[i] != '\0'; ++i)
                same = same && known[i] == (name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i]);
            if (!same)
                continue;
            for (int byte = 0; byte < 256; ++byte)
                info->map[byte] = byte < 0x80 || encoding.high[byte - 0x80] == 0 ? byte : encoding.high[byte - 0x80];
            info->data = nullptr;
            info->convert = nullptr;
            info->release = nullptr;
            return XML_STATUS_OK;
        }
    return XML_STATUS_ERROR;
}

void OnStart(void* data, const XML_Char* element, const XML_Char** attributes)
{
    auto& walk = *static_cast<ListWalk*>(data);
    ++walk.depth;
    walk.sawRoot = true;
    if (walk.depth > MaxDepth)
        return Refuse(walk, ListFault::DeepNesting, std::to_string(MaxDepth));
    walk.elementNames.insert(element);
    for (const XML_Char** at = attributes; *at != nullptr; at += 2)
        walk.attributeNames.insert(at[0]);
    if (walk.elementNames.size() + walk.attributeNames.size() > MaxNames)
        return Refuse(walk, ListFault::ManyNames, std::to_string(MaxNames));
    if (walk.depth == 1 && std::strcmp(element, "datafile") != 0)
        return Refuse(walk, ListFault::WrongRoot, element);
    if (walk.externalSubset) {
        const std::string undeclared = UndeclaredInTag(walk.parser);
        if (!undeclared.empty())
            return Refuse(walk, ListFault::UndeclaredEntity, undeclared);
    }
    if (walk.depth == 2 && (std::strcmp(element, "game") == 0 || std::strcmp(element, "machine") == 0)) {
        walk.inGame = true;
        const char* name = Attribute(attributes, "name");
        walk.game = name != nullptr ? name : "";
    } else if (walk.depth == 3 && walk.inGame && std::strcmp(element, "rom") == 0) {
        RomAttributes rom;
        rom.game = walk.game.c_str();
        rom.name = Attribute(attributes, "name");
        rom.size = Attribute(attributes, "size");
        rom.crc = Attribute(attributes, "crc");
        rom.md5 = Attribute(attributes, "md5");
        rom.sha1 = Attribute(attributes, "sha1");
        rom.sha256 = Attribute(attributes, "sha256");
        rom.status = Attribute(attributes, "status");
        ListEntry entry;
        const uint64_t line = XML_GetCurrentLineNumber(walk.parser);
        const SkipReason reason = ReadEntry(rom, entry);
        if (reason == SkipReason::None) {
            entry.list = walk.list;
            entry.line = line;
            walk.index->entries.push_back(std::move(entry));
        } else {
            walk.reading->skipped.push_back({line, walk.game, rom.name != nullptr ? rom.name : "", reason});
        }
    }
}

void OnEnd(void* data, const XML_Char*)
{
    auto& walk = *static_cast<ListWalk*>(data);
    if (walk.depth == 2)
        walk.inGame = false;
    --walk.depth;
}

// What a file that is no XML list is, by its first bytes, for the words of
// its refusal: the archives collectors share lists in, and the older text
// form of the lists themselves.
ListFault NotXmlAs(const unsigned char* bytes, size_t size, std::string& what)
{
    const auto starts = [&](const char* magic, size_t length) {
        return size >= length && std::memcmp(bytes, magic, length) == 0;
    };
    if (starts("PK\x03\x04", 4) || starts("PK\x05\x06", 4))
        return what = "zip archive", ListFault::Archive;
    if (starts("\x1f\x8b", 2))
        return what = "gzip file", ListFault::Archive;
    if (starts("7z\xbc\xaf\x27\x1c", 6))
        return what = "7z archive", ListFault::Archive;
    if (starts("\xfd" "7zXZ", 6))
        return what = "xz file", ListFault::Archive;
    // The older text form is ASCII, as UTF-8 (a byte-order mark first or
    // not) or UTF-16 of either order: its first characters, as ASCII.
    const bool wide = starts("\xff\xfe", 2) || starts("\xfe\xff", 2);
    const size_t low = starts("\xfe\xff", 2) ? 1 : 0;  // which of a character's two bytes holds it
    std::string text;
    for (size_t i = wide ? 2 : starts("\xef\xbb\xbf", 3) ? 3 : 0; i + (wide ? 1 : 0) < size; i += wide ? 2 : 1) {
        if (wide && bytes[i + 1 - low] != 0)
            break;
        text += static_cast<char>(bytes[i + low]);
    }
    const size_t at = text.find_first_not_of(" \t\r\n");
    for (const char* form : {"clrmamepro", "game", "resource", "emulator"}) {
        const size_t length = std::strlen(form);
        if (at != std::string::npos && text.compare(at, length, form) == 0 && at + length < text.size() &&
            (text[at + length] == ' ' || text[at + length] == '(' || text[at + length] == '\t'))
            return ListFault::TextForm;
    }
    return ListFault::NotXml;
}

// The bytes fed that the parser holds unparsed: markup whose end it has not seen yet.
uint64_t Pending(const ListWalk& walk)
{
    return walk.fed - static_cast<uint64_t>(XML_GetCurrentByteIndex(walk.parser));
}

void TakeOut(ListReading& reading)
{
    ListWalk& walk = *reading.walk;
    walk.index->entries.resize(walk.kept);
}

bool Parse(ListReading& reading, const unsigned char* bytes, size_t size, bool last);

}  // namespace

ListReading::ListReading(ListIndex& index, uint32_t list) : walk(new ListWalk)
{
    walk->reading = this;
    walk->index = &index;
    walk->list = list;
    walk->kept = index.entries.size();
    // No namespaces, no DTD read and no parameter entity: a list is plain elements.
    walk->parser = XML_ParserCreate(nullptr);
    if (walk->parser == nullptr) {
        failed = true;
        failure = {ListFault::Unreadable, 0, "not enough memory"};
        return;
    }
    XML_SetUserData(walk->parser, walk.get());
    XML_SetElementHandler(walk->parser, OnStart, OnEnd);
    XML_SetStartDoctypeDeclHandler(walk->parser, OnDoctype);
    XML_SetSkippedEntityHandler(walk->parser, OnSkippedEntity);
    XML_SetUnknownEncodingHandler(walk->parser, OnUnknownEncoding, nullptr);
    XML_SetParamEntityParsing(walk->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

ListReading::~ListReading()
{
    if (walk->parser != nullptr)
        XML_ParserFree(walk->parser);
}

size_t NextPieceSize(const ListReading& reading)
{
    const ListWalk& walk = *reading.walk;
    if (walk.parser == nullptr || walk.fed == 0)
        return PieceSize;
    // As much as the markup waited on, up to where it would pass the limit:
    // markup longer than that cannot end unseen in one large piece.
    const uint64_t pending = Pending(walk);
    const uint64_t room = MaxMarkup + 1 - std::min<uint64_t>(pending, MaxMarkup);
    return static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(PieceSize, pending), room));
}

bool FeedList(ListReading& reading, const unsigned char* bytes, size_t size, bool last)
{
    if (reading.failed)
        return false;
    ListWalk& walk = *reading.walk;
    // The first bytes are held until there are enough to tell an archive
    // or the older text form from XML, whatever the pieces.
    if (walk.fed == 0 && walk.head.size() < HeadSize) {
        walk.head.append(reinterpret_cast<const char*>(bytes), size);
        if (walk.head.size() < HeadSize && !last)
            return true;
        std::string what;
        const ListFault fault =
            NotXmlAs(reinterpret_cast<const unsigned char*>(walk.head.data()), walk.head.size(), what);
        if (fault != ListFault::NotXml) {
            RefuseList(reading, fault, what);
            return false;
        }
        const std::string head = std::move(walk.head);
        return Parse(reading, reinterpret_cast<const unsigned char*>(head.data()), head.size(), last);
    }
    return Parse(reading, bytes, size, last);
}

namespace {

bool Parse(ListReading& reading, const unsigned char* bytes, size_t size, bool last)
{
    ListWalk& walk = *reading.walk;
    if (walk.fed + size > MaxListSize) {
        RefuseList(reading, ListFault::TooLarge, "more than " + std::to_string(MaxListSize) + " bytes");
        return false;
    }
    // In parts of the size the parser is best fed, whatever the pieces given.
    do {
        const size_t part = std::min(size, NextPieceSize(reading));
        size -= part;
        const bool final = last && size == 0;
        walk.fed += part;
        if (XML_Parse(walk.parser, reinterpret_cast<const char*>(bytes), static_cast<int>(part), final) ==
            XML_STATUS_ERROR) {
            if (!reading.failed) {
                reading.failed = true;
                reading.failure = {ListFault::NotXml, XML_GetCurrentLineNumber(walk.parser),
                                   XML_ErrorString(XML_GetErrorCode(walk.parser))};
            }
            TakeOut(reading);
            return false;
        }
        bytes += part;
        if (!final && Pending(walk) > MaxMarkup) {
            RefuseList(reading, ListFault::LongMarkup, std::to_string(MaxMarkup >> 20) + " MiB");
            reading.failure.line = XML_GetCurrentLineNumber(walk.parser);
            return false;
        }
    } while (size > 0);
    if (last && walk.index->entries.size() == walk.kept) {
        RefuseList(reading, ListFault::NoEntries, "");
        return false;
    }
    return true;
}

}  // namespace

size_t EntriesTaken(const ListReading& reading)
{
    return reading.failed ? 0 : reading.walk->index->entries.size() - reading.walk->kept;
}

void RefuseList(ListReading& reading, ListFault fault, const std::string& detail)
{
    reading.failed = true;
    reading.failure = {fault, 0, detail};
    TakeOut(reading);
}

bool LooksLikeList(const unsigned char* bytes, size_t size)
{
    struct First {
        XML_Parser parser;
        std::string name;
    } first{XML_ParserCreate(nullptr), {}};
    if (first.parser == nullptr)
        return false;
    XML_SetUserData(first.parser, &first);
    XML_SetParamEntityParsing(first.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // The root's name, from the <!DOCTYPE> or the first element, whichever comes first.
    XML_SetStartDoctypeDeclHandler(first.parser, [](void* data, const XML_Char* name, const XML_Char*,
                                                    const XML_Char*, int) {
        auto& found = *static_cast<First*>(data);
        found.name = name;
        XML_StopParser(found.parser, XML_FALSE);
    });
    XML_SetStartElementHandler(first.parser, [](void* data, const XML_Char* name, const XML_Char**) {
        auto& found = *static_cast<First*>(data);
        found.name = name;
        XML_StopParser(found.parser, XML_FALSE);
    });
    XML_Parse(first.parser, reinterpret_cast<const char*>(bytes), static_cast<int>(size), XML_FALSE);
    XML_ParserFree(first.parser);
    return first.name == "datafile";
}

std::string FailureWords(const ListFailure& failure)
{
    const std::string words = FaultWords(failure.fault, failure.detail);
    return failure.line != 0 ? "line " + std::to_string(failure.line) + ": " + words : words;
}

std::string SkippedWords(uint64_t line, const std::string& rom, const std::string& game, SkipReason reason)
{
    return "line " + std::to_string(line) + ": rom \"" + rom + "\" of \"" + game + "\" skipped: " + SkipWords(reason);
}

}  // namespace trackfold
