#include "refusal.h"

#include <cstdio>
#include <cstring>

namespace trackfold {

void GroupDigits(uint64_t number, char* text)
{
    char digits[24];
    const int count = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(number));
    int at = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0)
            text[at++] = ',';
        text[at++] = digits[i];
    }
    text[at] = '\0';
}

bool HasStoredTracks(const DiskLayout& layout, uint64_t size, Refusal& why)
{
    char have[32], need[32];
    if (size < InputImageSize) {
        GroupDigits(size, have);
        GroupDigits(InputImageSize, need);
        std::snprintf(why.text, sizeof why.text, "too short for disk type %d: %s of the %s bytes its tracks need",
                      layout.diskType, have, need);
        return false;
    }
    // A zone that takes fewer alt tracks than its row names reads on into
    // the zone after it in the image, and the last one past the image's end.
    for (int position = ZoneCount - 1; position >= 0; --position) {
        const int zone = static_cast<int>(DiskTypeZones[layout.diskType][position]);
        const uint32_t end = StoredZoneEnd(layout, zone);
        if (end <= size)
            continue;
        GroupDigits(end - size, need);
        std::snprintf(why.text, sizeof why.text,
                      "the alt-track row of zone %d does not ascend inside the zone, so the layout reads %s bytes "
                      "past the end of the image",
                      zone, need);
        return false;
    }
    return true;
}

}  // namespace trackfold
