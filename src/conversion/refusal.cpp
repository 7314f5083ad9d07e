/*
 * Words the reasons for turning an image down, each formatted into the fixed 256-byte text of a
 * Refusal that is returned by value. The Refuse functions test nothing themselves: they put into
 * words a verdict their caller has already reached. HasStoredTracks does both parts, comparing the
 * zone ends of a layout with the image size and writing its own reason through `why`. Where a size
 * is shown with commas, GroupDigits fills a local buffer before the sentence is formatted.
 */
#include "refusal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace trackfold {

// A comma goes in front of a digit when the digits left, itself included, are a multiple of three:
// 64931840 has 8 digits, so commas land at i = 2 and i = 5. The i > 0 test keeps a number such as
// 931840 from starting with one. The largest 64-bit value has 20 digits and takes 6 commas, which
// with the NUL makes 27 bytes.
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

Refusal RefuseShortHeader(uint64_t size)
{
    Refusal why;
    std::snprintf(why.text, sizeof why.text, "too short to be a disk image: %u of the %u header bytes",
                  static_cast<unsigned>(size), static_cast<unsigned>(HeaderSize));
    return why;
}

Refusal RefuseUnknownDiskType(int diskType)
{
    Refusal why;
    std::snprintf(why.text, sizeof why.text, "unknown disk type %d (byte %u of the header); known types are 0 to %d",
                  diskType, static_cast<unsigned>(DiskTypeByte), DiskTypeCount - 1);
    return why;
}

Refusal RefuseFullImageToFold()
{
    Refusal why;
    std::snprintf(why.text, sizeof why.text, "is already a full-track image; trackunfold converts it back");
    return why;
}

Refusal RefuseFullSizeToFold()
{
    Refusal why;
    char size[32];
    GroupDigits(FullImageSize, size);
    std::snprintf(why.text, sizeof why.text,
                  "has the full-track size, %s bytes, so it is no stored-track image; trackunfold converts such "
                  "an image, but not this one: it has no sound disk header at the start of tracks 0 to %d of zone 0",
                  size, ZoneAltTracks);
    return why;
}

Refusal RefuseAnotherDisk(bool fold)
{
    Refusal why;
    // `fold` picks both words together, the layout and the program that reads it: true gives
    // "stored-track" and "trackfold".
    std::snprintf(why.text, sizeof why.text,
                  "is a %s image, another disk rather than an earlier output of %s; not replacing it (remove it "
                  "first, or name another output)",
                  fold ? "stored-track" : "full-track", fold ? "trackfold" : "trackunfold");
    return why;
}

Refusal RefuseShortFullImage(uint64_t size)
{
    Refusal why;
    std::snprintf(why.text, sizeof why.text, "too short to be a full-track image: %llu of %u bytes",
                  static_cast<unsigned long long>(size), static_cast<unsigned>(FullImageSize));
    return why;
}

Refusal RefuseNoSoundHeader()
{
    Refusal why;
    std::snprintf(why.text, sizeof why.text,
                  "no sound disk header at the start of tracks 0 to %d of zone 0 (a disk type of 0 to %d and "
                  "strictly ascending alt-track rows within their zones)",
                  ZoneAltTracks, DiskTypeCount - 1);
    return why;
}

Refusal RefuseAltTrackData(int zone, uint32_t track)
{
    Refusal why;
    std::snprintf(why.text, sizeof why.text,
                  "alt track, zone %d track %x, holds data that the stored-track layout has no place for", zone,
                  static_cast<unsigned>(track));
    return why;
}

uint64_t StoredBytesRead(const DiskLayout& layout)
{
    // The order of the zones in the image depends on the disk type, and a zone can read past its
    // own share, so the end is the maximum over the zones rather than that of zone 15.
    uint64_t end = 0;
    for (int zone = 0; zone < ZoneCount; ++zone)
        end = std::max<uint64_t>(end, StoredZoneEnd(layout, zone));
    return end;
}

// `why` is written only when the result is false. layout.diskType indexes DiskTypeZones directly,
// so it must be a known type by now.
bool HasStoredTracks(const DiskLayout& layout, uint64_t size, Refusal& why)
{
    char have[32], need[32];
    if (size < StoredImageSize) {
        GroupDigits(size, have);
        GroupDigits(StoredImageSize, need);
        std::snprintf(why.text, sizeof why.text, "too short for disk type %d: %s of the %s bytes its tracks need",
                      layout.diskType, have, need);
        return false;
    }
    // A zone that takes fewer alt tracks than its row names reads on into
    // the zone after it in the image, and the last one past the image's end.
    for (int position = ZoneCount - 1; position >= 0; --position) {
        // `position` counts places in the image, and the table turns it into a zone number. Going
        // from the last place back names the zone nearest the end when several overrun.
        const int zone = static_cast<int>(DiskTypeZones[layout.diskType][position]);
        const uint32_t end = StoredZoneEnd(layout, zone);
        if (end <= size)
            continue;
        // Here `end` is above `size`, so the unsigned difference cannot wrap.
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
