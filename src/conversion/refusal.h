// Why an image cannot be converted, in words that the programs print after
// "PROGRAM: NAME: " and the library gives its callers, figures included.
#pragma once

#include <cstdint>

#include "layout/disk_layout.h"

namespace trackfold {

struct Refusal {
    char text[256];
};

// 64931840 as "64,931,840", into `text` (at least 27 bytes).
void GroupDigits(uint64_t number, char* text);

// The words for each refusal of an image, after "PROGRAM: NAME: ".
Refusal RefuseShortHeader(uint64_t size);              // fewer than HeaderSize bytes
Refusal RefuseUnknownDiskType(int diskType);           // a disk type of 7-15
Refusal RefuseFullImageToFold();                       // folding a full-track image
Refusal RefuseFullSizeToFold();                        // folding a file of the full-track size, header unsound
// An existing output in the layout the program reads: another disk, not an
// earlier result; `fold` says which program would have replaced it.
Refusal RefuseAnotherDisk(bool fold);
Refusal RefuseShortFullImage(uint64_t size);           // unfolding fewer than FullImageSize bytes
Refusal RefuseNoSoundHeader();                         // unfolding without a sound header
Refusal RefuseAltTrackData(int zone, uint32_t track);  // unfolding data the stored layout has no place for

// The bytes of the stored-track image that the layout reads: StoredImageSize
// for a sound header, more when a zone reads on past the image's end.
uint64_t StoredBytesRead(const DiskLayout& layout);

// True when a stored-track image of `size` bytes holds every byte that the
// layout reads from it; otherwise `why` says what is missing: the image is
// too short for its disk type, or a zone whose alt-track row gives up early
// reads past its end. Longer images are fine: what lies past the layout is
// not read.
bool HasStoredTracks(const DiskLayout& layout, uint64_t size, Refusal& why);

}  // namespace trackfold
