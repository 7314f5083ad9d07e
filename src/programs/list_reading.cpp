/*
 * Loads one list into an index in two stages: the file's kind, size and first bytes are checked,
 * then the parser walks its elements. LoadList hands the parser a ListWalk, which OnStart and
 * OnEnd share to know how deep they are and which game they are in. Each rom found becomes either
 * an index entry or a skipped one. What stops the load is turned into a ListFailure, with a line
 * number where one is known.
 */
#include "programs/list_reading.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "programs/errors.h"
#include "programs/platform/xml_reader.h"

namespace trackfold {

namespace {

// Where the parser is: the root must be <datafile>; its <game> and
// <machine> children hold <rom> elements.
struct ListWalk {
    // Borrowed from LoadList's caller, as `skipped` is.
    ListIndex* index = nullptr;
    uint32_t list = 0;
    std::vector<SkippedEntry>* skipped = nullptr;
    // Elements now open: 1 in the root, 2 in a game, 3 in its rom.
    int depth = 0;
    bool inGame = false;
    std::string game;
    std::string root;  // when not <datafile>
    bool sawRoot = false;
};

// Compares names exactly and returns the first match. Null means the attribute is absent, which is
// not the same as present but empty.
const char* Attribute(const XmlAttribute* attributes, size_t count, const char* name)
{
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(attributes[i].name, name) == 0)
            return attributes[i].value;
    return nullptr;
}

bool OnStart(void* context, const char* element, const XmlAttribute* attributes, size_t count, uint64_t line)
{
    auto& walk = *static_cast<ListWalk*>(context);
    ++walk.depth;
    walk.sawRoot = true;
    if (walk.depth == 1 && std::strcmp(element, "datafile") != 0) {
        walk.root = element;
        return false;
    }
    // Without inGame, a rom at depth 3 under some other child of the root would be taken for a
    // game's.
    if (walk.depth == 2 && (std::strcmp(element, "game") == 0 || std::strcmp(element, "machine") == 0)) {
        walk.inGame = true;
        const char* name = Attribute(attributes, count, "name");
        walk.game = name != nullptr ? name : "";
    } else if (walk.depth == 3 && walk.inGame && std::strcmp(element, "rom") == 0) {
        RomAttributes rom;
        rom.game = walk.game.c_str();
        rom.name = Attribute(attributes, count, "name");
        rom.size = Attribute(attributes, count, "size");
        rom.crc = Attribute(attributes, count, "crc");
        rom.md5 = Attribute(attributes, count, "md5");
        rom.sha1 = Attribute(attributes, count, "sha1");
        rom.sha256 = Attribute(attributes, count, "sha256");
        rom.status = Attribute(attributes, count, "status");
        ListEntry entry;
        const SkipReason reason = ReadEntry(rom, entry);
        if (reason == SkipReason::None) {
            entry.list = walk.list;
            entry.line = line;
            walk.index->entries.push_back(std::move(entry));
        } else {
            walk.skipped->push_back({line, walk.game, rom.name != nullptr ? rom.name : "", reason});
        }
    }
    return true;
}

void OnEnd(void* context)
{
    auto& walk = *static_cast<ListWalk*>(context);
    // Tested before the decrement: a rom closes at depth 3 and leaves inGame set, while its game
    // closes at depth 2 and clears it.
    if (walk.depth == 2)
        walk.inGame = false;
    --walk.depth;
}

uint64_t LineAt(const unsigned char* bytes, size_t at)
{
    uint64_t line = 1;
    for (size_t i = 0; i < at; ++i)
        line += bytes[i] == '\n';
    return line;
}

}  // namespace

// `index` and `skipped` are added to as the parse goes and are not rolled back: after false they
// may hold what came before the fault.
bool LoadList(const Path& path, uint32_t list, ListIndex& index, std::vector<SkippedEntry>& skipped,
              ListFailure& failure)
{
    // A FIFO or a device could block the open or never end: a list is a file.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && status.type() != std::filesystem::file_type::regular) {
        failure = {ListFault::Unreadable, 0,
                   status.type() == std::filesystem::file_type::directory ? "is a directory" : "is not a regular file"};
        return false;
    }
    File file;
    uint64_t size = 0;
    if (!file.OpenForReading(path) || !file.Size(size)) {
        failure = {ListFault::Unreadable, 0, SystemReason()};
        return false;
    }
    if (size > MaxListSize) {
        failure = {ListFault::TooLarge, 0, std::to_string(size) + " bytes; at most " + std::to_string(MaxListSize)};
        return false;
    }
    // The <!DOCTYPE> is found in the list's first bytes and never parsed.
    static unsigned char start[DoctypeWindow];
    size_t got = 0;
    if (!file.ReadAt(start, sizeof start, 0, got)) {
        failure = {ListFault::Unreadable, 0, SystemReason()};
        return false;
    }
    const DoctypeScan doctype = ScanDoctype(reinterpret_cast<const char*>(start), got);
    // Tested before `unclosed`, so a DOCTYPE that is both is reported as an entity fault.
    if (doctype.declaresEntity) {
        failure = {ListFault::Entity, LineAt(start, doctype.begin), ""};
        return false;
    }
    if (doctype.unclosed) {
        failure = {ListFault::DoctypeUnclosed, LineAt(start, doctype.begin),
                   std::to_string(DoctypeWindow / 1024) + " KiB"};
        return false;
    }
    // A <rom> line of a list takes 200 bytes or more.
    index.entries.reserve(index.entries.size() + size / 200);
    ListWalk walk;
    walk.index = &index;
    walk.list = list;
    walk.skipped = &skipped;
    // Earlier lists may have filled the index already, so the count before the parse is what shows
    // whether this list added anything: 500 before and 500 after is NoEntries, even if roms were
    // skipped.
    const size_t kept = index.entries.size();
    const XmlHandler handler{OnStart, OnEnd, &walk};
    std::string message;
    uint64_t line = 0;
    switch (ParseXmlFile(file, size, doctype.found ? doctype.begin : 0, doctype.found ? doctype.end : 0, handler,
                         message, line)) {
    case XmlOutcome::Done:
        // Done alone is not enough: an element left open keeps depth above 0, and input without
        // elements leaves sawRoot false.
        if (walk.depth != 0 || !walk.sawRoot) {
            failure = {ListFault::NotXml, line, walk.sawRoot ? "the list ends inside an element" : "no element found"};
            return false;
        }
        break;
    case XmlOutcome::Stopped:
        // OnStart records the root's name before it stops the parse. A stop with no name recorded
        // is therefore not its doing, and is reported as an entity.
        if (!walk.root.empty())
            failure = {ListFault::WrongRoot, line, walk.root};
        else
            failure = {ListFault::Entity, line, ""};
        return false;
    case XmlOutcome::Malformed:
        failure = {ListFault::NotXml, line, message};
        return false;
    case XmlOutcome::ReadError:
        failure = {ListFault::Unreadable, 0, SystemReason()};
        return false;
    }
    if (index.entries.size() == kept) {
        failure = {ListFault::NoEntries, 0, ""};
        return false;
    }
    return true;
}

}  // namespace trackfold
