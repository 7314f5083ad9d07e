#include "info_run.h"

#include <cstdio>
#include <string>

#include "conversion/errors.h"
#include "conversion/identify.h"
#include "conversion/image_files.h"
#include "exit_status.h"

namespace trackfold {

namespace {

struct FileInfo {
    std::string name;
    std::string error;  // why the file could not be read, or empty
    uint64_t size = 0;
    ImageIdentity identity;
};

FileInfo Inspect(const Path& path, unsigned char* scratch)
{
    FileInfo info;
    ImageFile image;
    if (!OpenInputImage(image, path)) {  // says why on standard error
        info.name = DisplayPath(path);
        info.error = "cannot be read";
        return info;
    }
    info.name = image.name;
    if (!image.file.Size(info.size) ||
        !IdentifyImage(SourceOf(image.file, info.size), scratch, info.identity)) {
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
    std::printf("%s\n", info.name.c_str());
    if (info.error.empty()) {
        std::printf("  layout: %s%s (%llu bytes)\n", LayoutName(id.layout),
                    id.layout == ImageLayout::Unknown ? "" : "-track", static_cast<unsigned long long>(info.size));
        if (id.hasHeader) {
            std::printf("  disk type: %d\n  header: %s\n", DiskType(id.header), id.sound ? "sound" : "not sound");
            for (int zone = 0; zone < ZoneCount; ++zone) {
                std::printf("  alt tracks, zone %2d:", zone);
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

std::string JsonString(const std::string& text)
{
    std::string json = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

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

int RunTrackinfo(const std::vector<Path>& args)
{
    const bool json = !args.empty() && args[0] == "--json";
    const size_t first = json ? 1 : 0;
    if (args.size() <= first) {
        std::puts("Usage: trackinfo [--json] file...");
        return ExitSuccess;
    }
    SetProgramName("trackinfo");
    PrepareConsole();
    static unsigned char scratch[2 * BlockBufferSize];
    bool recognised = true;
    if (json)
        std::printf("[\n");
    for (size_t i = first; i < args.size(); ++i) {
        const FileInfo info = Inspect(args[i], scratch);
        recognised = recognised && info.error.empty() && info.identity.layout != ImageLayout::Unknown;
        if (json)
            PrintJson(info, i + 1 == args.size());
        else
            PrintText(info);
    }
    if (json)
        std::printf("]\n");
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ReportSystemError("standard output", "cannot write");
        return ExitFailure;
    }
    return recognised ? ExitSuccess : ExitFailure;
}

}  // namespace trackfold
