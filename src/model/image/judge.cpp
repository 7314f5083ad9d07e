#include "model/image/judge.h"

namespace trackfold {

namespace {

enum class Read { Done, NotHeld, Failed };

Read ReadImage(const ImageSource& image, uint64_t offset, unsigned char* data, size_t size)
{
    if (offset > image.held || image.held - offset < size)
        return Read::NotHeld;
    return image.read(image.context, offset, data, size) ? Read::Done : Read::Failed;
}

// Ends the judgement on a read that did not give its bytes.
void Stop(Judgement& judgement, Read read, Finding failed)
{
    judgement.finding = read == Read::NotHeld ? Finding::NotHeld : failed;
}

// Whether zone 0's alt-track row begins with exactly tracks 0 to count - 1,
// so that a full-track image keeps this header at track `count`, its first
// stored track. Entry `count` must not be `count` itself: track `count`
// would then be an alt track as well, zeros in a full-track image, and the
// header would lie on a later track. Without that, a header would be taken
// from a track its own row says holds none: the first bytes of a
// stored-track image whose zone 0 row begins with track 0, say, would pass
// for a full-track image's header at track 0.
bool BeginsWithTracks(const DiskHeader& header, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
        if (AltTrackEntry(header, 0, static_cast<int>(k)) != k)
            return false;
    return count == ZoneAltTracks || AltTrackEntry(header, 0, static_cast<int>(count)) != count;
}

bool IsBlank(const unsigned char* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

void TakeHeader(Judgement& judgement, const DiskHeader& header)
{
    judgement.header = header;
    judgement.hasHeader = true;
    judgement.diskType = DiskType(header);
    judgement.sound = IsSoundDiskHeader(header);
    judgement.blankHeader = IsBlank(header.bytes, HeaderSize);
}

// The header where a full-track image keeps it: at the start of zone 0's
// first stored track, which is track k when zone 0's first k tracks are alt
// tracks. `found` is true when it is, and `track` says which: from track 1
// on, the image cannot be a stored-track one, whose header is its first bytes.
Read FindFullImageHeader(const ImageSource& image, DiskHeader& header, bool& found, uint32_t* track = nullptr)
{
    ZoneOffsets fullOffset;
    ComputeFullOffsets(fullOffset);
    found = false;
    for (uint32_t k = 0; k <= ZoneAltTracks && !found; ++k) {
        const uint64_t offset = static_cast<uint64_t>(fullOffset[0]) + k * ZoneTrackSize(0);
        const Read read = ReadImage(image, offset, header.bytes, HeaderSize);
        if (read != Read::Done)
            return read;
        found = IsSoundDiskHeader(header) && BeginsWithTracks(header, k);
        if (found && track)
            *track = k;
    }
    return Read::Done;
}

// The first alt track, in conversion order, that holds a byte other than
// zero: its bytes would have no place in the stored-track layout.
bool FindAltTrackData(const ImageSource& image, unsigned char* scratch, size_t scratchSize, Judgement& judgement)
{
    const DiskLayout& layout = judgement.disk;
    for (int r = 0; r < layout.runCount; ++r) {
        const TrackRun& run = layout.runs[r];
        if (!run.alt)
            continue;
        const uint32_t size = ZoneTrackSize(run.zone);
        for (uint32_t i = 0; i < run.trackCount; ++i) {
            const uint64_t start = FullTrackOffset(layout, run.zone, RunTrack(run, i));
            bool blank = true;
            for (uint32_t done = 0; blank && done < size;) {
                const size_t piece = size - done < scratchSize ? size - done : scratchSize;
                const Read read = ReadImage(image, start + done, scratch, piece);
                if (read != Read::Done) {
                    Stop(judgement, read, Finding::Unreadable);
                    return false;
                }
                blank = IsBlank(scratch, piece);
                done += static_cast<uint32_t>(piece);
            }
            if (!blank) {
                judgement.finding = Finding::AltTrackData;
                judgement.zone = run.zone;
                judgement.track = RunTrack(run, i);
                return true;
            }
        }
    }
    return false;
}

// A full-track image with bytes past its end, whose header lies past its
// first track (zone 0 begins with alt tracks), so that its first bytes are
// no header: trackunfold converts it.
bool IsPaddedFullImage(const ImageSource& image)
{
    DiskHeader header;
    bool found = false;
    uint32_t track = 0;
    return image.size > FullImageSize && FindFullImageHeader(image, header, found, &track) == Read::Done && found &&
           track > 0;
}

void JudgeFold(const ImageSource& image, Question question, Judgement& judgement)
{
    judgement.direction = Direction::Fold;
    // trackinfo and the page judge a file of this size a full-track image:
    // folded, even one whose header is gone would become a disk of nothing.
    if (image.size == FullImageSize) {
        DiskHeader header;
        bool isFull = false;
        if (image.held >= FullImageSize)
            FindFullImageHeader(image, header, isFull);  // a read that fails tells nothing: the size still does
        if (isFull || question == Question::FoldFile) {
            judgement.finding = isFull ? Finding::AlreadyFull : Finding::FullSizeNotStored;
            return;
        }
    }
    const uint64_t available = image.held < image.size ? image.held : image.size;
    if (available < HeaderSize) {
        judgement.finding = Finding::ShortHeader;
        judgement.headerBytes = available;
        // Known even of a header cut short, for the words of a caller who
        // holds only its first bytes.
        DiskHeader start = {};
        if (ReadImage(image, DiskTypeOffset, start.bytes + DiskTypeOffset, 1) == Read::Done)
            judgement.diskType = DiskType(start);
        return;
    }
    judgement.headerBytes = HeaderSize;
    DiskHeader header;
    const Read read = ReadImage(image, 0, header.bytes, HeaderSize);
    if (read != Read::Done)
        return Stop(judgement, read, Finding::HeaderUnreadable);
    TakeHeader(judgement, header);
    const bool longer = image.size > StoredImageSize && image.size != FullImageSize;
    if (longer && !judgement.sound && IsPaddedFullImage(image)) {
        judgement.finding = Finding::AlreadyFull;
        return;
    }
    if (judgement.diskType < DiskTypeCount) {
        DescribeLayout(header, judgement.disk);
        judgement.described = true;
    }
    // Longer than a stored-track image, a file is taken for one only by its
    // header: a zip archive or a file of noise whose sixth byte happens to
    // name a disk type must not become a "disk". A damaged header, whose
    // rows do not ascend, is believed only of an image padded to exactly
    // what its layout reads, as its owner pads one to convert it.
    if (longer && !judgement.sound &&
        (!judgement.described || judgement.blankHeader || image.size != StoredBytesRead(judgement.disk))) {
        judgement.finding = Finding::NotDiskImage;
        judgement.described = false;
        return;
    }
    if (!judgement.described) {
        judgement.finding = Finding::UnknownDiskType;
        return;
    }
    if (image.size < StoredImageSize) {
        judgement.finding = Finding::StoredImageShort;
        return;
    }
    const int zone = ZoneReadingPast(judgement.disk, image.size);
    if (zone >= 0) {
        // A header of zeros reads past the end too, but the words for it are
        // that there is no header, not that a row is out of order.
        judgement.finding = judgement.blankHeader ? Finding::BlankHeader : Finding::RowReadsPastEnd;
        judgement.zone = zone;
        judgement.bytesPast = StoredZoneEnd(judgement.disk, zone) - image.size;
    }
}

void JudgeUnfold(const ImageSource& image, unsigned char* scratch, size_t scratchSize, Judgement& judgement)
{
    judgement.direction = Direction::Unfold;
    if (image.size < FullImageSize) {
        judgement.finding = Finding::ShortFullImage;
        return;
    }
    DiskHeader header;
    bool found = false;
    const Read read = FindFullImageHeader(image, header, found);
    if (read != Read::Done)
        return Stop(judgement, read, Finding::Unreadable);
    if (!found) {
        judgement.finding = Finding::NoSoundHeader;
        return;
    }
    TakeHeader(judgement, header);
    judgement.headerBytes = HeaderSize;
    DescribeLayout(judgement.header, judgement.disk);
    judgement.described = true;
    if (!FindAltTrackData(image, scratch, scratchSize, judgement) && judgement.finding == Finding::Converts)
        judgement.altTracksBlank = true;
}

}  // namespace

bool IsSoundDiskHeader(const DiskHeader& header)
{
    if (DiskType(header) >= DiskTypeCount)
        return false;
    for (int zone = 0; zone < ZoneCount; ++zone) {
        for (int k = 0; k < ZoneAltTracks; ++k) {
            const uint32_t entry = AltTrackEntry(header, zone, k);
            if (entry >= ZoneTracks[zone] || (k > 0 && entry <= AltTrackEntry(header, zone, k - 1)))
                return false;
        }
    }
    return true;
}

void Judge(const ImageSource& image, Question question, unsigned char* scratch, size_t scratchSize,
           Judgement& judgement)
{
    static_assert(sizeof(Judgement) < 5 * 1024 + 512, "a judgement fits the smallest thread stack");
    judgement = Judgement{};
    judgement.size = image.size;
    judgement.layout = image.size == StoredImageSize ? ImageLayout::Stored
                     : image.size == FullImageSize   ? ImageLayout::Full
                                                     : ImageLayout::Unknown;
    switch (question) {
    case Question::Identify:
        if (judgement.layout == ImageLayout::Stored)
            JudgeFold(image, question, judgement);
        else if (judgement.layout == ImageLayout::Full)
            JudgeUnfold(image, scratch, scratchSize, judgement);
        else if (image.size > StoredImageSize) {
            // What the program it would be given makes of it: trackfold, or
            // trackunfold for a full-track image with bytes past its end.
            JudgeFold(image, Question::FoldFile, judgement);
            if (judgement.finding == Finding::AlreadyFull) {
                judgement = Judgement{};
                judgement.size = image.size;
                JudgeUnfold(image, scratch, scratchSize, judgement);
            }
        }
        else
            judgement.finding = Finding::UnknownSize;
        return;
    case Question::FoldFile:
    case Question::FoldBuffer:
        return JudgeFold(image, question, judgement);
    case Question::Unfold:
        return JudgeUnfold(image, scratch, scratchSize, judgement);
    }
}

bool HoldsDiskToRead(const ImageSource& image, Direction direction)
{
    if (direction == Direction::Fold) {
        if (image.size == StoredImageSize)
            return true;
        // Padded, cut short, or with a few bytes appended on the way: still
        // a disk, as long as its header says so. Only the header is read.
        Judgement judgement;
        Judge(image, Question::FoldFile, nullptr, 0, judgement);
        return judgement.finding == Finding::Converts ||
               (judgement.finding == Finding::StoredImageShort && judgement.sound);
    }
    if (image.size == FullImageSize)
        return true;
    // A stored-track image is what trackunfold writes, its header its first
    // bytes: a full-track image cut short to its size or less is told from
    // one only where its header lies further in.
    DiskHeader header;
    bool found = false;
    uint32_t track = 0;
    FindFullImageHeader(image, header, found, &track);
    return found && (image.size > StoredImageSize || track > 0);
}

}  // namespace trackfold
