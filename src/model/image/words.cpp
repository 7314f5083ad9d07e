#include "model/image/words.h"

#include <cstdarg>
#include <cstdio>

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

namespace {

Refusal Words(const char* format, ...) __attribute__((format(printf, 1, 2)));
Refusal Words(const char* format, ...)
{
    Refusal why;
    va_list figures;
    va_start(figures, format);
    std::vsnprintf(why.text, sizeof why.text, format, figures);
    va_end(figures);
    return why;
}

// The words of `finding`, with the figures of `judgement`.
Refusal WordsOf(Finding finding, const Judgement& judgement)
{
    char have[32], need[32];
    switch (finding) {
    case Finding::Converts:
    case Finding::NotHeld:
        break;
    case Finding::HeaderUnreadable:
        return Words("cannot read the disk header");
    case Finding::Unreadable:
        return Words("cannot read");
    case Finding::UnknownSize:
        return Words("its size is neither layout's");
    case Finding::ShortHeader:
        // A library caller may hand over the first bytes of an image that is complete.
        return Words(judgement.size > judgement.headerBytes ? "the buffer given holds %u of the %u header bytes"
                                                            : "too short to be a disk image: %u of the %u header bytes",
                     static_cast<unsigned>(judgement.headerBytes), static_cast<unsigned>(HeaderSize));
    case Finding::NotDiskImage:
        GroupDigits(judgement.size, have);
        return Words("is no disk image: its size, %s bytes, is neither layout's, and its disk header %s", have,
                     judgement.blankHeader ? "is blank (all zero)"
                                           : "is not sound (a disk type of 0 to 6 and strictly ascending alt-track "
                                             "rows within their zones)");
    case Finding::BlankHeader:
        return Words("its disk header, the first %u bytes, is blank (all zero): it names no disk type and no alt "
                     "tracks, so the image cannot be converted by it",
                     static_cast<unsigned>(HeaderSize));
    case Finding::FullSizeNotStored:
        GroupDigits(FullImageSize, have);
        return Words("has the full-track size, %s bytes, so it is no stored-track image; trackunfold converts such "
                     "an image, but not this one: it has no sound disk header at the start of tracks 0 to %d of "
                     "zone 0",
                     have, ZoneAltTracks);
    case Finding::AlreadyFull:
        return Words("is already a full-track image; trackunfold converts it back");
    case Finding::UnknownDiskType:
        return Words("unknown disk type %d (byte %u of the header); known types are 0 to %d", judgement.diskType,
                     static_cast<unsigned>(DiskTypeByte), DiskTypeCount - 1);
    case Finding::StoredImageShort:
        GroupDigits(judgement.size, have);
        GroupDigits(StoredImageSize, need);
        return Words("too short for disk type %d: %s of the %s bytes its tracks need", judgement.diskType, have,
                     need);
    case Finding::RowReadsPastEnd:
        GroupDigits(judgement.bytesPast, need);
        return Words("the alt-track row of zone %d does not ascend inside the zone, so the layout reads %s bytes "
                     "past the end of the image",
                     judgement.zone, need);
    case Finding::ShortFullImage:
        GroupDigits(judgement.size, have);
        GroupDigits(FullImageSize, need);
        return Words("too short to be a full-track image: %s of %s bytes", have, need);
    case Finding::NoSoundHeader:
        return Words("no sound disk header at the start of tracks 0 to %d of zone 0 (a disk type of 0 to %d and "
                     "strictly ascending alt-track rows within their zones)",
                     ZoneAltTracks, DiskTypeCount - 1);
    case Finding::AltTrackData:
        return Words("alt track, zone %d track %x, holds data that the stored-track layout has no place for",
                     judgement.zone, static_cast<unsigned>(judgement.track));
    }
    return Words("%s", StatusSentence(static_cast<int>(StatusOf(finding))));
}

}  // namespace

Status StatusOf(Finding finding)
{
    switch (finding) {
    case Finding::Converts:
    case Finding::NotHeld:
    case Finding::HeaderUnreadable:
    case Finding::Unreadable:
    case Finding::UnknownSize:
    case Finding::FullSizeNotStored:  // the library folds what lies at the start of a buffer this long
        return Status::Ok;
    case Finding::ShortHeader:
        return Status::HeaderTooShort;
    case Finding::AlreadyFull:
        return Status::AlreadyFull;
    case Finding::UnknownDiskType:
        return Status::UnknownDiskType;
    case Finding::StoredImageShort:
    case Finding::RowReadsPastEnd:
    case Finding::BlankHeader:  // the library folds it all the same, as it always has
        return Status::ShortInput;
    case Finding::NotDiskImage:
        return Status::NotDiskImage;
    case Finding::ShortFullImage:
        return Status::FullTooShort;
    case Finding::NoSoundHeader:
        return Status::NoSoundHeader;
    case Finding::AltTrackData:
        return Status::AltTrackData;
    }
    return Status::Ok;
}

Refusal WordsOf(const Judgement& judgement) { return WordsOf(judgement.finding, judgement); }

Refusal VerdictOf(const Judgement& judgement)
{
    switch (judgement.finding) {
    case Finding::Converts: {
        const bool fold = judgement.direction == Direction::Fold;
        const uint64_t end = fold ? StoredImageSize : FullImageSize;
        if ((judgement.sound || !fold) && judgement.size > end) {
            char past[32];
            GroupDigits(judgement.size - end, past);
            const bool one = judgement.size - end == 1;
            return Words("%s converts it; the %s byte%s past its end %s ignored", fold ? "trackfold" : "trackunfold",
                         past, one ? "" : "s", one ? "is" : "are");
        }
        if (!fold)
            return Words("trackunfold converts it, and trackfold back, without loss");
        if (judgement.sound)
            return Words("trackfold converts it, and trackunfold back, without loss");
        return Words("trackfold converts it, but not without loss: its alt-track rows are not strictly ascending");
    }
    case Finding::UnknownSize:
        return Words("no program converts it: its size is neither layout's");
    case Finding::UnknownDiskType:
        return Words("no program converts it: its disk type is unknown");
    case Finding::NotDiskImage:
        return Words("no program converts it: it %s", WordsOf(judgement).text);
    case Finding::NoSoundHeader:
        return Words("trackunfold refuses it: no sound disk header where the full-track layout keeps it");
    case Finding::AltTrackData:
        return Words("trackunfold refuses it: an alt track holds data");
    case Finding::HeaderUnreadable:
    case Finding::Unreadable:
    case Finding::NotHeld:
        return Words("cannot be read");
    default:
        break;
    }
    return Words("%s refuses it: %s", judgement.direction == Direction::Fold ? "trackfold" : "trackunfold",
                 WordsOf(judgement).text);
}

Direction DirectionOf(int status)
{
    switch (static_cast<Status>(status)) {
    case Status::FullTooShort:
    case Status::NoSoundHeader:
    case Status::AltTrackData:
        return Direction::Unfold;
    default:
        return Direction::Fold;
    }
}

Refusal ExplainStatus(int status, const Judgement& judgement)
{
    if (status != static_cast<int>(Status::Ok) && static_cast<int>(StatusOf(judgement.finding)) == status)
        return WordsOf(judgement);
    // The caller may hold less than it takes to see what the status says
    // (the header of a full-track image): the words that need no more.
    switch (static_cast<Status>(status)) {
    case Status::AlreadyFull:
        return WordsOf(Finding::AlreadyFull, judgement);
    case Status::FullTooShort:
        return WordsOf(Finding::ShortFullImage, judgement);
    case Status::NoSoundHeader:
        return WordsOf(Finding::NoSoundHeader, judgement);
    case Status::UnknownDiskType:
        if (judgement.diskType >= 0)
            return WordsOf(Finding::UnknownDiskType, judgement);
        break;
    default:
        break;
    }
    return Words("%s", StatusSentence(status));
}

const char* StatusSentence(int status)
{
    static_assert(DiskTypeCount == 7 && ZoneAltTracks == 12, "the sentences below name these figures");
    switch (static_cast<Status>(status)) {
    case Status::Ok:
        return "success";
    case Status::ShortInput:
        return "the stored-track image ends early; the bytes it lacks are zeros in the full-track image";
    case Status::NullPointer:
        return "a pointer argument is NULL";
    case Status::HeaderTooShort:
        return "too short to be a disk image: the disk header is incomplete";
    case Status::UnknownDiskType:
        return "unknown disk type; known types are 0 to 6";
    case Status::OutputTooSmall:
        return "the output buffer is too small for the image";
    case Status::FullTooShort:
        return "too short to be a full-track image";
    case Status::NoSoundHeader:
        return "no sound disk header at the start of tracks 0 to 12 of zone 0";
    case Status::AltTrackData:
        return "an alt track holds data that the stored-track layout has no place for";
    case Status::AlreadyFull:
        return "already a full-track image; unfold it instead";
    case Status::OverlappingBuffers:
        return "the input and output buffers overlap; nothing was written";
    case Status::NotDiskImage:
        return "no disk image: neither layout's size, and no sound disk header; nothing was written";
    case Status::Count:
        break;
    }
    return "unknown status";
}

Refusal RefuseAnotherDisk(bool fold)
{
    return Words("is a %s image, another disk rather than an earlier output of %s; not replacing it (remove it "
                 "first, or name another output)",
                 fold ? "stored-track" : "full-track", fold ? "trackfold" : "trackunfold");
}

}  // namespace trackfold
