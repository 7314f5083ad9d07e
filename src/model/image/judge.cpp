#include "model/image/judge.h"

#include <cstring>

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

// Tested 64 bytes at a time, as eight words: a blank alt track is the rule,
// read in every judgement of a full-track image, and a loop that stops at
// the first nonzero byte goes a byte at a time.
bool IsBlank(const unsigned char* bytes, size_t size)
{
    size_t at = 0;
    for (; size - at >= 64; at += 64) {
        uint64_t any = 0;
        for (size_t w = 0; w < 64; w += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + at + w, sizeof word);
            any |= word;
        }
        if (any != 0)
            return false;
    }
    for (; at < size; ++at)
        if (bytes[at] != 0)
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

// A check of a header found where its layout keeps it: its finding when
// `failed`. Made alike when folding and when unfolding, as its row must say.
template <Finding finding>
Finding HeaderCheck(bool failed)
{
    static_assert(FactsOf(finding).applies == Applies::Both,
                  "a check of a header found is made, and its row applies, in both directions");
    return failed ? finding : Finding::Converts;
}

// The checks of a header found where its layout keeps it, beyond those
// that make it sound (a known disk type, rows that ascend: folding checks
// them first, and the search for a full-track image's header takes only a
// sound one), in their order: a check here is made by both programs, the
// library and the page alike.
Finding HeaderFinding(const DiskHeader& header)
{
    const Finding findings[] = {
        Finding::Converts,  // each check a line: HeaderCheck<Finding::NAME>(a fault of header.bytes),
    };
    static_cast<void>(header);
    for (const Finding finding : findings)
        if (finding != Finding::Converts)
            return finding;
    return Finding::Converts;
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

// Whether `size` bytes at `offset` hold a byte other than zero, read through
// `scratch`. NotHeld when the caller does not hold them all.
Read HoldsData(const ImageSource& image, uint64_t offset, uint64_t size, unsigned char* scratch, size_t scratchSize,
               bool& data)
{
    data = false;
    if (scratchSize == 0)
        return Read::NotHeld;
    for (uint64_t done = 0; !data && done < size;) {
        const size_t piece = size - done < scratchSize ? static_cast<size_t>(size - done) : scratchSize;
        const Read read = ReadImage(image, offset + done, scratch, piece);
        if (read != Read::Done)
            return read;
        data = !IsBlank(scratch, piece);
        done += piece;
    }
    return Read::Done;
}

// Whether the bytes past a stored-track image's end, up to a full-track
// image's, hold data: there a full-track image holds its last tracks, and a
// stored-track image only what was appended to it. Past a full-track
// image's end both would hold only what was appended, which tells nothing.
Read PastStoredEnd(const ImageSource& image, unsigned char* scratch, size_t scratchSize, bool& data)
{
    data = false;
    if (image.size <= StoredImageSize)
        return Read::Done;
    const uint64_t end = image.size < FullImageSize ? image.size : FullImageSize;
    return HoldsData(image, StoredImageSize, end - StoredImageSize, scratch, scratchSize, data);
}

// Whether most of the tracks just past the alt tracks, which a full-track
// image fills with its data, hold data: then the zeros of every alt track
// are no chance of a nearly blank disk, and the file is a full-track image,
// whatever its first bytes say. A stored-track image with data in most of
// these tracks and none in the 192 between them is not met with; a nearly
// blank one has none in either. Only whole tracks the file holds count;
// with none of them, nothing says so.
Read DataBesideAltTracks(const ImageSource& image, const DiskHeader& header, unsigned char* scratch,
                         size_t scratchSize, bool& mostly)
{
    mostly = false;
    ZoneOffsets fullOffset;
    ComputeFullOffsets(fullOffset);
    int counted = 0, withData = 0;
    for (int zone = 0; zone < ZoneCount; ++zone) {
        for (int k = 0; k < ZoneAltTracks; ++k) {
            // The row ascends: the alt tracks that follow this one come next in it.
            uint32_t track = AltTrackEntry(header, zone, k) + 1;
            for (int next = k + 1; next < ZoneAltTracks && AltTrackEntry(header, zone, next) == track; ++next)
                ++track;
            const uint64_t start = static_cast<uint64_t>(fullOffset[zone]) + uint64_t{track} * ZoneTrackSize(zone);
            if (track >= ZoneTracks[zone] || start + ZoneTrackSize(zone) > image.size)
                continue;
            bool data = false;
            const Read read = HoldsData(image, start, ZoneTrackSize(zone), scratch, scratchSize, data);
            if (read != Read::Done)
                return read;
            ++counted;
            withData += data ? 1 : 0;
        }
    }
    mostly = counted > 0 && 2 * withData >= counted;
    return Read::Done;
}

// A file of neither layout's size may be a stored-track image with bytes
// appended or cut off, or a full-track image the same: a copy through a
// block device pads 70,627,520 bytes to the next multiple of 512, a
// download stops early. Its first bytes may be a sound header either way,
// as a full-track image whose zone 0 begins with a stored track keeps its
// header where a stored-track image does. Only the content tells: a
// full-track image holds zeros in every alt track, where a stored-track
// image holds data. So: a full-track image's header, and its alt tracks,
// as far as the file reaches, all zero, is a full-track image; unless its
// first bytes are also a sound header and the bytes past a stored-track
// image's end are zeros (or there are none), for then a stored-track image
// of a nearly blank disk, padded or cut, reads the same. Sets the finding
// when the file reads as a full-track image; leaves it when it does not,
// or when the caller holds too little to tell.
Read JudgeByAltTracks(const ImageSource& image, unsigned char* scratch, size_t scratchSize, Judgement& judgement)
{
    const bool storedSound = judgement.sound;  // its first bytes, as a stored-track image's header
    DiskHeader header;
    bool found = false;
    Read read = FindFullImageHeader(image, header, found);
    if (read != Read::Done || !found)
        return read;
    ZoneOffsets fullOffset;
    ComputeFullOffsets(fullOffset);
    for (int zone = 0; zone < ZoneCount; ++zone) {
        for (int k = 0; k < ZoneAltTracks; ++k) {
            const uint64_t start = static_cast<uint64_t>(fullOffset[zone]) +
                                   uint64_t{AltTrackEntry(header, zone, k)} * ZoneTrackSize(zone);
            if (start >= image.size)
                continue;
            const uint64_t end = start + ZoneTrackSize(zone) < image.size ? start + ZoneTrackSize(zone) : image.size;
            bool data = false;
            read = HoldsData(image, start, end - start, scratch, scratchSize, data);
            if (read != Read::Done || data)
                return read;
        }
    }
    // Its first bytes a sound header too: the bytes past a stored-track
    // image's end decide, data there being disk, not padding; or data in
    // most tracks beside the alt tracks.
    bool storedEndData = false;
    if (storedSound) {
        read = PastStoredEnd(image, scratch, scratchSize, storedEndData);
        if (read == Read::Done && !storedEndData)
            read = DataBesideAltTracks(image, header, scratch, scratchSize, storedEndData);
        if (read != Read::Done)
            return read;
    }
    TakeHeader(judgement, header);
    judgement.altTracksBlank = true;
    if (storedSound && !storedEndData)
        judgement.finding = Finding::LayoutUnclear;
    else
        judgement.finding = image.size > FullImageSize ? Finding::FullImagePadded : Finding::FullImageCut;
    return Read::Done;
}

void JudgeUnfold(const ImageSource& image, unsigned char* scratch, size_t scratchSize, Judgement& judgement);

// A file of the full-track size, folded: what unfolding finds in it says
// what it is. Returns false when the file is to be folded as any longer
// buffer is (a library caller's, with no full-track image in it).
bool JudgeFullSizeFolded(const ImageSource& image, Question question, unsigned char* scratch, size_t scratchSize,
                         Judgement& judgement)
{
    // A caller who holds only its first bytes cannot see a header that lies
    // further in, so it is refused as one, as trackfold refuses the file.
    if (image.held < FullImageSize) {
        judgement.finding = Finding::AlreadyFull;
        return true;
    }
    JudgeUnfold(image, scratch, scratchSize, judgement);
    judgement.direction = Direction::Fold;
    switch (judgement.finding) {
    case Finding::Converts:
        // Its size says full-track, and it is one, or reads as either: cut
        // to a stored-track image's size, it is folded with a warning.
        judgement.finding = judgement.eitherLayout ? Finding::LayoutUnclear : Finding::AlreadyFull;
        judgement.eitherLayout = false;
        return true;
    case Finding::AltTrackData:
        // A full-track image with a byte gone wrong in an alt track is no
        // stored-track image either; trackunfold says where.
        judgement.finding = Finding::AlreadyFull;
        return true;
    case Finding::StoredImagePadded:
        if (question == Question::FoldFile)
            return true;
        break;
    case Finding::NoSoundHeader:
        // trackinfo and the page judge a file of this size a full-track
        // image: folded, even one whose header is gone would become a disk
        // of nothing.
        if (question == Question::FoldFile) {
            judgement.finding = Finding::FullSizeNotStored;
            return true;
        }
        break;
    default:
        return true;  // a read that failed
    }
    judgement = Judgement{};
    judgement.size = image.size;
    judgement.layout = ImageLayout::Full;
    judgement.direction = Direction::Fold;
    return false;
}

void JudgeFold(const ImageSource& image, Question question, unsigned char* scratch, size_t scratchSize,
               Judgement& judgement)
{
    judgement.direction = Direction::Fold;
    if (image.size == FullImageSize && JudgeFullSizeFolded(image, question, scratch, scratchSize, judgement))
        return;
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
    if (image.size != FullImageSize) {
        const Read byContent = JudgeByAltTracks(image, scratch, scratchSize, judgement);
        if (byContent == Read::Failed)
            return Stop(judgement, byContent, Finding::Unreadable);
        if (judgement.finding == Finding::LayoutUnclear && image.size == StoredImageSize) {
            // Its size says stored-track: folded as one, as it always was,
            // with a warning that names the other reading.
            TakeHeader(judgement, header);
            judgement.finding = Finding::Converts;
            judgement.eitherLayout = true;
        } else if (judgement.finding != Finding::Converts) {
            return;
        }
    }
    const bool longer = image.size > StoredImageSize && image.size != FullImageSize;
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
        return;
    }
    if (!judgement.described) {
        judgement.finding = Finding::UnknownDiskType;
        return;
    }
    judgement.finding = HeaderFinding(header);
    if (judgement.finding != Finding::Converts)
        return;
    // Shorter than a stored-track image, a file is taken for a cut one only
    // by a sound header: an archive padded to the size would be no disk. (A
    // disk type above 6 is said as such, whatever the size.)
    if (image.size < StoredImageSize && !judgement.sound) {
        judgement.finding = Finding::ShortNotDiskImage;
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
        // What trackfold would make of it says more than its size: a
        // stored-track image, or one that reads as either layout.
        const ImageLayout layout = judgement.layout;
        JudgeFold(image, Question::FoldFile, scratch, scratchSize, judgement);
        judgement.direction = Direction::Unfold;
        if (judgement.eitherLayout) {
            // Of the stored-track size, it is trackfold's to convert, with a warning.
            judgement.finding = Finding::LayoutUnclear;
            judgement.eitherLayout = false;
        }
        if (judgement.finding == Finding::LayoutUnclear || judgement.finding == Finding::ShortNotDiskImage)
            return;
        if (judgement.finding == Finding::Converts && judgement.sound && image.size >= StoredImageSize) {
            judgement.finding = Finding::StoredNotFull;
            return;
        }
        judgement = Judgement{};
        judgement.size = image.size;
        judgement.layout = layout;
        judgement.direction = Direction::Unfold;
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
    judgement.finding = HeaderFinding(header);
    if (judgement.finding != Finding::Converts)
        return;
    const bool altTrackData = FindAltTrackData(image, scratch, scratchSize, judgement);
    if (judgement.finding != Finding::Converts && !altTrackData)
        return;  // a read that failed
    // With a sound header at its very start, it may as well be a
    // stored-track image: padded with zeros, if its alt tracks hold data; of
    // a nearly blank disk, if they do not. Only data in its last tracks,
    // past a stored-track image's end, says it is neither.
    DiskHeader first;
    bool soundFirst = BeginsWithTracks(header, 0);
    if (altTrackData && !soundFirst) {
        const Read read = ReadImage(image, 0, first.bytes, HeaderSize);
        if (read == Read::Failed)
            return Stop(judgement, read, Finding::Unreadable);
        soundFirst = read == Read::Done && IsSoundDiskHeader(first);
    }
    bool pastStoredEndData = true;
    if (soundFirst) {
        Read past = PastStoredEnd(image, scratch, scratchSize, pastStoredEndData);
        // Blank alt tracks beside tracks of data are a full-track image's.
        if (past == Read::Done && !pastStoredEndData && !altTrackData)
            past = DataBesideAltTracks(image, header, scratch, scratchSize, pastStoredEndData);
        if (past == Read::Failed)
            return Stop(judgement, past, Finding::Unreadable);
        if (past != Read::Done)
            pastStoredEndData = true;
    }
    if (altTrackData) {
        if (!pastStoredEndData)
            judgement.finding = Finding::StoredImagePadded;
        return;
    }
    judgement.altTracksBlank = true;
    if (!pastStoredEndData) {
        // Of the full-track size, it is unfolded as its size says, with a warning.
        if (image.size == FullImageSize)
            judgement.eitherLayout = true;
        else
            judgement.finding = Finding::LayoutUnclear;
    }
}

}  // namespace

int FirstRowOutOfOrder(const DiskHeader& header)
{
    for (int zone = 0; zone < ZoneCount; ++zone) {
        for (int k = 0; k < ZoneAltTracks; ++k) {
            const uint32_t entry = AltTrackEntry(header, zone, k);
            if (entry >= ZoneTracks[zone] || (k > 0 && entry <= AltTrackEntry(header, zone, k - 1)))
                return zone;
        }
    }
    return -1;
}

bool IsSoundDiskHeader(const DiskHeader& header)
{
    return DiskType(header) < DiskTypeCount && FirstRowOutOfOrder(header) < 0;
}

void Judge(const ImageSource& image, Question question, unsigned char* scratch, size_t scratchSize,
           Judgement& judgement)
{
    static_assert(sizeof(Judgement) < 5 * 1024 + 512, "a judgement fits the smallest thread stack");
    judgement = Judgement{};
    judgement.size = image.size;
    judgement.layout = LayoutOfSize(image.size);
    switch (question) {
    case Question::Identify:
        if (judgement.layout == ImageLayout::Stored)
            JudgeFold(image, question, scratch, scratchSize, judgement);
        else if (judgement.layout == ImageLayout::Full)
            JudgeUnfold(image, scratch, scratchSize, judgement);
        else {
            // What the program it would be given makes of it: trackfold, or
            // trackunfold for a full-track image with bytes past its end.
            // Shorter than a stored-track image, neither converts it; a
            // full-track image cut short, or one that reads as either
            // layout, is said to be so.
            JudgeFold(image, Question::FoldFile, scratch, scratchSize, judgement);
            if (judgement.finding == Finding::FullImagePadded) {
                judgement = Judgement{};
                judgement.size = image.size;
                JudgeUnfold(image, scratch, scratchSize, judgement);
            } else if (image.size < StoredImageSize && judgement.finding != Finding::FullImageCut &&
                       judgement.finding != Finding::LayoutUnclear) {
                // Its first bytes are no header worth showing; a file with
                // no sound one is said to be no disk image.
                const bool noImage = judgement.finding == Finding::ShortNotDiskImage;
                const bool blank = judgement.blankHeader;
                judgement = Judgement{};
                judgement.size = image.size;
                judgement.finding = noImage ? Finding::ShortNotDiskImage : Finding::UnknownSize;
                judgement.blankHeader = blank;
            }
        }
        return;
    case Question::FoldFile:
    case Question::FoldBuffer:
        return JudgeFold(image, question, scratch, scratchSize, judgement);
    case Question::Unfold:
        return JudgeUnfold(image, scratch, scratchSize, judgement);
    }
}

bool HoldsDiskToRead(const ImageSource& image, Direction direction)
{
    if (image.size == (direction == Direction::Fold ? StoredImageSize : FullImageSize))
        return true;
    // Of another size: what folding takes it for, by its row. Padded, cut
    // short, or with a few bytes appended on the way, a file still holds
    // the disk its header and its alt tracks say; one that reads as either
    // layout may be a disk to both programs.
    Judgement judgement;
    // A track at a read: a full-track image's alt tracks are read whole to
    // tell whether they are blank, some 5.7 MB.
    unsigned char scratch[TrackBufferSize];
    Judge(image, Question::FoldFile, scratch, sizeof scratch, judgement);
    const Taken taken = FactsOf(judgement.finding).taken;
    if (taken == Taken::EitherDisk)
        return true;
    if (direction == Direction::Fold || taken != Taken::NoDisk)
        return taken == (direction == Direction::Fold ? Taken::StoredDisk : Taken::FullDisk);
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
