/*
 * Turns a judgement into term and value pairs for display. Lines are claimed in turn from the
 * caller's array and each value is printed straight into its slot; which lines appear depends on
 * the layout and on whether a header was found.
 */
#include "model/image/info_lines.h"

#include <cstdio>

#include "model/image/words.h"

namespace trackfold {

int InfoLines(const Judgement& id, uint64_t size, InfoLine (&lines)[InfoLineCount])
{
    int count = 0;
    // Claims the next line and hands back its value buffer; a full-track image with a header
    // claims the most, 3 + 16 + 1 = 20, which fills the array.
    const auto add = [&](const char* term) -> char* {
        std::snprintf(lines[count].term, sizeof lines[count].term, "%s", term);
        return lines[count++].value;
    };
    constexpr size_t ValueSize = sizeof(InfoLine::value);
    char grouped[32];
    GroupDigits(size, grouped);  // as every figure in the words is
    std::snprintf(add("layout"), ValueSize, "%s (%s bytes)",
                  id.layout == ImageLayout::Unknown ? LayoutName(id.layout) : LayoutWords(id.layout), grouped);
    if (id.hasHeader) {
        std::snprintf(add("disk type"), ValueSize, "%d", id.diskType);
        std::snprintf(add("header"), ValueSize, "%s", id.sound ? "sound" : "not sound");
        for (int zone = 0; zone < ZoneCount; ++zone) {
            char term[sizeof(InfoLine::term)];
            std::snprintf(term, sizeof term, "alt tracks, zone %2d", zone);
            char* row = add(term);
            int at = 0;
            for (int k = 0; k < ZoneAltTracks; ++k)
                at += std::snprintf(row + at, ValueSize - at, k ? " %x" : "%x", AltTrackEntry(id.header, zone, k));
        }
        if (id.layout == ImageLayout::Full)
            std::snprintf(add("alt tracks blank"), ValueSize, "%s", id.altTracksBlank ? "yes" : "no");
    } else if (id.layout != ImageLayout::Unknown) {
        // Without a header, a file of unknown layout gets the layout line alone.
        std::snprintf(add("disk header"), ValueSize, "none found");
    }
    return count;
}

}  // namespace trackfold
