#include "programs/info_output.h"

#include <cstdio>

#include "model/image/info_lines.h"
#include "model/image/words.h"
#include "programs/platform/system.h"
#include "programs/printable.h"

namespace trackfold {

namespace {

std::string Verdict(const FileInfo& info)
{
    return info.error.empty() ? VerdictOf(info.judgement).text : "cannot be read";
}

}  // namespace

void PrintInfoText(const FileInfo& info)
{
    const Judgement& id = info.judgement;
    WriteText(stdout, PrintableName(info.name) + "\n");
    if (info.error.empty()) {
        InfoLine lines[InfoLineCount];
        const int count = InfoLines(id, info.size, lines);
        for (int i = 0; i < count; ++i)
            std::printf("  %s: %s\n", lines[i].term, lines[i].value);
    }
    std::printf("  %s\n", Verdict(info).c_str());
}

void PrintInfoJson(const FileInfo& info, bool last)
{
    const Judgement& id = info.judgement;
    std::printf("  {\"path\": %s, \"layout\": \"%s\", \"size\": %llu, ", JsonString(info.name).c_str(),
                LayoutName(id.layout), static_cast<unsigned long long>(info.size));
    if (id.hasHeader)
        std::printf("\"disk_type\": %d, ", id.diskType);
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
        std::printf(", \"error\": %s, \"reason\": %s", JsonString(info.error).c_str(),
                    JsonString(info.reason).c_str());
    std::printf(", \"verdict\": %s}%s\n", JsonString(Verdict(info)).c_str(), last ? "" : ",");
}


}  // namespace trackfold
