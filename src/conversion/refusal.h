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

// True when a stored-track image of `size` bytes holds every byte that the
// layout reads from it; otherwise `why` says what is missing: the image is
// too short for its disk type, or a zone whose alt-track row gives up early
// reads past its end. Longer images are fine: what lies past the layout is
// not read.
bool HasStoredTracks(const DiskLayout& layout, uint64_t size, Refusal& why);

}  // namespace trackfold
