#include "model/lists/list_reading.h"

#include <expat.h>

#include <cstring>

namespace trackfold {

namespace {

// A tag, comment or other piece of markup longer than this is refused: a
// <rom> element takes a few hundred bytes, and the parser keeps the whole of
// one in memory (26 million attributes on one element took 2.8 GB).
constexpr size_t MaxMarkup = size_t{16} << 20;
// What the programs read at a time when the parser waits on nothing long.
constexpr size_t PieceSize = size_t{256} << 10;
// What is read of a file before it is handed to the parser: enough for the
// signatures of archives and the older text form.
constexpr size_t HeadSize = 16;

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
    std::string undeclared;  // an entity an attribute uses, found in the tag's markup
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

// A start tag's markup as written (in UTF-8), for an entity reference in an
// attribute: with a DTD named, the parser drops one it does not know without
// a word, and the value comes out shorter.
void OnTagMarkup(void* data, const XML_Char* text, int length)
{
    auto& walk = *static_cast<ListWalk*>(data);
    static const char* const Predefined[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
    for (const char* at = text; at < text + length && walk.undeclared.empty(); ++at) {
        at = static_cast<const char*>(std::memchr(at, '&', static_cast<size_t>(text + length - at)));
        if (at == nullptr)
            break;
        if (at + 1 < text + length && at[1] == '#')
            continue;
        const char* end = static_cast<const char*>(std::memchr(at, ';', static_cast<size_t>(text + length - at)));
        if (end == nullptr)
            break;
        const std::string reference(at + 1, end + 1);
        bool known = false;
        for (const char* name : Predefined)
            known = known || reference == name;
        if (!known)
            walk.undeclared = reference.substr(0, reference.size() - 1);
    }
}

void OnStart(void* data, const XML_Char* element, const XML_Char** attributes)
{
    auto& walk = *static_cast<ListWalk*>(data);
    ++walk.depth;
    walk.sawRoot = true;
    if (walk.depth == 1 && std::strcmp(element, "datafile") != 0)
        return Refuse(walk, ListFault::WrongRoot, element);
    if (walk.externalSubset) {
        XML_SetDefaultHandlerExpand(walk.parser, OnTagMarkup);
        XML_DefaultCurrent(walk.parser);
        XML_SetDefaultHandlerExpand(walk.parser, nullptr);
        if (!walk.undeclared.empty())
            return Refuse(walk, ListFault::UndeclaredEntity, walk.undeclared);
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
    size_t at = 0;
    while (at < size && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    for (const char* form : {"clrmamepro", "game", "resource", "emulator"}) {
        const size_t length = std::strlen(form);
        if (size - at > length && std::memcmp(bytes + at, form, length) == 0 &&
            (bytes[at + length] == ' ' || bytes[at + length] == '(' || bytes[at + length] == '\t'))
            return ListFault::TextForm;
    }
    return ListFault::NotXml;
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
    const uint64_t pending = walk.fed - static_cast<uint64_t>(XML_GetCurrentByteIndex(walk.parser));
    return pending < PieceSize ? PieceSize : static_cast<size_t>(pending);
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
    walk.fed += size;
    if (XML_Parse(walk.parser, reinterpret_cast<const char*>(bytes), static_cast<int>(size), last) ==
        XML_STATUS_ERROR) {
        if (!reading.failed) {
            reading.failed = true;
            reading.failure = {ListFault::NotXml, XML_GetCurrentLineNumber(walk.parser),
                               XML_ErrorString(XML_GetErrorCode(walk.parser))};
        }
        TakeOut(reading);
        return false;
    }
    if (!last && walk.fed - static_cast<uint64_t>(XML_GetCurrentByteIndex(walk.parser)) > MaxMarkup) {
        RefuseList(reading, ListFault::LongMarkup, std::to_string(MaxMarkup >> 20) + " MiB");
        reading.failure.line = XML_GetCurrentLineNumber(walk.parser);
        return false;
    }
    if (last) {
        if (walk.index->entries.size() == walk.kept) {
            RefuseList(reading, ListFault::NoEntries, "");
            return false;
        }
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
