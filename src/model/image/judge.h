// The judge of an image: from its size, its header and (for a full-track
// image) its alt tracks, what the image is and whether it converts. Every
// door asks it: the programs before they touch the output, trackinfo, and
// the C library (and through it the page). Works on any source of bytes, a
// file or memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/layout/disk_layout.h"

namespace trackfold {

// Bytes of an image, however they are held.
struct ImageSource {
    // Reads `size` bytes at `offset` into `data`; false when they cannot be
    // had (an error, or the file ended early).
    bool (*read)(void* context, uint64_t offset, unsigned char* data, size_t size);
    void* context;
    uint64_t size;  // the image's size
    uint64_t held;  // its first bytes that can be read: all of a file; a library caller may hold only the header
};

enum class Direction {
    Fold,    // stored-track image in, full-track image out
    Unfold,  // full-track image in, stored-track image out
};

// The program that converts in `direction`, as it names itself.
constexpr const char* ProgramName(Direction direction)
{
    return direction == Direction::Fold ? "trackfold" : "trackunfold";
}

enum class ImageLayout { Unknown, Stored, Full };

// The layout a file's size alone says it is in: each layout has one size.
constexpr ImageLayout LayoutOfSize(uint64_t size)
{
    return size == StoredImageSize ? ImageLayout::Stored : size == FullImageSize ? ImageLayout::Full : ImageLayout::Unknown;
}
static_assert(LayoutOfSize(StoredImageSize) == ImageLayout::Stored && LayoutOfSize(FullImageSize) == ImageLayout::Full &&
                  LayoutOfSize(FullImageSize + 1) == ImageLayout::Unknown,
              "a size names one layout");

// The layout a conversion in `direction` makes, and the one it reads.
constexpr ImageLayout LayoutMadeBy(Direction direction)
{
    return direction == Direction::Fold ? ImageLayout::Full : ImageLayout::Stored;
}
constexpr ImageLayout LayoutReadBy(Direction direction)
{
    return direction == Direction::Fold ? ImageLayout::Stored : ImageLayout::Full;
}

// A layout's names, in the enum's order: the word trackinfo's lines and JSON
// give it, and the words a sentence says it in.
struct LayoutNames {
    ImageLayout layout;
    const char* name;
    const char* words;
};
constexpr LayoutNames LayoutNameRows[] = {
    {ImageLayout::Unknown, "unknown", "neither layout's size"},
    {ImageLayout::Stored, "stored", "stored-track"},
    {ImageLayout::Full, "full", "full-track"},
};
static_assert(LayoutNameRows[0].layout == ImageLayout::Unknown && LayoutNameRows[1].layout == ImageLayout::Stored &&
                  LayoutNameRows[2].layout == ImageLayout::Full,
              "a layout's row is at its enum's value");

// "stored", "full" or "unknown".
constexpr const char* LayoutName(ImageLayout layout) { return LayoutNameRows[static_cast<int>(layout)].name; }
// "stored-track", "full-track" or "neither layout's size".
constexpr const char* LayoutWords(ImageLayout layout) { return LayoutNameRows[static_cast<int>(layout)].words; }

// What the judge is asked.
enum class Question {
    Identify,    // what the image is, and whether the program its size calls for converts it
    FoldFile,    // can trackfold fold this file? Its size alone tells its layout
    FoldBuffer,  // can a library caller's buffer, perhaps longer than its image, be folded?
    Unfold,      // can this full-track image go back without loss?
};

// The judge's finding: the image converts, or the first reason it does not.
// Each is a row of findings.def, with its words and its status for the C
// interface.
enum class Finding {
#define FINDING_ROW(name, status, applies, output, taken, pad, words, verdict) name,
#include "model/image/findings.def"
};

// The columns of a finding's row that the doors and the judge act on (see
// findings.def).
enum class Applies { Fold, Unfold, Both, Identify };
enum class Output { None, Padded, Whole };
enum class Taken { NoDisk, StoredDisk, FullDisk, EitherDisk };
enum class Pad { None, ToRead, ToFull };

struct FindingFacts {
    Applies applies;
    Output output;
    Taken taken;
    Pad pad;
};

constexpr FindingFacts FindingFactsTable[] = {
#define FINDING_ROW(name, status, applies, output, taken, pad, words, verdict) \
    {Applies::applies, Output::output, Taken::taken, Pad::pad},
#include "model/image/findings.def"
};

constexpr const FindingFacts& FactsOf(Finding finding) { return FindingFactsTable[static_cast<int>(finding)]; }

// Whether the finding refuses (or, Converts, allows) the conversion of `direction`.
constexpr bool AppliesTo(Finding finding, Direction direction)
{
    const Applies applies = FactsOf(finding).applies;
    if (applies == Applies::Both)
        return true;
    if (applies == Applies::Identify)
        return false;
    return (applies == Applies::Fold) == (direction == Direction::Fold);
}

// What a door may write of an image judged so: a program only a Whole
// image; the library a Padded one too, into the caller's buffer.
constexpr Output OutputOf(Finding finding) { return FactsOf(finding).output; }

// A read of a file that failed: the system says why, not the judge.
inline bool IsReadError(Finding finding)
{
    return finding == Finding::HeaderUnreadable || finding == Finding::Unreadable;
}

struct Judgement {
    ImageLayout layout = ImageLayout::Unknown;  // from the size alone
    Direction direction = Direction::Fold;      // the conversion judged
    Finding finding = Finding::Converts;
    uint64_t size = 0;          // the image's size
    uint64_t headerBytes = 0;   // of its header, the bytes there are (all HeaderSize but for ShortHeader)
    int diskType = -1;          // 0-15 as the header holds it; -1 before the header is read
    bool hasHeader = false;     // found where the layout keeps it
    DiskHeader header = {};     // zeros without one
    bool sound = false;         // IsSoundDiskHeader
    bool blankHeader = false;   // every byte of the header is zero
    bool altTracksBlank = false;  // a full-track image's alt tracks were all read (as far as a file of
                                  // neither layout's size reaches), and hold only zeros
    bool eitherLayout = false;  // of a layout's exact size, and its content reads as the other layout
                                // too (as LayoutUnclear): converted as the size says, with a warning
    bool described = false;     // `disk` describes the header (whatever the finding: what may be
                                // written is the finding's row, OutputOf)
    DiskLayout disk;
    // The finding's figures: AltTrackData the track, RowReadsPastEnd the zone
    // and how many bytes past the image's end it reads.
    int zone = 0;
    uint32_t track = 0;
    uint64_t bytesPast = 0;
};

// Judges `image` for `question`, reading its alt tracks (of a full-track
// image) through `scratch` in pieces of `scratchSize` bytes: a whole track at
// once for a file, a little at a time for a library call, whose stack may be
// small. Reads no byte past what the image holds.
//
// Folding judges, in this order: a file of the full-track size (a
// full-track image, one that reads as either layout, a stored-track image
// padded; FoldFile: any other too, as no stored-track image is that long),
// the header, the content, the disk type, then whether the image holds
// every byte its layout reads. Unfolding: the size, the header where
// the full-track layout keeps it (the first of zone 0's tracks 0-12 whose
// bytes form a sound header whose zone 0 row begins with exactly the tracks
// before it), then the alt tracks. Identifying asks the question the image's
// size calls for: a stored-track image's header is read, a full-track
// image's header and alt tracks too; a file longer than a stored-track image
// (and not of the full-track size) is judged as trackfold judges it, as
// trackfold converts one with a sound header and ignores what lies past it.
//
// Any file is first judged by its content: its alt tracks, where a
// full-track image keeps them, all zero make it a full-track image padded
// or cut (FullImagePadded, FullImageCut), or, its first bytes a sound
// header too and its bytes from StoredImageSize to FullImageSize all zero,
// either layout (LayoutUnclear). Of a layout's exact size, a file that
// reads as either is converted as its size says, by that layout's program
// alone, which warns (eitherLayout); the other refuses it. A full-track
// image's alt tracks holding data, its first bytes a sound header and its
// bytes from StoredImageSize on all zero, it is a stored-track image
// padded (StoredImagePadded). A caller that holds too little for them gets
// the judgement of a stored-track image.
//
// A file longer than a stored-track image, and not of the full-track size,
// whose header is not sound is no disk image (NotDiskImage): folding it
// would only move bytes about. Unless it is exactly as long as its layout
// reads: an image with a row that reads past its end, padded by its owner.
// Shorter than a stored-track image, a file whose header is not sound is no
// disk image either (ShortNotDiskImage), in both directions: padded with
// zeros it would only become a "disk" of whatever it holds.
// A file of exactly the stored-track size is folded as its header says, rows
// that do not ascend included, unless that header is blank.
void Judge(const ImageSource& image, Question question, unsigned char* scratch, size_t scratchSize,
           Judgement& judgement);

// Whether the image converts, and the other program gives it back again:
// what trackinfo's status promises a script that would remove the input.
// Not an image converted with loss (rows that do not ascend), nor one that
// reads as either layout, whose result may be the wrong one.
inline bool GoesBothWays(const Judgement& judgement)
{
    return judgement.finding == Finding::Converts && !judgement.eitherLayout &&
           (judgement.sound || judgement.direction == Direction::Unfold);
}

// A header whose every alt-track entry is taken: a disk type with a row in
// the tables, and every alt-track row strictly ascending within its zone.
bool IsSoundDiskHeader(const DiskHeader& header);

// The first zone whose alt-track row does not ascend strictly inside the
// zone, or -1 when every row does.
int FirstRowOutOfOrder(const DiskHeader& header);

// Whether an existing file that a program would replace holds a disk in the
// layout that program reads, rather than an earlier result of its own: a
// file of that layout's size, or one that would be read as such an image (a
// sound header where the layout keeps it), longer or cut short. Reads
// headers only.
bool HoldsDiskToRead(const ImageSource& image, Direction direction);

}  // namespace trackfold
