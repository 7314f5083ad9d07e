/*
 * Runs the trackinfo command: it takes in the switches, refuses combinations that clash, and then
 * either hands the files to a list run or inspects and prints them one by one. Usage errors are
 * found before any file is inspected. A file that fails does not stop the ones after it; it only
 * lowers the exit status. RunTrackinfo wraps all this, opening the standard streams first and
 * turning an exception into a message and a failing status.
 */
#include "programs/info_run.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "programs/errors.h"
#include "programs/file_info.h"
#include "programs/exit_status.h"
#include "programs/image_files.h"
#include "programs/info_output.h"
#include "programs/list_run.h"
#include "programs/printable.h"
#include "version/trackfold_version.h"

namespace trackfold {

namespace {

constexpr const char* Usage =
    "Usage: trackinfo [--json] [--hash] [--checksums=sha256|sha1|md5] [--dat LIST]... [--write-dat LAYOUT] [--] "
    "file...";

// The list named by --checksums=NAME, or None for a name it does not know.
ChecksumList ListNamed(const Path::string_type& name)
{
    // The known names go through Path so that both sides are in the platform's native characters,
    // which are wide on Windows. The match is exact: `SHA256` or an empty name gives None, which
    // Run refuses.
    for (const auto& known : {std::pair<const char*, ChecksumList>{"sha256", ChecksumList::Sha256},
                              {"sha1", ChecksumList::Sha1}, {"md5", ChecksumList::Md5}}) {
        if (name == Path(known.first).native())
            return known.second;
    }
    return ChecksumList::None;
}

// The whole text is one printf format: the first %s takes Usage and the last one the manual's
// place. A literal percent sign added to it must be doubled.
void PrintHelp()
{
    std::printf("%s\n"
                "Says of each file which layout it is in, its disk type, its alt tracks, and\n"
                "which program converts it, with or without loss. Reads only the header and\n"
                "the alt tracks, unless asked for hashes.\n"
                "  --json     one JSON array, an object per file (names as UTF-8, any byte\n"
                "             that is not UTF-8 as U+FFFD)\n"
                "  --hash     also the file's size, CRC32, MD5, SHA-1 and SHA-256, and where\n"
                "             it converts, those of the image trackfold or trackunfold would\n"
                "             write of it, a line per layout; nothing is written\n"
                "  --checksums=sha256, --checksums=sha1, --checksums=md5\n"
                "             only a checksum list that sha256sum -c (sha1sum -c, md5sum -c)\n"
                "             checks: a line for each file and one for its converted image,\n"
                "             named as Explorer and the page name it (disk.img: disk-full.img)\n"
                "  --dat LIST check each file against a collectors' list (a <datafile> of\n"
                "             games with rom sizes and hashes; more than one may be given):\n"
                "             a line per file saying which entry it matches, as it is or in\n"
                "             its other layout, or that the list names it with other hashes,\n"
                "             or that no entry matches. Reads each file whole.\n"
                "  --write-dat stored|full|both\n"
                "             write such a list of the files, in that layout, to standard\n"
                "             output\n"
                "  --         what follows are files, even if they begin with -\n"
                "  --help     show this and exit\n"
                "  --version  show the version and exit\n"
                "Exit status: 0 every file converts and converts back again (trackfold or\n"
                "trackunfold takes it, without loss), 1 any does not, converts only with loss or\n"
                "as one of two layouts it reads as, or cannot be read (or hashed), 2 an unknown\n"
                "option or no file.\n"
                "With --dat: 0 every file matches a good entry, 1 any does not, 2 a list\n"
                "cannot be read. With --write-dat: 0 every file is listed, 1 any is left out.\n"
                "See %s.\n",
                Usage, ManualFor("trackinfo").c_str());
}

// Returns the exit status and may throw; RunTrackinfo catches. The order of the checks matters,
// since each list run returns from here without looking at what comes after it.
int Run(const std::vector<Path>& args)
{
    bool json = false, hash = false;
    ChecksumList list = ChecksumList::None;
    // Held in native characters so that arguments can be compared without converting them. In
    // `--checksums=md5` the first 12 characters match, and `md5` is what remains for ListNamed.
    const Path::string_type checksums = Path("--checksums=").native();
    std::vector<Path> lists;
    // Points into `args`, so it is valid as long as the caller's vector is. A second --write-dat
    // replaces the first, while each --dat adds to `lists`.
    const Path* writeLayout = nullptr;
    size_t first = 0;
    for (; first < args.size(); ++first) {
        const Path& arg = args[first];
        if (arg == "--") {
            // Steps over the `--` itself: with `-- -x.img` the files begin at `-x.img`.
            ++first;
            break;
        }
        if (arg == "--json") {
            json = true;
        } else if (arg == "--dat" || arg == "--write-dat") {
            // Both switches take the next argument as their value, whatever it looks like: `--dat
            // --json` names a list called `--json`. Only a missing value is refused here; the
            // layout's name is passed on to RunListWrite unchecked.
            if (first + 1 == args.size()) {
                ReportProgramError("%s needs %s; %s", arg == "--dat" ? "--dat" : "--write-dat",
                                   arg == "--dat" ? "a list" : "a layout", Usage);
                return ExitUsage;
            }
            if (arg == "--dat")
                lists.push_back(args[++first]);
            else
                writeLayout = &args[++first];
        } else if (arg == "--hash") {
            hash = true;
        } else if (arg.native().compare(0, checksums.size(), checksums) == 0) {
            list = ListNamed(arg.native().substr(checksums.size()));
            if (list == ChecksumList::None) {
                ReportProgramError("%s: no such checksum list; sha256, sha1 or md5; %s",
                                   PrintableName(DisplayPath(arg)).c_str(), Usage);
                return ExitUsage;
            }
        } else if (IsHelpSwitch(arg)) {
            // Help and version act as soon as they are met: arguments after them are not looked
            // at, but an unknown option before them has already ended the run. Text that cannot be
            // flushed makes the status a failure.
            PrintHelp();
            return FlushedStandardOutput(true) ? ExitSuccess : ExitFailure;
        } else if (arg == "--version") {
            std::printf("trackinfo %s\n", TRACKFOLD_VERSION_STRING);
            return FlushedStandardOutput(true) ? ExitSuccess : ExitFailure;
        } else if (arg.native().size() > 1 && arg.native()[0] == '-') {
            ReportProgramError("%s: unknown option; %s", PrintableName(DisplayPath(arg)).c_str(), Usage);
            return ExitUsage;
        } else {
            // The first argument that is no switch ends the switches, so in `disk.img --json` the
            // second word is a file name too. A lone `-` also lands here, because the test above
            // asks for more than one character.
            break;
        }
    }
    // No file is no answer: a script that parses the output must not take
    // the usage line for one.
    if (args.size() <= first) {
        ReportProgramError("no file named; %s", Usage);
        return ExitUsage;
    }
    // The list goes to standard output, where the text of the other modes would mix with it. This
    // must be tested before RunListWrite is called, which is given only the layout and the files.
    if (writeLayout != nullptr && (json || hash || list != ChecksumList::None || !lists.empty())) {
        ReportProgramError("--write-dat takes no --dat, --json, --hash or --checksums; %s", Usage);
        return ExitUsage;
    }
    // The list runs take a vector of files alone; the inspection further down goes on indexing
    // `args` from `first`.
    const std::vector<Path> files(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
    if (writeLayout != nullptr)
        return RunListWrite(*writeLayout, files);
    // --json is not refused here, since RunListCheck has a form for it.
    if (!lists.empty() && (hash || list != ChecksumList::None)) {
        ReportProgramError("--dat takes no --hash or --checksums; %s", Usage);
        return ExitUsage;
    }
    if (!lists.empty())
        return RunListCheck(lists, files, json);
    if (json && list != ChecksumList::None) {
        ReportProgramError("--json and --checksums: a checksum list is text of its own; %s", Usage);
        return ExitUsage;
    }
    // A checksum list needs digests, so --checksums implies --hash; PrintChecksumLines prints
    // nothing for a file that was not hashed.
    hash = hash || list != ChecksumList::None;
    PrepareConsole();
    bool allConvert = true;
    if (json)
        std::printf("[\n");
    // An archive's files come one by one: each JSON object is printed when
    // the next is known, so that the last has no comma after it.
    std::vector<FileInfo> pending;
    for (size_t i = first; i < args.size(); ++i) {
        // The callback can run several times for one argument, once for each file of an archive.
        // `allConvert` falls at the first file with an error or one that does not go both ways,
        // and cannot rise again, yet the remaining files are still inspected and printed.
        InspectPath(args[i], hash, [&](FileInfo& info) {
            // The status says what the verdicts say: a script may convert what passed.
            allConvert = allConvert && info.error.empty() && GoesBothWays(info.judgement);
            if (list != ChecksumList::None) {
                PrintChecksumLines(info, list);
            } else if (json) {
                // With files A, B and C: A is only kept; B's arrival prints A with a comma and
                // keeps B; C's arrival prints B; C is printed after the loop without one. At most
                // one record waits at a time.
                if (!pending.empty())
                    PrintInfoJson(pending[0], false);
                // Empties `info`, so whatever reads it, such as the status above, must come before
                // this.
                pending.assign(1, std::move(info));
            } else {
                PrintInfoText(info);
            }
        });
    }
    // Nothing is pending if JSON was not asked for or no file was reported; in the latter case the
    // brackets alone still make a valid empty array.
    if (!pending.empty())
        PrintInfoJson(pending[0], true);
    if (json)
        std::printf("]\n");
    // Buffered text may fail only when it is flushed, on a full disk for instance. A script must
    // not take a cut-off answer for success, so this outranks the verdicts.
    if (!FlushedStandardOutput())
        return ExitFailure;
    return allConvert ? ExitSuccess : ExitFailure;
}

}  // namespace

int RunTrackinfo(const std::vector<Path>& args)
{
    SetProgramName("trackinfo");
    // No file it opens may take descriptor 1 and get the text meant for it.
    if (!OpenStandardStreams()) {
        ReportProgramError("cannot open the null device for a closed standard input, output or error");
        return ExitFailure;
    }
    // Stands unless Run returns: neither handler below changes it, so an exception ends in
    // failure.
    int status = ExitFailure;
    // The last guard: whatever the standard library throws becomes one line.
    try {
        status = Run(args);
    } catch (const std::exception& error) {
        // Sends out what was already printed before the message, so that the two keep their order.
        // A JSON array cut short this way has no closing bracket; the exit status tells.
        std::fflush(stdout);
        ReportProgramError("%s", error.what());
    } catch (...) {
        ReportProgramError("unexpected error");
    }
    // Reached after a normal end and after a caught exception alike, when the last message has
    // been given.
    HoldConsoleIfOwn();
    return status;
}

}  // namespace trackfold
