/*
 * Inspects the named files and prints, as text or JSON, what layout each has and which program
 * converts it. RunTrackinfo prepares the standard streams and catches exceptions around Run, which
 * parses the options and takes the files one at a time. For each file Inspect gathers a FileInfo,
 * and PrintText or PrintJson renders it, both taking their closing sentence from Verdict. A file
 * that cannot be read still gets its entry; it lowers the exit status but does not stop the loop.
 */
#include "info_run.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include "api/trackfold.h"
#include "conversion/errors.h"
#include "conversion/identify.h"
#include "conversion/image_files.h"
#include "conversion/printable.h"
#include "exit_status.h"

namespace trackfold {

namespace {

// What the printers know of one file. When error is set, identity may hold defaults or a partial
// result, so error is to be checked first.
struct FileInfo {
    std::string name;
    std::string error;  // why the file could not be read, or empty
    uint64_t size = 0;
    ImageIdentity identity;
};

FileInfo Inspect(const Path& path, unsigned char* scratch, size_t scratchSize)
{
    FileInfo info;
    ImageFile image;
    if (!OpenInputImage(image, path)) {  // says why on standard error
        info.name = DisplayPath(path);
        info.error = "cannot be read";
        return info;
    }
    info.name = image.name;
    // Size must succeed first: it fills info.size, which the source passed to IdentifyImage is
    // built from.
    if (!image.file.Size(info.size) ||
        !IdentifyImage(SourceOf(image.file, info.size), scratch, scratchSize, info.identity)) {
        ReportSystemError(info.name.c_str(), "cannot read");
        info.error = "cannot be read";
    }
    return info;
}

const char* LayoutName(ImageLayout layout)
{
    return layout == ImageLayout::Stored ? "stored" : layout == ImageLayout::Full ? "full" : "unknown";
}

// Which program converts the image, and whether the way back gives it again.
std::string Verdict(const FileInfo& info)
{
    const ImageIdentity& id = info.identity;
    // Comes before the layout because a read that failed midway may have left layout set.
    if (!info.error.empty())
        return "cannot be read";
    switch (id.layout) {
    case ImageLayout::Stored:
        if (id.sound)
            return "trackfold converts it, and trackunfold back, without loss";
        if (DiskType(id.header) >= DiskTypeCount)
            return "no program converts it: its disk type is unknown";
        return "trackfold converts it, but not without loss: its alt-track rows are not strictly ascending";
    case ImageLayout::Full:
        // IdentifyImage accepts a full-track header only when it is sound, so hasHeader alone
        // settles both questions here.
        if (!id.hasHeader)
            return "trackunfold refuses it: no sound disk header where the full-track layout keeps it";
        if (!id.altTracksBlank)
            return "trackunfold refuses it: an alt track holds data";
        return "trackunfold converts it, and trackfold back, without loss";
    case ImageLayout::Unknown:
        break;
    }
    return "no program converts it: its size is neither layout's";
}

void PrintText(const FileInfo& info)
{
    const ImageIdentity& id = info.identity;
    std::printf("%s\n", PrintableName(info.name).c_str());
    if (info.error.empty()) {
        std::printf("  layout: %s%s (%llu bytes)\n", LayoutName(id.layout),
                    id.layout == ImageLayout::Unknown ? "" : "-track", static_cast<unsigned long long>(info.size));
        if (id.hasHeader) {
            std::printf("  disk type: %d\n  header: %s\n", DiskType(id.header), id.sound ? "sound" : "not sound");
            for (int zone = 0; zone < ZoneCount; ++zone) {
                std::printf("  alt tracks, zone %2d:", zone);
                // Track numbers are in hex here and decimal in the JSON: entry 10 appears as a.
                for (int k = 0; k < ZoneAltTracks; ++k)
                    std::printf(" %x", AltTrackEntry(id.header, zone, k));
                std::printf("\n");
            }
            if (id.layout == ImageLayout::Full)
                std::printf("  alt tracks blank: %s\n", id.altTracksBlank ? "yes" : "no");
        } else if (id.layout != ImageLayout::Unknown) {
            std::printf("  disk header: none found\n");
        }
    }
    std::printf("  %s\n", Verdict(info).c_str());
}

// A JSON string of `text`; a byte that is not part of well-formed UTF-8 (a
// Linux file name may hold any) becomes U+FFFD, so the document stays valid.
std::string JsonString(const std::string& text)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::string json = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char byte = bytes[i];
        const size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
        if (length == 0) {
            json += "\\ufffd";
            ++i;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            json += escape;
        } else {
            json.append(text, i, length);
        }
        i += length;
    }
    return json + "\"";
}

// Prints one object of the array; last drops the trailing comma, which JSON does not allow. The
// keys alt_tracks_blank and error appear only for a full-track layout and a failed file; the
// others are printed each time, with defaults where nothing is known.
void PrintJson(const FileInfo& info, bool last)
{
    const ImageIdentity& id = info.identity;
    std::printf("  {\"path\": %s, \"layout\": \"%s\", \"size\": %llu, ", JsonString(info.name).c_str(),
                LayoutName(id.layout), static_cast<unsigned long long>(info.size));
    if (id.hasHeader)
        std::printf("\"disk_type\": %d, ", DiskType(id.header));
    else
        std::printf("\"disk_type\": null, ");
    std::printf("\"sound\": %s, \"alt_tracks\": [", id.sound ? "true" : "false");
    // Without a header the rows are still printed, as 16 lists of 12 zeros, so the array keeps its
    // shape. A reader tells them from real rows by disk_type being null.
    for (int zone = 0; zone < ZoneCount; ++zone) {
        std::printf(zone ? ", [" : "[");
        for (int k = 0; k < ZoneAltTracks; ++k)
            std::printf(k ? ", %d" : "%d", id.hasHeader ? AltTrackEntry(id.header, zone, k) : 0);
        std::printf("]");
    }
    std::printf("]");
    if (id.layout == ImageLayout::Full)
        std::printf(", \"alt_tracks_blank\": %s", id.altTracksBlank ? "true" : "false");
    if (!info.error.empty())
        std::printf(", \"error\": %s", JsonString(info.error).c_str());
    std::printf(", \"verdict\": %s}%s\n", JsonString(Verdict(info)).c_str(), last ? "" : ",");
}

}  // namespace

namespace {

constexpr const char* Usage = "Usage: trackinfo [--json] [--] file...";

void PrintHelp()
{
    std::printf("%s\n"
                "Says of each file which layout it is in, its disk type, its alt tracks, and\n"
                "which program converts it, with or without loss. Reads only the header and\n"
                "the alt tracks.\n"
                "  --json     one JSON array, an object per file (names as UTF-8, any byte\n"
                "             that is not UTF-8 as U+FFFD)\n"
                "  --         what follows are files, even if they begin with -\n"
                "  --help     show this and exit\n"
                "  --version  show the version and exit\n"
                "Exit status: 0 every file is an image, 1 otherwise, 2 an unknown option or no file.\n"
                "See %s.\n",
                Usage, ManualFor("trackinfo").c_str());
}

int Run(const std::vector<Path>& args)
{
    bool json = false;
    // Index of the first file. Options end at the first argument that is not one: in --json a.img
    // --json, first is 1 and the last argument is taken as a file name.
    size_t first = 0;
    for (; first < args.size(); ++first) {
        const Path& arg = args[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (arg == "--json") {
            json = true;
        } else if (IsHelpSwitch(arg)) {
            PrintHelp();
            return ExitSuccess;
        } else if (arg == "--version") {
            std::printf("trackinfo %s\n", trackfold_version_string());
            return ExitSuccess;
        } else if (arg.native().size() > 1 && arg.native()[0] == '-') {
            // A lone - does not get here: the length test leaves it to be a file name.
            ReportProgramError("%s: unknown option; %s", PrintableName(DisplayPath(arg)).c_str(), Usage);
            return ExitUsage;
        } else {
            break;
        }
    }
    // No file is no answer: a script that parses the output must not take
    // the usage line for one.
    if (args.size() <= first) {
        ReportProgramError("no file named; %s", Usage);
        return ExitUsage;
    }
    PrepareConsole();
    // Reused for each file; static keeps it off the stack.
    static unsigned char scratch[TrackBufferSize];
    bool recognised = true;
    if (json)
        std::printf("[\n");
    for (size_t i = first; i < args.size(); ++i) {
        const FileInfo info = Inspect(args[i], scratch, sizeof scratch);
        // Once false it stays false, yet later files are still inspected. Size alone decides
        // whether a readable file counts: a full-size image without a sound header is still
        // recognised, and leaves the status at 0.
        recognised = recognised && info.error.empty() && info.identity.layout != ImageLayout::Unknown;
        if (json)
            PrintJson(info, i + 1 == args.size());
        else
            PrintText(info);
    }
    if (json)
        std::printf("]\n");
    // The flush catches a failure in writing what is still buffered, ferror one from an earlier
    // print.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // ReportSystemError words the last system failure, so errno is set right before it.
        errno = StandardOutputError();
        ReportSystemError("standard output", "cannot write");
        return ExitFailure;
    }
    return recognised ? ExitSuccess : ExitFailure;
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
    // Stays a failure when Run throws before giving a status.
    int status = ExitFailure;
    // The last guard: whatever the standard library throws becomes one line.
    try {
        status = Run(args);
    } catch (const std::exception& error) {
        // Lets the results printed so far come out ahead of the error line.
        std::fflush(stdout);
        ReportProgramError("%s", error.what());
    } catch (...) {
        ReportProgramError("unexpected error");
    }
    HoldConsoleIfOwn();
    return status;
}

}  // namespace trackfold
