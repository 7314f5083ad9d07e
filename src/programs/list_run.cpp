/*
 * Runs trackinfo's two list modes, both of which take their files through InspectPath, whose
 * callback receives one FileInfo at a time. Checking first reads the lists into one shared index,
 * then matches each file against it and prints a verdict as text or JSON. Writing gathers names
 * and ROM entries from all the files before it prints anything, because the list's start needs the
 * number of games. In both modes a file that falls short turns a flag false and the run goes on,
 * so the flag decides the exit status only at the end.
 */
#include "programs/list_run.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/image/info_lines.h"
#include "model/image/result_name.h"
#include "model/lists/lists.h"
#include "programs/errors.h"
#include "programs/exit_status.h"
#include "programs/file_info.h"
#include "programs/list_files.h"
#include "programs/printable.h"

namespace trackfold {

namespace {

// The file's own name, without its folder, as UTF-8.
std::string BaseName(const Path& path) { return DisplayPath(path.filename()); }

// A null pointer gives the bare word null, so a reader can tell a missing value from an empty
// string, which stays quoted.
std::string JsonOrNull(const std::string* text) { return text != nullptr ? JsonString(*text) : "null"; }

}  // namespace

int RunListCheck(const std::vector<Path>& lists, const std::vector<Path>& files, bool json)
{
    ListIndex index;
    // Indexed by the same number that each ListReading is given, so an entry's list field finds
    // the name of the list it came from.
    std::vector<std::string> listNames;
    for (size_t i = 0; i < lists.size(); ++i) {
        listNames.push_back(DisplayPath(lists[i]));
        ListReading reading(index, static_cast<uint32_t>(i));
        ReadListFile(lists[i], reading);
        // Every entry skipped is said, also when none is left.
        for (const SkippedEntry& skip : reading.skipped)
            ReportError(listNames[i].c_str(), "%s",
                        SkippedWords(skip.line, PrintableName(skip.rom), PrintableName(skip.game), skip.reason).c_str());
        // Refusal ends the run before the opening bracket is printed, so standard output never
        // holds half a JSON array.
        if (reading.failed) {
            ReportError(listNames[i].c_str(), "%s", FailureWords(reading.failure).c_str());
            return ExitUsage;
        }
    }
    // Runs once, after the last list is read and before the first file is matched.
    BuildIndex(index);
    PrepareConsole();
    bool allKnown = true;
    if (json)
        std::printf("[\n");
    const auto say = [&](const FileInfo& info, bool last) {
        ListMatch match;
        if (info.hashed)
            match = MatchFile(index, BaseName(info.path), info.judgement.layout, info.hashes.image,
                              info.hashes.converted ? &info.hashes.other : nullptr, info.hashes.direction);
        else
            match.verdict = ListVerdict::Unreadable;
        // One unknown or unreadable file keeps this false for the rest of the run, whatever later
        // files match.
        allKnown = allKnown && IsKnown(match.verdict);
        std::string words = VerdictWords(match);
        // With a single list its name would add nothing. With two, an entry whose list is 1 gets
        // ", in " and the second list's name.
        if (match.entry != nullptr && lists.size() > 1)
            words += ", in " + listNames[match.entry->list];
        if (!json) {
            // The list's names are shown as file names are: a terminal obeys what they might hold.
            WriteText(stdout, PrintableName(info.name) + ": " + PrintableName(words) + "\n");
            return;
        }
        const ListEntry* entry = match.entry;
        // JsonOrNull takes a pointer to a string, so the layout's name needs a variable that lives
        // through the printf.
        const std::string romLayout = LayoutName(match.layout);
        std::printf("  {\"path\": %s, ", JsonString(info.name).c_str());
        if (!info.archive.empty())
            std::printf("\"archive\": %s, \"member\": %s, ", JsonString(info.archive).c_str(),
                        JsonString(info.member).c_str());
        std::printf("\"layout\": \"%s\", \"verdict\": \"%s\", \"words\": %s, \"list\": %s, "
                    "\"game\": %s, \"rom\": %s, \"rom_layout\": %s, \"status\": %s, \"line\": %s}%s\n",
                    LayoutName(info.hashed ? info.judgement.layout : ImageLayout::Unknown), VerdictKey(match.verdict),
                    JsonString(words).c_str(), JsonOrNull(entry ? &listNames[entry->list] : nullptr).c_str(),
                    JsonOrNull(entry ? &entry->game : nullptr).c_str(), JsonOrNull(entry ? &entry->rom : nullptr).c_str(),
                    JsonOrNull(entry ? &romLayout : nullptr).c_str(),
                    entry ? (std::string("\"") + RomStatusName(entry->status) + "\"").c_str() : "null",
                    entry ? std::to_string(entry->line).c_str() : "null", last ? "" : ",");
    };
    // An archive's files come one by one: each is said when the next is
    // known, so that the last JSON object has no comma after it.
    std::vector<FileInfo> pending;
    // For files A, B and C, B's arrival prints A with a comma, C's prints B, and C is printed
    // after the loop without one. No files at all leave an empty array.
    for (const Path& file : files) {
        InspectPath(file, true, [&](FileInfo& info) {
            if (!pending.empty())
                say(pending[0], false);
            // Overwrites the held file, so it must come after that file has been said.
            pending.assign(1, std::move(info));
        });
    }
    if (!pending.empty())
        say(pending[0], true);
    if (json)
        std::printf("]\n");
    // Output that could not be written fails the run even when every file is known.
    if (!FlushedStandardOutput())
        return ExitFailure;
    return allKnown ? ExitSuccess : ExitFailure;
}

int RunListWrite(const Path& layoutName, const std::vector<Path>& files)
{
    // "both" sets both flags, so neither being set means the name is none of the three.
    const bool stored = layoutName == "stored" || layoutName == "both";
    const bool full = layoutName == "full" || layoutName == "both";
    if (!stored && !full) {
        ReportProgramError("--write-dat %s: the layout is stored, full or both",
                           PrintableName(DisplayPath(layoutName)).c_str());
        return ExitUsage;
    }
    const std::string layouts = ListLayoutWords(stored, full);
    std::vector<std::string> names;
    std::vector<std::vector<ListRom>> games;
    bool all = true;
    const auto list = [&](const FileInfo& info) {
        if (!info.hashed) {
            all = false;
            return;
        }
        const std::string name = BaseName(info.path);
        if (!CanWriteInList(name)) {
            ReportError(info.name.c_str(), "left out of the list: its name is not UTF-8, or holds a control "
                                             "character or another that XML cannot carry");
            all = false;
            return;
        }
        std::vector<ListRom> roms;
        if (!ListRomsOf(name, info.judgement.layout, info.hashes.image,
                        info.hashes.converted ? &info.hashes.other : nullptr, info.hashes.direction, stored, full, roms)) {
            ReportError(info.name.c_str(), "left out of the list: it is no %s image and no program makes one of it",
                        layouts.c_str());
            all = false;
            return;
        }
        // Both vectors grow only here, past every early return, so index i means the same file in
        // each.
        names.push_back(name);
        games.push_back(roms);
    };
    for (const Path& file : files)
        InspectPath(file, true, list);
    const std::vector<std::string> gameNames = GameNames(names);
    // When every file was left out, the list is still written, with a count of 0 and no games.
    std::string text = ListStart(stored, full, games.size());
    for (size_t i = 0; i < games.size(); ++i)
        text += ListGame(gameNames[i], games[i]);
    text += ListEnd();
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!FlushedStandardOutput())
        return ExitFailure;
    return all ? ExitSuccess : ExitFailure;
}

}  // namespace trackfold
